/*
 * Holds the fixed table of bridge models that a simulated bridge can be made from, and looks rows
 * up by name. Most rows come from Tagged, which turns a short TaggedRow into a full ChipModel, or
 * from ByRegister, for models without texts of their own; a few are written out because they
 * differ in places those helpers fix. The table is built at compile time, and RowsSane checks it
 * there, so a bad row stops the build. Rows point to the constant register lists above them and
 * are never changed; a bridge copies what it has to alter.
 */
#include "sim/chip_models.h"

#include <algorithm>

namespace kmp::sim {
namespace {

// Runtime firmware present: 703Ah bit 0 and the header 55 AA AA 55 "768" at C000h.
constexpr std::array<RegisterDefault, 8> kD768Registers{{
    {.address = 0x703A, .value = 0x01},
    {.address = 0xC000, .value = 0x55},
    {.address = 0xC001, .value = 0xAA},
    {.address = 0xC002, .value = 0xAA},
    {.address = 0xC003, .value = 0x55},
    {.address = 0xC004, .value = '7'},
    {.address = 0xC005, .value = '6'},
    {.address = 0xC006, .value = '8'},
}};

// Runtime-firmware flags and firmware headers of the other families.
constexpr std::array<RegisterDefault, 8> kD823Registers{{
    {.address = 0x703A, .value = 0x04},
    {.address = 0xC000, .value = 0x55},
    {.address = 0xC001, .value = 0xAA},
    {.address = 0xC002, .value = 0xAA},
    {.address = 0xC003, .value = 0x55},
    {.address = 0xC004, .value = '8'},
    {.address = 0xC005, .value = '2'},
    {.address = 0xC006, .value = '3'},
}};
// Lists for models that need a single register value; each name gives the address and the bit that
// is set, so bit 2 is 0x04 and bit 4 is 0x10. They are namespace constants because the rows refer
// to them by span and do not copy them.
constexpr std::array<RegisterDefault, 1> kFlags703ABit0{{{.address = 0x703A, .value = 0x01}}};
constexpr std::array<RegisterDefault, 1> kFlags703ABit2{{{.address = 0x703A, .value = 0x04}}};
constexpr std::array<RegisterDefault, 1> kFlags703ABit4{{{.address = 0x703A, .value = 0x10}}};
constexpr std::array<RegisterDefault, 1> kFlags70F3Bit0{{{.address = 0x70F3, .value = 0x01}}};

// An info block with the mark, the maker's IDs, the model digits, the revision digit and
// the version bytes (6, 7, 12-15).
constexpr std::array<std::uint8_t, 16> Info(std::string_view digits, char revision, std::uint8_t v6, std::uint8_t v7,
                                            std::uint8_t v12, std::uint8_t v13, std::uint8_t v14, std::uint8_t v15) {
    // Bytes 2 to 5 are starting values, since the bridge puts its current IDs there when it
    // answers. Digits must hold at least three characters. Info("846", '1', ...) puts '8', '4',
    // '6', '1' at bytes 8 to 11.
    return {0xF4, 0xE7, 0x3A, 0x9B, 0x5A, 0x01, v6, v7, static_cast<std::uint8_t>(digits[0]),
            static_cast<std::uint8_t>(digits[1]), static_cast<std::uint8_t>(digits[2]),
            static_cast<std::uint8_t>(revision), v12, v13, v14, v15};
}

// The parts in which models built by Tagged differ. The defaults are the common case, so a row
// names only what departs from them. Designated initializers must follow the order of these
// members, so moving a member here means reordering the rows that use it.
struct TaggedRow {
    std::string_view name{};
    std::string_view product{};
    std::string_view tag{};  // empty: the model carries no tag and is known by its info digits
    std::string_view digits{};
    char revisionDigit = '1';
    std::string_view revisionTag{};
    bool sat = false;
    // Refers to a list without owning it, so the list needs static storage.
    std::span<const RegisterDefault> registers{};
    // Ends up as byte 6 of the info block.
    std::uint8_t v6 = 1;
    std::uint8_t revisionCode = 0xA2;
    std::uint8_t subRevisionCode = 0x00;
    std::uint8_t revisionFlags = 0x00;
    // These stay zero for a row that names no header bytes.
    std::array<std::uint8_t, 2> firmwareHeaderBytes{};
    std::array<std::uint8_t, 2> firmwareHeaderBytesRev2{};
};

// Expands a row, with vendor text, product revision, chip ID 40 00 and most version bytes the same
// for all. The row d228, with v6 = 0, gets the block F4 E7 3A 9B 5A 01 00 00 '2' '2' '8' '1' 02 0A
// 05 01. A change to a fixed value here changes every model built this way.
constexpr ChipModel Tagged(const TaggedRow& r) {
    return ChipModel{
        .name = r.name,
        .inquiryVendor = "Kestrin",
        .inquiryProduct = r.product,
        .inquiryRevision = "0100",
        .modelTag = r.tag,
        .hasInfoBlock = true,
        .infoBlock = Info(r.digits, r.revisionDigit, r.v6, 0x00, 2, 10, 5, 1),
        .revisionTag = r.revisionTag,
        .revisionCode = r.revisionCode,
        .subRevisionCode = r.subRevisionCode,
        .revisionFlags = r.revisionFlags,
        .chipId = {0x40, 0x00},
        .answersSat = r.sat,
        .cdromCapable = false,
        .registerDefaults = r.registers,
        .firmwareHeaderBytes = r.firmwareHeaderBytes,
        .firmwareHeaderBytesRev2 = r.firmwareHeaderBytesRev2,
    };
}

// Models known only by their chip ID register (no tag, no info block).
constexpr ChipModel ByRegister(std::string_view name, std::uint8_t chipId0) {
    // With no info block and no revision tag, the bridge rejects both of those queries unless its
    // configuration supplies a block, and INQUIRY shows zeros in place of the tag. Only the first
    // chip ID byte tells these rows apart.
    return ChipModel{
        .name = name,
        .inquiryVendor = "Kestrin",
        .inquiryProduct = "USB Bridge",
        .inquiryRevision = "0100",
        .modelTag = {},
        .hasInfoBlock = false,
        .infoBlock = {},
        .revisionTag = {},
        .revisionCode = 0,
        .subRevisionCode = 0,
        .revisionFlags = 0,
        .chipId = {chipId0, 0x00},
        .answersSat = false,
        .cdromCapable = false,
        .registerDefaults = {},
    };
}

// The array takes its size from the rows, so a new one needs no count. Several rows share a tag:
// d768, d768C0, d768C3 and d768E all report "d768" and differ in revision tag or registers, so the
// name is the only unique key. The d768 row is written out because its last info byte is 0, where
// Tagged puts 1. Rows without .tag, such as info403, are there for identification by info digits.
constexpr std::array kChipModels{
    ChipModel{
        .name = "d768",
        .inquiryVendor = "Kestrin",
        .inquiryProduct = "d768 Bridge",
        .inquiryRevision = "0100",
        .modelTag = "d768",
        .hasInfoBlock = true,
        .infoBlock = {0xF4, 0xE7, 0x3A, 0x9B, 0x5A, 0x01, 0x01, 0x00, '7', '6', '8', '1', 2, 10, 5, 0},
        .revisionTag = "d768C1",
        .revisionCode = 0xA2,
        .subRevisionCode = 0x00,
        .revisionFlags = 0x00,
        .chipId = {0x40, 0x00},
        .answersSat = false,
        .cdromCapable = false,
        .registerDefaults = kD768Registers,
    },
    Tagged({.name = "d712", .product = "d712 Bridge", .tag = "d712", .digits = "712", .revisionTag = "d712C2"}),
    Tagged({.name = "d768-712C1", .product = "USB Bridge", .digits = "768", .revisionTag = "d712C1"}),
    Tagged({.name = "d768C0", .product = "d768 Bridge", .tag = "d768", .digits = "768", .revisionTag = "d768C0",
            .registers = kD768Registers}),
    Tagged({.name = "d768C3", .product = "d768 Bridge", .tag = "d768", .digits = "768", .revisionTag = "d768C3",
            .registers = kD768Registers}),
    Tagged({.name = "d768E", .product = "d768 Bridge", .tag = "d768", .digits = "768", .revisionTag = "d768E",
            .registers = kFlags703ABit0}),
    Tagged({.name = "d784", .product = "d784 Bridge", .tag = "d784", .digits = "784", .revisionCode = 0xAB,
            .subRevisionCode = 0xD2}),
    Tagged({.name = "d823", .product = "d823 Bridge", .tag = "d823", .digits = "823", .registers = kD823Registers}),
    Tagged({.name = "d846", .product = "d846 Bridge", .tag = "d846", .digits = "846", .registers = kFlags703ABit2}),
    Tagged({.name = "d871", .product = "d871 Bridge", .tag = "d871", .digits = "871", .registers = kFlags703ABit2}),
    Tagged({.name = "d143", .product = "d143 Bridge", .tag = "d143", .digits = "143", .registers = kFlags703ABit4}),
    Tagged({.name = "d790", .product = "d790 Bridge", .tag = "d790", .digits = "790", .revisionTag = "d790B1"}),
    Tagged({.name = "d790A1", .product = "d790 Bridge", .tag = "d790", .digits = "790", .revisionTag = "d790A1"}),
    Tagged({.name = "d790A2", .product = "d790 Bridge", .tag = "d790", .digits = "790", .revisionTag = "d790A2"}),
    Tagged({.name = "d790A3", .product = "d790 Bridge", .tag = "d790", .digits = "790", .revisionTag = "d790A3"}),
    Tagged({.name = "d904", .product = "d904 Bridge", .tag = "d904", .digits = "904", .revisionCode = 0xB3}),
    Tagged({.name = "d917", .product = "d917 Bridge", .tag = "d917", .digits = "917", .registers = kFlags703ABit0}),
    Tagged({.name = "d186", .product = "d186 Bridge", .tag = "d186", .digits = "186", .sat = true,
            .registers = kFlags70F3Bit0}),
    Tagged({.name = "d318", .product = "d318 Bridge", .tag = "d318", .digits = "318", .sat = true,
            .revisionFlags = 0x01}),
    Tagged({.name = "d228", .product = "d228 Bridge", .tag = "d228", .digits = "228", .sat = true, .v6 = 0}),
    Tagged({.name = "d247", .product = "d247 Bridge", .tag = "d247", .digits = "247", .sat = true, .v6 = 0}),
    Tagged({.name = "d261", .product = "d261 Bridge", .tag = "d261", .digits = "261", .v6 = 3}),
    Tagged({.name = "d275", .product = "d275 Bridge", .tag = "d275", .digits = "275", .v6 = 3}),
    Tagged({.name = "d403", .product = "d403 Bridge", .tag = "d403", .digits = "403", .sat = true,
            .firmwareHeaderBytes = {0x40, 0x03}}),
    Tagged({.name = "d340", .product = "d340 Bridge", .tag = "d340", .digits = "340", .sat = true,
            .firmwareHeaderBytes = {0x34, 0x00}, .firmwareHeaderBytesRev2 = {0x34, 0x02}}),
    Tagged({.name = "d466", .product = "d466 Bridge", .tag = "d466", .digits = "466", .sat = true,
            .firmwareHeaderBytes = {0x46, 0x06}}),
    Tagged({.name = "d479", .product = "d479 Bridge", .tag = "d479", .digits = "479", .sat = true,
            .firmwareHeaderBytes = {0x47, 0x09}}),
    Tagged({.name = "d688", .product = "d688 Bridge", .tag = "d688", .digits = "688", .sat = true,
            .firmwareHeaderBytes = {0x68, 0x08}}),
    Tagged({.name = "d745", .product = "d745 Bridge", .tag = "d745", .digits = "745"}),
    // Version bytes at their largest: the widest version text.
    ChipModel{
        .name = "d846-255",
        .inquiryVendor = "Kestrin",
        .inquiryProduct = "d846 Bridge",
        .inquiryRevision = "0100",
        .modelTag = "d846",
        .hasInfoBlock = true,
        .infoBlock = Info("846", '1', 255, 255, 255, 255, 255, 255),
        .revisionTag = {},
        .revisionCode = 0xA2,
        .subRevisionCode = 0,
        .revisionFlags = 0,
        .chipId = {0x40, 0x00},
        .answersSat = false,
        .cdromCapable = false,
        .registerDefaults = kFlags703ABit2,
    },
    Tagged({.name = "info403", .product = "USB Bridge", .digits = "403", .sat = true}),
    Tagged({.name = "info871", .product = "USB Bridge", .digits = "871", .revisionDigit = '3'}),
    // A disk that is no bridge of the family (an internal disk on the system's own controller).
    ChipModel{
        .name = "nonfamily",
        .inquiryVendor = "ATA",
        .inquiryProduct = "KESTRIN SSD",
        .inquiryRevision = "1.0",
        .modelTag = {},
        .hasInfoBlock = false,
        .infoBlock = {},
        .revisionTag = {},
        .revisionCode = 0,
        .subRevisionCode = 0,
        .revisionFlags = 0,
        .chipId = {0x00, 0x00},
        .answersSat = true,
        .cdromCapable = false,
        .registerDefaults = {},
    },
    ByRegister("reg790", 0x00),
    ByRegister("reg751", 0x20),
    ByRegister("reg768", 0x40),
    ByRegister("reg712", 0x60),
};

// A text of exactly the field's width fits, because the fields have no terminator.
constexpr bool FitsField(std::string_view text, std::size_t width) { return text.size() <= width; }

// Runs at compile time for the assertion below, so its nested loop over all pairs costs nothing
// when the bench runs.
constexpr bool RowsSane() {
    for (std::size_t i = 0; i < kChipModels.size(); ++i) {
        const ChipModel& m = kChipModels[i];
        // The first four widths are those the INQUIRY answer uses. PutText would cut a longer text
        // without a sign, and the model would then report a name other than the one in its row.
        // The limit of 8 for the revision tag also keeps it within its 40-byte answer.
        if (m.name.empty() || !FitsField(m.inquiryVendor, 8) || !FitsField(m.inquiryProduct, 16) ||
            !FitsField(m.inquiryRevision, 4) || !FitsField(m.modelTag, 4) || !FitsField(m.revisionTag, 8)) {
            return false;
        }
        // Rows without a block hold zeros there, so the mark is required only where a block is
        // declared.
        if (m.hasInfoBlock && (m.infoBlock[0] != 0xF4 || m.infoBlock[1] != 0xE7)) return false;
        // Starting at i + 1 compares each pair once and no row with itself. Two equal names would
        // leave the second row out of reach, as the lookup stops at the first.
        for (std::size_t j = i + 1; j < kChipModels.size(); ++j) {
            if (kChipModels[j].name == m.name) return false;
        }
    }
    return true;
}
static_assert(RowsSane(), "chip model rows: unique names, texts that fit their fields, marked info blocks");

}  // namespace

// The table has static storage, so the span and pointers into it stay valid for the whole run.
std::span<const ChipModel> ChipModels() { return kChipModels; }

// The match is exact and depends on case: "d768" finds that row and not d768C0, and "D768" finds
// none. An unknown name gives null, which the caller must test. The pointer leads into the
// constant table and must not be freed.
const ChipModel* FindChipModel(std::string_view name) {
    const auto it = std::find_if(kChipModels.begin(), kChipModels.end(),
                                 [name](const ChipModel& m) { return m.name == name; });
    return it == kChipModels.end() ? nullptr : &*it;
}

}  // namespace kmp::sim
