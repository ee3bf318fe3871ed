/*
 * Answers questions about one disk from its device path, and about one volume from its letter.
 * Capacity comes from IDENTIFY data, with the drive geometry as the fallback when IDENTIFY fails.
 * Free space belongs to a volume and not to a disk, so that query first finds a letter by
 * comparing device numbers and then asks about the letter. No state is kept between calls, and a
 * size or free-space query that fails reports 0.
 */
#include "device/disk_queries.h"

#include <array>

#include "device/drive_letters.h"
#include "device/transport.h"
#include "platform/services.h"
#include "platform/volumes.h"

namespace kmp {
namespace {

inline constexpr std::uint32_t kErrorInvalidName = 123;
inline constexpr std::uint64_t kBytesPerMiB = 1048576;
inline constexpr std::uint32_t kSectorCount28BitMax = 0x0FFFFFFF;

// Built byte by byte, so the result depends on neither host byte order nor alignment. The caller
// keeps at + 3 inside the buffer.
std::uint32_t Le32(std::span<const std::uint8_t, kIdentifySize> data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

std::uint16_t Le16(std::span<const std::uint8_t, kIdentifySize> data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
}

// a x b, or nullopt when it does not fit 64 bits.
std::optional<std::uint64_t> Multiply(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

int GetDiskLetter(const std::string& path, char& letter) {
    platform::DeviceNumber target;
    if (GetDeviceNumber(path, target) != 1) return 0;
    const platform::DriveMask mask = platform::GetVolumes().LogicalDrives();
    const char systemLetter = WindowsDirectoryLetter();
    for (char candidate = 'A'; candidate <= 'Z'; ++candidate) {
        // The mask is tested first, so that no volume is opened for a letter not in use.
        if (!platform::DriveInMask(mask, candidate) || candidate == systemLetter) continue;
        platform::DeviceNumber number;
        if (GetDeviceNumber(platform::VolumePath(candidate), number) == 1 && SameDisk(number, target)) {
            letter = candidate;
            return 1;
        }
    }
    return 0;
}

std::uint32_t GetDiskSizeMB(const std::string& path) {
    const auto geometry = platform::GetVolumes().Geometry(path);
    // A negative count would turn into a huge unsigned value in the cast below.
    if (!geometry || geometry->cylinders < 0) return 0;
    std::optional<std::uint64_t> bytes = static_cast<std::uint64_t>(geometry->cylinders);
    // An overflow empties `bytes`, and it stays empty through the remaining factors. For example
    // 1000 x 255 x 63 x 512 is 8,225,280,000 bytes, which gives 7844 MiB.
    for (std::uint32_t factor : {geometry->tracksPerCylinder, geometry->sectorsPerTrack, geometry->bytesPerSector}) {
        if (bytes) bytes = Multiply(*bytes, factor);
    }
    if (!bytes) return 0;
    return static_cast<std::uint32_t>(*bytes / kBytesPerMiB);
}

std::uint64_t IdentifySectorCount(std::span<const std::uint8_t, kIdentifySize> identify) {
    const std::uint32_t sectors28 = Le32(identify, 120);
    // The all-ones value is the ceiling of the 28-bit field, so the real count has to come from
    // the wider one.
    if (sectors28 != kSectorCount28BitMax) return sectors28;
    std::uint64_t sectors48 = 0;
    for (std::size_t i = 0; i < 5; ++i) sectors48 |= static_cast<std::uint64_t>(identify[200 + i]) << (8 * i);
    return sectors48;
}

std::uint64_t IdentifyLogicalSectorFactor(std::span<const std::uint8_t, kIdentifySize> identify) {
    const std::uint16_t word106 = Le16(identify, 212);
    const std::uint16_t kind = word106 & 0xF00F;
    if (kind != 0x6000 && kind != 0x5000) return 1;
    const std::uint64_t words = Le32(identify, 234);
    // 2048 words are 4096 bytes, so the factor is 8; an empty field gives 0, which the next line
    // raises to 1.
    const std::uint64_t factor = words * 2 / 512;
    return factor < 1 ? 1 : factor;
}

std::uint64_t CapacityMBFromIdentify(std::span<const std::uint8_t, kIdentifySize> identify) {
    // 2048 sectors of 512 bytes make one MiB. The division comes first, so a partial MiB is
    // dropped before scaling: 244,190,646 sectors with factor 8 give 119,233 x 8 = 953,864.
    return IdentifySectorCount(identify) / 2048 * IdentifyLogicalSectorFactor(identify);
}

std::uint64_t GetCapacityMB(const std::string& path, std::uint8_t chipCode) {
    std::array<std::uint8_t, kIdentifySize> identify{};
    if (IdentifyDevice(path, identify, CapacityReadUsesSat(chipCode)) != 1) return GetDiskSizeMB(path);
    return CapacityMBFromIdentify(identify);
}

std::uint64_t GetFreeSpace(const std::string& path) {
    char letter = 0;
    if (GetDiskLetter(path, letter) != 1) return 0;
    return platform::GetVolumes().FreeBytesForCaller(platform::DriveRoot(letter)).value_or(0);
}

std::uint32_t GetFileSystemType(std::string_view drive, std::string& label, int& type) {
    label.clear();
    type = kFileSystemOther;
    const char letter = drive.empty() ? '\0' : UpperAscii(drive.front());
    if (letter < 'A' || letter > 'Z') return kErrorInvalidName;
    const platform::VolumeInformation info =
        platform::GetVolumes().QueryVolumeInformation(platform::DriveRootFolder(letter));
    if (info.lastError != 0) return info.lastError;
    // Checked before `label` is assigned, so text that is too long leaves it empty.
    if (info.label.size() > kMaxVolumeTextLength || info.fileSystemName.size() > kMaxVolumeTextLength) {
        return kErrorBadLength;
    }
    label = info.label;
    // A substring match. Any other name, such as exFAT, keeps kFileSystemOther although the
    // function still returns 0.
    if (info.fileSystemName.find("FAT32") != std::string::npos) {
        type = kFileSystemFat32;
    } else if (info.fileSystemName.find("NTFS") != std::string::npos) {
        type = kFileSystemNtfs;
    }
    return 0;
}

}  // namespace kmp
