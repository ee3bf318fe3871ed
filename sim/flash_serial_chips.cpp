/*
 * Holds the table of simulated serial flash parts and finds them by name. The table is checked
 * while compiling, so an entry that breaks the geometry rules stops the build instead of upsetting
 * the address arithmetic of the flash model. Callers get views and pointers into this one table,
 * which lives as long as the program.
 */
#include "sim/flash_serial_chips.h"

#include <algorithm>

namespace kmp::sim {
namespace {

// Sizes are in bytes. A part of this size has 8 blocks of 65536 bytes, starting at 00000h up to
// 70000h.
constexpr std::uint32_t k512K = 512 * 1024;
constexpr std::uint32_t k1M = 1024 * 1024;

// One part per flash type the bridges tell apart, with IDs as the parts publish them.
constexpr std::array kChips{
    SerialFlashChip{.name = "PM25LV040", .typeCode = 3, .jedec = {0x7F, 0x9D, 0x7E}, .remsManufacturer = 0x9D,
                    .remsDevice = 0x7E, .resDevice = 0x9D, .size = k512K},
    SerialFlashChip{.name = "SST25VF040B", .typeCode = 4, .jedec = {0xBF, 0x25, 0x8D}, .remsManufacturer = 0xBF,
                    .remsDevice = 0x8D, .resDevice = 0x8D, .sstAai = true, .needsEwsr = true, .size = k512K,
                    .sectorEraseMs = 25, .blockEraseMs = 25, .chipEraseMs = 50},
    SerialFlashChip{.name = "M25P40", .typeCode = 5, .jedec = {0x20, 0x20, 0x13}, .remsManufacturer = 0x20,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K, .sectorSize = 32768,
                    .sectorEraseMs = 600, .blockEraseMs = 600, .chipEraseMs = 4500},
    SerialFlashChip{.name = "AT25DF041A", .typeCode = 6, .jedec = {0x1F, 0x44, 0x01}, .remsManufacturer = 0x1F,
                    .remsDevice = 0x44, .resDevice = 0x44, .answers15 = true, .size = k512K},
    SerialFlashChip{.name = "MX25L4005", .typeCode = 7, .jedec = {0xC2, 0x20, 0x13}, .remsManufacturer = 0xC2,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "MX25U4033", .typeCode = 7, .jedec = {0xC2, 0x22, 0x13}, .remsManufacturer = 0xC2,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "W25X40", .typeCode = 8, .jedec = {0xEF, 0x30, 0x13}, .remsManufacturer = 0xEF,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "A25L040", .typeCode = 9, .jedec = {0x37, 0x30, 0x13}, .remsManufacturer = 0x37,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "EN25F40", .typeCode = 10, .jedec = {0x1C, 0x31, 0x13}, .remsManufacturer = 0x1C,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "F25L04PA", .typeCode = 11, .jedec = {0x8C, 0x20, 0x13}, .remsManufacturer = 0x8C,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "LE25FW406", .typeCode = 12, .jedec = {0x62, 0x16, 0x13}, .remsManufacturer = 0x62,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "GD25Q40", .typeCode = 13, .jedec = {0xC8, 0x40, 0x13}, .remsManufacturer = 0xC8,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "FM25F04", .typeCode = 14, .jedec = {0xA1, 0x31, 0x13}, .remsManufacturer = 0xA1,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "IS25LQ040", .typeCode = 15, .jedec = {0x9D, 0x40, 0x13}, .remsManufacturer = 0x9D,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "BY25Q40", .typeCode = 16, .jedec = {0xE0, 0x40, 0x13}, .remsManufacturer = 0xE0,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "BG25Q80", .typeCode = 17, .jedec = {0xE0, 0x40, 0x10}, .remsManufacturer = 0xE0,
                    .remsDevice = 0x13, .resDevice = 0x13, .size = k1M},
    SerialFlashChip{.name = "ACE25C40", .typeCode = 18, .jedec = {0x68, 0x40, 0x13}, .remsManufacturer = 0x68,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "XT25F04", .typeCode = 19, .jedec = {0x0B, 0x40, 0x13}, .remsManufacturer = 0x0B,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
    SerialFlashChip{.name = "P25Q40", .typeCode = 20, .jedec = {0x85, 0x60, 0x13}, .remsManufacturer = 0x85,
                    .remsDevice = 0x12, .resDevice = 0x12, .size = k512K},
};

// Evaluated by the static_assert below, so it costs nothing at run time. Type codes are not
// compared and may repeat: MX25L4005 and MX25U4033 both have 7.
constexpr bool ChipsSane() {
    for (std::size_t i = 0; i < kChips.size(); ++i) {
        const SerialFlashChip& c = kChips[i];
        // The chained remainders make the size a whole multiple of each erase unit. M25P40 passes
        // with 524288 / 65536 = 8, 65536 / 32768 = 2 and 32768 / 32768 = 1. The page size only has
        // to be nonzero, because the flash model divides by it. An erase unit of zero also fails
        // the build, since a remainder by zero is not a constant expression.
        if (c.name.empty() || c.size == 0 || c.pageSize == 0 || c.size % c.blockSize != 0 ||
            c.blockSize % c.smallBlockSize != 0 || c.smallBlockSize % c.sectorSize != 0)
            return false;
        // Starting at i + 1 compares each pair of parts once. A repeated name would hide the later
        // part, because the lookup stops at the first match.
        for (std::size_t j = i + 1; j < kChips.size(); ++j)
            if (kChips[j].name == c.name) return false;
    }
    return true;
}
static_assert(ChipsSane(), "flash parts: unique names, sizes whole multiples of their erase units");

}  // namespace

std::span<const SerialFlashChip> SerialFlashChips() { return kChips; }

// The match is exact and case-sensitive, so "w25x40" does not find W25X40.
const SerialFlashChip* FindSerialFlashChip(std::string_view name) {
    const auto it = std::find_if(kChips.begin(), kChips.end(), [name](const SerialFlashChip& c) { return c.name == name; });
    // Points at the table entry itself, not at a copy, so a flash object may keep a reference to
    // it for its whole life.
    return it == kChips.end() ? nullptr : &*it;
}

}  // namespace kmp::sim
