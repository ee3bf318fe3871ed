/*
 * Lays a chip's configuration bytes over a prepared image and builds the 256-byte block around the
 * result. The chip's mask table says which image positions are fixed; their values come from a
 * source buffer or, without a usable firmware area, from the table. The image is finished first
 * because the block starts with a copy of it, followed by a 128-byte tail. The merge functions
 * differ in their chip-code test and in the geometry they hand to `Merge`.
 */
#include "device/eeprom_map.h"

#include <algorithm>
#include <cstddef>

#include "device/eeprom_mask_tables.h"
#include "device/firmware_buffer.h"
#include "device/eeprom_templates.h"

namespace kmp {
namespace {

// Where the positions and the block tail of a source are read.
struct SourceGeometry {
    std::size_t positions;
    std::size_t tail;
};

// The tail follows the 128 image bytes directly, so positions and tail form one 256-byte run from
// C000h to C0FFh.
constexpr SourceGeometry kFlashRead20{0xC000, 0xC080};
constexpr SourceGeometry kConfigArea25To29{0, 128};
constexpr std::size_t kTailSize = kConfigBlockSize - kEEPROMImageSize;

std::uint8_t ByteAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Reads past the end give 0, so a short firmware file needs no length check in the callers.
    return at < bytes.size() ? bytes[at] : std::uint8_t{0};
}

void ApplyFixedFrom(EEPROMImage& image, const EEPROMByteTable& table, std::span<const std::uint8_t> source,
                    std::size_t base) {
    for (std::size_t i = 0; i < image.size(); ++i) {
        // An entry below 256 marks a fixed position; other entries leave the image byte alone. The
        // table's own value is not used here: for chip 25, position 9 takes firmware byte C400h +
        // 9 = C409h.
        if (table[i] < 256) image[i] = ByteAt(source, base + i);
    }
}

void BuildBlockWithTail(const EEPROMImage& image, ConfigBlock& block, std::span<const std::uint8_t> source,
                        std::size_t tail) {
    // The image must already hold its fixed bytes, as later changes to it do not reach this copy.
    block.fill(0);
    std::copy(image.begin(), image.end(), block.begin());
    for (std::size_t i = 0; i < kTailSize; ++i) block[kEEPROMImageSize + i] = ByteAt(source, tail + i);
}

void BuildBlockWithoutSource(const EEPROMImage& image, ConfigBlock& block) {
    block.fill(0);
    std::copy(image.begin(), image.end(), block.begin());
    block[224] = 'H';
    block[225] = 'D';
    block[240] = 'B';
    block[241] = 'C';
    block[254] = kGuardPair[0];
    block[255] = kGuardPair[1];
}

int Merge(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block, std::span<const std::uint8_t> source,
          SourceGeometry geometry) {
    // Both ranges are checked before the first write, so a result of 0 leaves image and block
    // untouched. Chip 20 needs C080h + 80h = C100h bytes, the configuration area at least 256.
    if (source.size() < geometry.tail + kTailSize || source.size() < geometry.positions + kEEPROMImageSize) {
        return 0;
    }
    if (const EEPROMByteTable* table = EEPROMMaskTable(chipCode)) ApplyFixedFrom(image, *table, source, geometry.positions);
    BuildBlockWithTail(image, block, source, geometry.tail);
    return 1;
}

}  // namespace

bool FirmwareConfigAreaPresent(std::uint8_t chipCode, bool useFirmware, std::span<const std::uint8_t> firmware) {
    const EEPROMMaskRow* row = EEPROMMaskRowFor(chipCode);
    // The null test has to come first, since the row is dereferenced below.
    if (row == nullptr || !useFirmware || firmware.empty()) return false;
    // For chip 27 the guard bytes are expected at 10400h + 254 = 104FEh and at 104FFh.
    const std::size_t guard = std::size_t{row->sourceArea} + row->guardOffset;
    return ByteAt(firmware, guard) == kGuardPair[0] && ByteAt(firmware, guard + 1) == kGuardPair[1];
}

int BuildEEPROMMap(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block, bool useFirmware,
                   std::span<const std::uint8_t> firmware) {
    const EEPROMMaskRow* row = EEPROMMaskRowFor(chipCode);
    if (row == nullptr) return 1;
    const bool present = FirmwareConfigAreaPresent(chipCode, useFirmware, firmware);
    // Image bytes and block tail follow this one decision, so they never mix the firmware file
    // with the built-in values.
    if (present) {
        ApplyFixedFrom(image, *row->table, firmware, row->sourceArea);
    } else {
        ApplyByteTable(image, *row->table);
    }
    // Chip 13 stops here with its image patched and `block` as the caller passed it.
    if (!row->hasConfigBlock) return 1;
    if (present) {
        BuildBlockWithTail(image, block, firmware, std::size_t{row->sourceArea} + kEEPROMImageSize);
    } else {
        BuildBlockWithoutSource(image, block);
    }
    return 1;
}

int BuildEEPROMMap(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block, bool useFirmware) {
    return BuildEEPROMMap(chipCode, image, block, useFirmware, LoadedFirmware());
}

int MergeEEPROMMap20(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source) {
    // Here 1 means there was nothing to do for this chip code, not that a merge took place.
    if (chipCode != 20) return 1;
    return Merge(chipCode, image, block, source, kFlashRead20);
}

int MergeEEPROMMap25(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source) {
    if (chipCode != 25) return 1;
    return Merge(chipCode, image, block, source, kConfigArea25To29);
}

int MergeEEPROMMap26(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source) {
    if (chipCode != 26) return 1;
    return Merge(chipCode, image, block, source, kConfigArea25To29);
}

int MergeEEPROMMap27(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source) {
    return Merge(chipCode, image, block, source, kConfigArea25To29);
}

int MergeEEPROMMap28(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source) {
    return Merge(chipCode, image, block, source, kConfigArea25To29);
}

int MergeEEPROMMap29(std::uint8_t chipCode, EEPROMImage& image, ConfigBlock& block,
                     std::span<const std::uint8_t> source) {
    return MergeEEPROMMap28(chipCode, image, block, source);
}

}  // namespace kmp
