/*
 * Finds the place of a 64 KB firmware image near the end of a disk, writes it there and checks it
 * by reading it back. A write first asks for the logical sector size, then derives the end LBA
 * either from a marker already on the disk or from the last LBA, and from that the image's first
 * sector. The image is then filled, stamped with the marker and sent. Nothing is written unless
 * the placement succeeded. The disk facts are queried afresh on each call, and the loaded firmware
 * buffer is the one input held elsewhere.
 */
#include "device/disk_resident.h"

#include <algorithm>
#include <array>
#include <optional>

#include "device/firmware_buffer.h"
#include "device/io_buffer.h"
#include "device/transport.h"
#include "device/vendor_commands.h"
#include "platform/resources.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr std::size_t kRevisionBlockRead = 18;
constexpr std::uint64_t kLow32 = 0xFFFFFFFFull;
constexpr std::uint64_t k2To32 = 0x100000000ull;
constexpr std::uint32_t kLba28Full = 0x0FFFFFFF;

// `w` counts 16-bit words, as the ATA tables do, with the low byte first: word 60 is bytes 120 and
// 121.
std::uint16_t Word(std::span<const std::uint8_t> id, std::size_t w) {
    return static_cast<std::uint16_t>(id[2 * w] | id[2 * w + 1] << 8);
}

// The revision block (18 bytes) when it can be read and its byte 8 is not 0.
std::optional<std::array<std::uint8_t, kRevisionBlockRead>> UsableRevisionBlock(const std::string& path) {
    std::array<std::uint8_t, kRevisionBlockRead> block{};
    if (!ReadRevisionBlock(path, block) || block[8] == 0) return std::nullopt;
    return block;
}

// The transfer commands take an LBA as two halves: 100000010h is sent as Lo 10h and Hi 1.
std::uint32_t Lo(std::uint64_t lba) { return static_cast<std::uint32_t>(lba & kLow32); }
std::uint32_t Hi(std::uint64_t lba) { return static_cast<std::uint32_t>(lba >> 32); }

bool IsPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Writes the 64 KB image at W and reads it back into a zeroed buffer of its own.
int WriteAndCompareImage(const std::string& path, const DiskAreaPlace& place, std::span<const std::uint8_t> image) {
    IoBuffer readBuffer = AllocIoBuffer(kDiskFirmwareImageSize, kIoAlignment);
    if (!readBuffer) return 0;
    const auto back = readBuffer.aligned();
    if (!WriteDmaExt(path, image, Lo(place.imageLba), Hi(place.imageLba), place.sectorSize)) return 0;
    if (!ReadDmaExt(path, back, Lo(place.imageLba), Hi(place.imageLba), place.sectorSize)) return 0;
    // Walks both buffers by the image's length, so `image` must not be longer than the read
    // buffer.
    return std::equal(image.begin(), image.end(), back.begin()) ? 1 : 0;
}

enum class ImageSource { BuiltIn, LoadedFile };

// Both sources share placement, marker and read-back check, and differ only in how the buffer is
// filled. An empty loaded file is refused before the disk is touched at all.
int WriteDiskFirmware(const std::string& path, ChipCode chipCode, ImageSource source) {
    if (source == ImageSource::LoadedFile && FirmwareLength() == 0) return 0;
    const DiskAreaPlace place = LocateDiskFirmwareArea(path, GetLogicalSectorSize(path), chipCode);
    if (place.status != DiskAreaStatus::Placed) return 0;
    IoBuffer imageBuffer = AllocIoBuffer(kDiskFirmwareImageSize, kIoAlignment);
    if (!imageBuffer) return 0;
    const auto image = imageBuffer.aligned();
    if (source == ImageSource::BuiltIn) {
        // The return value is the full size of the resource, so 0 can only mean there was nothing
        // to copy.
        if (LoadDiskFirmwareResource(image, 0, kDiskFirmwareImageSize) == 0) return 0;
    } else {
        const auto loaded = FirmwareImage().first(std::min(FirmwareLength(), kDiskFirmwareImageSize));
        std::copy(loaded.begin(), loaded.end(), image.begin());
    }
    // Has to follow the copy, which would otherwise overwrite the marker bytes at 150 to 155.
    PutDiskFirmwareMarker(image, place.Marker());
    return WriteAndCompareImage(path, place, image);
}

}  // namespace

Cdb BuildIdentifyDeviceSatCdb() {
    return Cdb(12, {0xA1, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0xEC, 0x00, 0x00});
}

int IdentifyDeviceSat(const std::string& path, std::span<std::uint8_t, kIdentifySize> buffer) {
    std::uint32_t transferred = 0;
    if (!ScsiCmdIn(path, BuildIdentifyDeviceSatCdb().span(), buffer, &transferred)) return 0;
    // A short transfer counts as a failure, so that callers do not read words the disk never
    // delivered.
    return transferred >= kIdentifySize ? 1 : 0;
}

std::uint64_t IdentifyCapacity(std::span<const std::uint8_t> identify) {
    if (identify.size() < kIdentifySize) return 0;
    const std::uint32_t lba28 = static_cast<std::uint32_t>(Word(identify, 60)) |
                                static_cast<std::uint32_t>(Word(identify, 61)) << 16;
    if (lba28 != kLba28Full) return lba28;
    std::uint64_t lba48 = 0;
    // Word 100 is the lowest: 0000h, 0000h, 0001h, 0000h in words 100 to 103 give 2^32 sectors.
    for (std::size_t w = 0; w < 4; ++w) lba48 |= std::uint64_t{Word(identify, 100 + w)} << (16 * w);
    return lba48;
}

std::uint32_t IdentifySectorSize(std::span<const std::uint8_t> identify) {
    if (identify.size() < kIdentifySize) return kDefaultBlockSize;
    const std::uint16_t w106 = Word(identify, 106);
    if (w106 != 0x5000 && w106 != 0x6000) return kDefaultBlockSize;
    const std::uint32_t words = static_cast<std::uint32_t>(Word(identify, 117)) |
                                static_cast<std::uint32_t>(Word(identify, 118)) << 16;
    // The field counts words, so 2048 gives 4096 bytes. A field of 0 gives 0, which
    // IsUsableSectorSize later refuses.
    return static_cast<std::uint32_t>(std::uint64_t{words} * 2);
}

std::uint64_t GetIdentifyCapacity(const std::string& path) {
    std::array<std::uint8_t, kIdentifySize> id{};
    return IdentifyDeviceSat(path, id) ? IdentifyCapacity(id) : 0;
}

// A failed IDENTIFY cannot be told from a real 512-byte disk by the result.
std::uint32_t GetLogicalSectorSize(const std::string& path) {
    std::array<std::uint8_t, kIdentifySize> id{};
    return IdentifyDeviceSat(path, id) ? IdentifySectorSize(id) : kDefaultBlockSize;
}

// With these limits the image is a whole number of sectors, from 128 sectors of 512 bytes down to
// a single one of 65,536.
bool IsUsableSectorSize(std::uint32_t sectorSize) {
    return IsPowerOfTwo(sectorSize) && sectorSize >= 512 && sectorSize <= kDiskFirmwareImageSize;
}

int IsRevisionByte17Set(const std::string& path) {
    const auto block = UsableRevisionBlock(path);
    return block && (*block)[17] == 0x01 ? 1 : 0;
}

// The chip code decides where the evidence lies: a flag in the revision block for 7, the first two
// bytes of the firmware header in bridge memory for the rest. A failed read counts as no firmware.
int HasDiskFirmware(const std::string& path, ChipCode chipCode) {
    if (chipCode == 7) {
        const auto block = UsableRevisionBlock(path);
        return block && (*block)[16] == 0x01 ? 1 : 0;
    }
    std::array<std::uint8_t, 4> head{};
    if (!ReadBridgeMemory(path, head, bridge_reg::kFirmwareHeaderC000)) return 0;
    return head[0] == 0x55 && head[1] == 0xAA ? 1 : 0;
}

std::optional<std::uint64_t> EndLbaFromMarker(std::uint64_t capacity, std::span<const std::uint8_t> read) {
    if (read.size() < kDiskMarkerOffset + 6) return std::nullopt;
    const auto marker = read.subspan(kDiskMarkerOffset, 6);
    const std::uint32_t value = static_cast<std::uint32_t>(marker[1]) << 24 | static_cast<std::uint32_t>(marker[2]) << 16 |
                                static_cast<std::uint32_t>(marker[3]) << 8 | marker[4];
    // Tested ahead of the frame bytes, so a sector of zeros is accepted here although it has no
    // 55h and AAh.
    if (value == 0) return capacity + 257;
    if (marker[0] != kDiskMarkerHead || marker[5] != kDiskMarkerTail) return std::nullopt;
    // The one address with these low 32 bits that lies above C.
    std::uint64_t end = (capacity & ~kLow32) | value;
    // Needed when the area crosses a 2^32 boundary. With C = FFFFFF80h and a marker value of 80h,
    // the first attempt is 80h, below C; adding 2^32 gives 100000080h, which is 256 past C and
    // accepted.
    if (end <= capacity) end += k2To32;
    // After the step above, `end` can be at or below C only if the addition wrapped past 64 bits.
    // The distance test turns away a framed marker that belongs to some other position.
    if (end <= capacity || end - capacity > kDiskMarkerReach) return std::nullopt;
    return end;
}

std::optional<std::uint64_t> DiskImageLba(std::uint64_t endLba, bool revisionByte17) {
    // For an end LBA of 0 the subtraction wraps, but the next line returns before `top` is used.
    const std::uint64_t top = revisionByte17 ? endLba : endLba - 1;
    if (!revisionByte17 && endLba == 0) return std::nullopt;
    // With C = 1000h and a zero marker the end LBA is 1101h; `top` is 1100h, already aligned, and
    // the result is 1000h, which is C itself.
    const std::uint64_t aligned = top & ~std::uint64_t{0xFF};
    // Keeps the unsigned subtraction below from wrapping to an enormous LBA.
    if (aligned < kDiskAreaSectors) return std::nullopt;
    return aligned - kDiskAreaSectors;
}

// Each early return sets its own status and leaves the later fields at their defaults, so `endLba`
// and `imageLba` mean something only when the status is Placed.
DiskAreaPlace LocateDiskFirmwareArea(const std::string& path, std::uint32_t sectorSize, ChipCode chipCode) {
    DiskAreaPlace place;
    place.sectorSize = sectorSize;
    // Comes before any disk access, because the marker buffer's size and both transfers depend on
    // this value.
    if (!IsUsableSectorSize(sectorSize)) {
        place.status = DiskAreaStatus::SectorSizeUnusable;
        return place;
    }
    place.capacity = GetIdentifyCapacity(path);
    place.revisionByte17 = IsRevisionByte17Set(path) == 1;

    bool fromMarker = false;
    if (HasDiskFirmware(path, chipCode)) {
        // With no capacity the marker would be looked for at LBA 0, where none is.
        if (place.capacity == 0) {
            place.status = DiskAreaStatus::NoIdentifyCapacity;
            return place;
        }
        IoBuffer markerBuffer = AllocIoBuffer(std::size_t{kDiskMarkerReadSectors} * sectorSize, kIoAlignment);
        // A failed allocation or read falls through to the last-LBA route below. A marker that was
        // read but makes no sense stops the placement instead.
        if (markerBuffer && ReadDmaExt(path, markerBuffer.aligned(), Lo(place.capacity), Hi(place.capacity), sectorSize)) {
            const auto end = EndLbaFromMarker(place.capacity, markerBuffer.aligned());
            if (!end) {
                place.status = DiskAreaStatus::MarkerUnusable;
                return place;
            }
            place.endLba = *end;
            fromMarker = true;
        }
    }
    if (!fromMarker) {
        // From 2^32 sectors on, the IDENTIFY capacity itself gives the last LBA; below that the
        // disk is asked, and 0 is taken as a failure.
        if (place.capacity >= k2To32) {
            place.endLba = place.capacity - 1;
        } else {
            const std::uint64_t last = GetLastLba(path);
            if (last == 0) {
                place.status = DiskAreaStatus::NoLastLba;
                return place;
            }
            place.endLba = last;
        }
        // Applied on this route only, since a marker already gives the final end LBA. With a last
        // LBA of 3FFFFFh the image starts at 3FFE00h when the flag is clear; when it is set, the
        // end LBA is 400000h and the image starts at 3FFF00h.
        if (place.revisionByte17) place.endLba += 1;
    }
    const auto image = DiskImageLba(place.endLba, place.revisionByte17);
    if (!image) {
        place.status = DiskAreaStatus::DiskTooSmall;
        return place;
    }
    place.imageLba = *image;
    return place;
}

std::uint32_t GetDiskFirmwareLba(const std::string& path, std::uint32_t sectorSize, ChipCode chipCode) {
    const DiskAreaPlace place = LocateDiskFirmwareArea(path, sectorSize, chipCode);
    return place.status == DiskAreaStatus::Placed ? place.Marker() : 0;
}

int LoadDiskFirmwareResource(std::span<std::uint8_t> destination, std::size_t offset, std::size_t length) {
    const auto resource = platform::GetResources().Load("FW", kDiskFirmwareResource);
    if (!resource) {
        platform::GetSystem().DebugOutput("The built-in image DVN784FW is missing");
        return 0;
    }
    const std::size_t size = resource->size();
    if (offset < size && offset < destination.size()) {
        std::size_t n = size - offset;
        // A length beyond the remaining bytes is ignored: asking for 65,536 from a 32,768-byte
        // resource copies 32,768, and the rest of the destination is left as it was.
        if (length != 0 && length <= n) n = length;
        n = std::min(n, destination.size() - offset);
        std::copy_n(resource->begin() + static_cast<std::ptrdiff_t>(offset), n,
                    destination.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return static_cast<int>(size);
}

// The counterpart of EndLbaFromMarker, so layout and byte order must change in both together.
// Marker 12345678h is stored as 55 12 34 56 78 AA; an image too short to hold it is left
// unchanged.
void PutDiskFirmwareMarker(std::span<std::uint8_t> image, std::uint32_t marker) {
    if (image.size() < kDiskMarkerOffset + 6) return;
    image[kDiskMarkerOffset] = kDiskMarkerHead;
    for (std::size_t i = 0; i < 4; ++i) {
        image[kDiskMarkerOffset + 1 + i] = static_cast<std::uint8_t>(marker >> (24 - 8 * i));
    }
    image[kDiskMarkerOffset + 5] = kDiskMarkerTail;
}

// The chip code does not choose the image here; it only tells the placement how to test for stored
// firmware.
int WriteDiskFirmwareImage(const std::string& path, ChipCode chipCode) {
    return WriteDiskFirmware(path, chipCode, ImageSource::BuiltIn);
}

int WriteDiskFirmwareFile(const std::string& path, ChipCode chipCode) {
    return WriteDiskFirmware(path, chipCode, ImageSource::LoadedFile);
}

}  // namespace kmp
