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
};

constexpr bool FitsField(std::string_view text, std::size_t width) { return text.size() <= width; }

constexpr bool RowsSane() {
    for (std::size_t i = 0; i < kChipModels.size(); ++i) {
        const ChipModel& m = kChipModels[i];
        if (m.name.empty() || !FitsField(m.inquiryVendor, 8) || !FitsField(m.inquiryProduct, 16) ||
            !FitsField(m.inquiryRevision, 4) || !FitsField(m.modelTag, 4) || !FitsField(m.revisionTag, 8)) {
            return false;
        }
        if (m.hasInfoBlock && (m.infoBlock[0] != 0xF4 || m.infoBlock[1] != 0xE7)) return false;
        for (std::size_t j = i + 1; j < kChipModels.size(); ++j) {
            if (kChipModels[j].name == m.name) return false;
        }
    }
    return true;
}
static_assert(RowsSane(), "chip model rows: unique names, texts that fit their fields, marked info blocks");

}  // namespace

std::span<const ChipModel> ChipModels() { return kChipModels; }

const ChipModel* FindChipModel(std::string_view name) {
    const auto it = std::find_if(kChipModels.begin(), kChipModels.end(),
                                 [name](const ChipModel& m) { return m.name == name; });
    return it == kChipModels.end() ? nullptr : &*it;
}

}  // namespace kmp::sim
