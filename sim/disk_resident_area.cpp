/*
 * Searches backwards from the end of a disk for a marked image, then follows the address in the
 * marker to the parameter sector. A candidate is returned only when both reads succeed; otherwise
 * the search goes on one boundary lower.
 */
#include "sim/disk_resident_area.h"

#include <array>

namespace kmp::sim {
namespace {

constexpr std::size_t kImageSize = 0x10000;
constexpr std::size_t kMarker = 150;
constexpr std::uint64_t kBoundary = 256;
constexpr std::uint64_t kSearchSectors = 4096;

}  // namespace

std::optional<DiskResidentArea> FindDiskResidentArea(const AtaDrive& drive) {
    const std::uint64_t sectors = drive.Config().sectors;
    const std::uint32_t size = drive.Config().logicalSectorSize;
    const std::uint64_t imageSectors = kImageSize / size;
    // Also keeps sectors - 1 below from wrapping on an empty disk.
    if (sectors < imageSectors + 1) return std::nullopt;
    std::vector<std::uint8_t> first(size);
    const std::uint64_t lowest = sectors > kSearchSectors ? sectors - kSearchSectors : 0;
    // With 10000 sectors the first try is LBA 9984, and the last is 6144, since lowest is 5904.
    for (std::uint64_t lba = (sectors - 1) / kBoundary * kBoundary;; lba -= kBoundary) {
        if (lba + imageSectors < sectors && drive.ReadSectors(lba, first) && first[kMarker] == 0x55 &&
            first[kMarker + 5] == 0xAA) {
            const std::uint32_t low = std::uint32_t{first[kMarker + 1]} << 24 | std::uint32_t{first[kMarker + 2]} << 16 |
                                      std::uint32_t{first[kMarker + 3]} << 8 | first[kMarker + 4];
            // The marker lacks the high bits, so they come from the image's LBA. A result below
            // the image has crossed a 32-bit line: lba 0xFFFFFF00 with low 0x10 gives 0x100000010.
            std::uint64_t end = (lba & ~0xFFFFFFFFull) | low;
            if (end < lba) end += 0x100000000ull;
            DiskResidentArea area;
            area.imageLba = lba;
            area.endLba = end;
            area.image.resize(kImageSize);
            area.parameter.resize(size);
            if (end < sectors && drive.ReadSectors(lba, area.image) && drive.ReadSectors(end, area.parameter)) {
                return area;
            }
        }
        if (lba < kBoundary || lba - kBoundary < lowest) break;
    }
    return std::nullopt;
}

std::array<std::uint8_t, 32> DiskFirmwareRevisionBlock(bool storedFirmware, bool byte17) {
    std::array<std::uint8_t, 32> block{};
    block[8] = 0xE1;
    block[16] = storedFirmware ? 0x01 : 0x00;
    block[17] = byte17 ? 0x01 : 0x00;
    return block;
}

}  // namespace kmp::sim
