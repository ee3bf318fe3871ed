#pragma once
// The firmware area at the end of the disk behind chip codes 7 and 8: where it lies (from
// IDENTIFY, READ CAPACITY(16), the revision block and the marker an earlier write left), and
// the 64 KB image written there and read back. All disk access is ATA through SAT. LBAs are
// 64-bit throughout; only the marker carries the low 32 bits of the end LBA.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/chip_codes.h"
#include "device/standard_commands.h"

namespace kmp {

inline constexpr std::size_t kDiskFirmwareImageSize = 0x10000;
inline constexpr std::size_t kDiskMarkerOffset = 150;  // 55h, the end LBA (4 bytes, big-endian), AAh
inline constexpr std::uint8_t kDiskMarkerHead = 0x55;
inline constexpr std::uint8_t kDiskMarkerTail = 0xAA;
inline constexpr std::uint64_t kDiskAreaSectors = 256;   // reserved ahead of the parameter sector
inline constexpr std::uint64_t kDiskMarkerReach = 512;   // a marker lies in (C, C + 512]
inline constexpr std::uint32_t kDiskMarkerReadSectors = 4;
inline constexpr std::string_view kDiskFirmwareResource = "DVN784FW";
inline constexpr std::size_t kDiskFirmwareResourceSize = 32768;

// ---- IDENTIFY ----
// ATA IDENTIFY DEVICE through ATA PASS-THROUGH(12): A1 08 0E 00 00 00 00 00 40 EC 00 00.
[[nodiscard]] Cdb BuildIdentifyDeviceSatCdb();
int IdentifyDeviceSat(const std::string& path, std::span<std::uint8_t, kIdentifySize> buffer);
// Words 60-61; words 100-103 when those read 0FFFFFFFh. 0 for data shorter than 512 bytes.
[[nodiscard]] std::uint64_t IdentifyCapacity(std::span<const std::uint8_t> identify);
// 2 x words 117-118 when word 106 is exactly 5000h or 6000h, else 512.
[[nodiscard]] std::uint32_t IdentifySectorSize(std::span<const std::uint8_t> identify);
// 0 when IDENTIFY fails.
std::uint64_t GetIdentifyCapacity(const std::string& path);
// 512 when IDENTIFY fails.
std::uint32_t GetLogicalSectorSize(const std::string& path);
// A sector size the area can be laid out in: a power of two from 512 to 65,536.
[[nodiscard]] bool IsUsableSectorSize(std::uint32_t sectorSize);

// ---- Bridge state ----
// Revision block readable, byte 8 not 0, byte 17 = 01h.
int IsRevisionByte17Set(const std::string& path);
// Chip code 7: revision block byte 8 not 0 and byte 16 = 01h. Others: bridge memory C000h
// begins 55h AAh.
int HasDiskFirmware(const std::string& path, ChipCode chipCode);

// ---- Placing the area ----
enum class DiskAreaStatus {
    Placed,
    SectorSizeUnusable,  // the disk reports a sector size the area cannot be laid out in
    NoIdentifyCapacity,  // stored firmware, but IDENTIFY gave no capacity to find its marker by
    MarkerUnusable,      // stored firmware, and the marker is not framed or points outside (C, C + 512]
    NoLastLba,           // READ CAPACITY(16) failed or reported 0
    DiskTooSmall,        // the area would start before LBA 0
};

struct DiskAreaPlace {
    DiskAreaStatus status = DiskAreaStatus::Placed;
    std::uint32_t sectorSize = 512;
    std::uint64_t capacity = 0;       // C
    bool revisionByte17 = false;      // F
    std::uint64_t endLba = 0;         // the parameter sector
    std::uint64_t imageLba = 0;       // W, the first sector of the 64 KB image
    [[nodiscard]] std::uint32_t Marker() const { return static_cast<std::uint32_t>(endLba); }
};

// The end LBA from the 4 x S bytes read at C: a marker value of 0 gives C + 257; a framed
// marker whose address, taken as the one of (C, C + 512] with those low 32 bits, exists gives
// that address; nothing else counts (nullopt).
[[nodiscard]] std::optional<std::uint64_t> EndLbaFromMarker(std::uint64_t capacity, std::span<const std::uint8_t> read);
// W: the end LBA, less 1 when F is 0, low 8 bits cleared, less 256; nullopt below LBA 0.
[[nodiscard]] std::optional<std::uint64_t> DiskImageLba(std::uint64_t endLba, bool revisionByte17);

// S validated, C, F, the stored-firmware test with its marker, else C - 1 (C of 2^32 or more)
// or the last LBA of READ CAPACITY(16), plus 1 when F is 1.
DiskAreaPlace LocateDiskFirmwareArea(const std::string& path, std::uint32_t sectorSize, ChipCode chipCode);
// The low 32 bits of the end LBA (the marker value); 0 when the area cannot be placed.
std::uint32_t GetDiskFirmwareLba(const std::string& path, std::uint32_t sectorSize, ChipCode chipCode);

// ---- Writing the image ----
// Copies the built-in image's bytes from `offset` on into destination + offset: `length` of
// them when not 0 and inside the image, else all to its end; never past the destination.
// Returns the image's full size, 0 when the program holds none.
int LoadDiskFirmwareResource(std::span<std::uint8_t> destination, std::size_t offset, std::size_t length);
// The 64 KB image with the marker of `endLba` at offset 150.
void PutDiskFirmwareMarker(std::span<std::uint8_t> image, std::uint32_t marker);

// Chip code 8: the built-in 32 KB image, zero to 64 KB. 1 when written and read back equal.
int WriteDiskFirmwareImage(const std::string& path, ChipCode chipCode);
// Chip code 7: the loaded firmware file, its first 64 KB at most, zero to 64 KB. Nothing loaded: 0.
int WriteDiskFirmwareFile(const std::string& path, ChipCode chipCode);

}  // namespace kmp
