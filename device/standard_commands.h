#pragma once
// Standard SCSI commands and the ATA commands carried by SAT ATA PASS-THROUGH, each as a pure
// CDB builder plus a wrapper that sends it. Wrappers return 1 for success and 0 for failure
// unless said. A length that does not fit its CDB field fails the call before anything is sent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/transport.h"
#include "platform/transport.h"

namespace kmp {

inline constexpr std::size_t kIdentifySize = 512;
inline constexpr std::uint32_t kDefaultBlockSize = 512;
inline constexpr std::size_t kPowerPageSize = 48;

// ---- CDB builders (SPC/SBC field positions; ATA commands placed by the SAT rules) ----
[[nodiscard]] Cdb BuildInquiryCdb(std::uint8_t length);                       // 12 00 00 00 len, 12 bytes
[[nodiscard]] Cdb BuildInquiryVpdC3Cdb(std::uint8_t length);                  // 12 01 C3 00 len
[[nodiscard]] Cdb BuildReadCapacity10Cdb();                                   // 25, in a 12-byte CDB
[[nodiscard]] Cdb BuildReadCapacity16Cdb(std::uint8_t length);                // 9E 10, byte 13 = len
[[nodiscard]] Cdb BuildRead10Cdb(std::uint32_t lba, std::uint16_t blocks);    // 28
[[nodiscard]] Cdb BuildWrite10Cdb(std::uint32_t lba, std::uint16_t blocks);   // 2A
// 3C mode id offset(3) len(3); offset and length are cut to 24 bits by the caller's checks.
[[nodiscard]] Cdb BuildReadBufferCdb(std::uint8_t mode, std::uint8_t id, std::uint32_t offset, std::uint32_t length);
// 3B mode id offset(3) len(3); mode 0Fh gives 3B 0F and nothing else.
[[nodiscard]] Cdb BuildWriteBufferCdb(std::uint8_t mode, std::uint8_t id, std::uint32_t offset, std::uint32_t length);
[[nodiscard]] Cdb BuildSatIdentifyCdb();                                      // A1 08 0E 00 01 .. A0 EC
[[nodiscard]] Cdb BuildFlushCacheExtCdb();                                    // A1 06 0E .. A0 EA
// SAT ATA PASS-THROUGH(16) READ/WRITE DMA EXT; lba48 uses bits 0-47.
[[nodiscard]] Cdb BuildReadDmaExtCdb(std::uint64_t lba48, std::uint16_t count);
[[nodiscard]] Cdb BuildWriteDmaExtCdb(std::uint64_t lba48, std::uint16_t count);
[[nodiscard]] Cdb BuildModeSensePowerPageCdb(std::uint16_t length);           // 5A 08 1A .. len(2)
[[nodiscard]] Cdb BuildModeSelectPowerPageCdb();                              // 55 01 .. 00 30 00

// The 48-byte MODE SELECT parameter list with the power condition page: the standby flag and
// timer (minutes x 600, in 100 ms units) are filled only when `enabled` and the timer is not 0.
[[nodiscard]] std::array<std::uint8_t, kPowerPageSize> BuildStandbyParameterList(std::uint32_t minutes, bool enabled);

// What a power condition page read back says (same layout as the parameter list).
struct StandbyState {
    bool standbyOn = false;
    std::uint32_t minutes = 0;
};
// nullopt when fewer than 20 bytes are given.
[[nodiscard]] std::optional<StandbyState> ParsePowerPage(std::span<const std::uint8_t> page);

// Block count for a transfer of `bytes` in sectors of `sectorSize`; nullopt when the sector
// size is 0, the bytes are not whole sectors, there are none, or more than maxBlocks.
[[nodiscard]] std::optional<std::uint32_t> WholeBlockCount(std::size_t bytes, std::uint32_t sectorSize,
                                                           std::uint32_t maxBlocks);

// ---- Wrappers ----
int Inquiry(const std::string& path, std::span<std::uint8_t> buffer);
int InquiryVpdC3(const std::string& path, std::span<std::uint8_t> buffer);   // callers use 84 bytes

// Block length from READ CAPACITY(10); 512 when the command fails, the answer is short or
// it reports 0.
std::uint32_t GetBlockSize(const std::string& path);
std::uint32_t GetBlockSizeByHandle(platform::DeviceHandle& handle);

int ReadCapacity16(const std::string& path, std::span<std::uint8_t> buffer);
// The last logical block address from READ CAPACITY(16); 0 when it fails or is short.
std::uint64_t GetLastLba(const std::string& path);

// READ(10)/WRITE(10) of buffer.size() bytes on an open handle. These and the DMA EXT pair
// give 0 when fewer bytes moved than asked for.
int ReadSectors10(platform::DeviceHandle& handle, std::span<std::uint8_t> buffer, std::uint32_t lba,
                  std::uint32_t sectorSize);
int WriteSectors10(platform::DeviceHandle& handle, std::span<const std::uint8_t> data, std::uint32_t lba,
                   std::uint32_t sectorSize);

int ReadBuffer(const std::string& path, std::uint8_t mode, std::uint8_t id, std::uint32_t offset,
               std::span<std::uint8_t> buffer, std::uint32_t* transferred = nullptr);
// Mode 0Fh restarts the bridge and carries no data (pass an empty span).
int WriteBuffer(const std::string& path, std::uint8_t id, std::uint8_t mode, std::uint32_t offset,
                std::span<const std::uint8_t> data);

// IDENTIFY into 512 bytes: through SAT, or through the bridge's taskfile command for each
// drive register 720Fh shows (the result is that of the last command; the slave's data
// wins when both are present; 0 when neither is). An answer shorter than 512 bytes fails.
int IdentifyDevice(const std::string& path, std::span<std::uint8_t, kIdentifySize> buffer, bool useSat);

int FlushCacheExt(const std::string& path);

// lbaLow = bits 0-31, lbaHigh = bits 32-63 (32-47 used).
int ReadDmaExt(const std::string& path, std::span<std::uint8_t> buffer, std::uint32_t lbaLow,
               std::uint32_t lbaHigh, std::uint32_t sectorSize);
int WriteDmaExt(const std::string& path, std::span<const std::uint8_t> data, std::uint32_t lbaLow,
                std::uint32_t lbaHigh, std::uint32_t sectorSize);

int ModeSensePowerPage(const std::string& path, std::span<std::uint8_t> buffer);  // callers use 48
// Uses the EEPROM option EnDVR228StandbyTime.
int SetStandbyTimer(const std::string& path, std::uint32_t minutes);

// The `length`-byte ATA text at `offset` of IDENTIFY data, bytes of each word swapped,
// trailing blanks cut (a field of only blanks leaves one blank). Never reads past the data
// or past 512 bytes; a trailing odd byte is taken as it is. As a C text would, the result
// ends at the first NUL byte left after the cut.
[[nodiscard]] std::string CopyIdentifyString(std::span<const std::uint8_t> identify, std::size_t offset,
                                             std::size_t length);

}  // namespace kmp
