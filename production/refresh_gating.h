#pragma once
// What the chip codes of a refresh offer or show: one row per chip code, applied in slot order
// (a later port overwrites what an earlier one set), and the EEPROM type list they lead to.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/chip_codes.h"
#include "production/port_data.h"

namespace kmp {

enum class Gate : std::uint8_t {
    Keep,               // the row leaves the flag as it is
    Off,
    On,
    OnFromRevision8,    // on when the first port's revision byte (signed) is 8 or more
    OffWithEEPROMOnly,  // off only while EEPROMOnly is set
};

struct GatingRow {
    Gate type3Offered = Gate::Keep;
    Gate legacyTypeChip = Gate::Keep;
    Gate firmwareGroupShown = Gate::Keep;
    Gate standbyTimerShown = Gate::Keep;
    Gate usb3Chip = Gate::Keep;
    Gate oddSizeChip = Gate::Keep;
    Gate hddStringChip = Gate::Keep;
    Gate sourceCtrlChip = Gate::Keep;
};

namespace gating_detail {
using G = Gate;
inline constexpr GatingRow kNone{};
inline constexpr GatingRow kStandbyOn{.legacyTypeChip = G::Off, .standbyTimerShown = G::On};
inline constexpr GatingRow kStandbyOff{.legacyTypeChip = G::Off, .standbyTimerShown = G::Off};
inline constexpr GatingRow k784{.legacyTypeChip = G::Off, .firmwareGroupShown = G::Off,
                                .standbyTimerShown = G::OnFromRevision8};
inline constexpr GatingRow k143{.legacyTypeChip = G::Off, .usb3Chip = G::On};
inline constexpr GatingRow k904{.legacyTypeChip = G::Off, .firmwareGroupShown = G::Off, .standbyTimerShown = G::On};
inline constexpr GatingRow k917{.legacyTypeChip = G::Off, .standbyTimerShown = G::On, .oddSizeChip = G::On};
inline constexpr GatingRow k186{.legacyTypeChip = G::Off, .usb3Chip = G::On, .oddSizeChip = G::On,
                                .hddStringChip = G::On};
inline constexpr GatingRow k228{.legacyTypeChip = G::Off, .usb3Chip = G::On, .oddSizeChip = G::On,
                                .hddStringChip = G::On, .sourceCtrlChip = G::On};
inline constexpr GatingRow k403{.legacyTypeChip = G::Off, .usb3Chip = G::On, .hddStringChip = G::On};
inline constexpr GatingRow k745{.type3Offered = G::On, .firmwareGroupShown = G::OffWithEEPROMOnly,
                                .standbyTimerShown = G::Off};
inline constexpr GatingRow kRegister{.type3Offered = G::Off, .firmwareGroupShown = G::Off,
                                     .standbyTimerShown = G::Off};
}  // namespace gating_detail

// Indexed by chip code; code 0 is never applied. Code 6 is the plain bridge (the Type-C
// fixture takes no row).
inline constexpr std::array<GatingRow, kChipCodeCount> kGatingTable = [] {
    using namespace gating_detail;
    return std::array<GatingRow, kChipCodeCount>{
        kNone,                                               // 0
        kNone, kNone, kNone, kNone, kNone,                   // 1-5
        kStandbyOn, kStandbyOn,                              // 6, 7
        k784,                                                // 8
        kStandbyOff, kNone, kStandbyOff, kStandbyOff,        // 9, 10, 11, 12
        k143, kNone, kStandbyOn, kStandbyOn,                 // 13, 14, 15, 16
        k904, k917,                                          // 17, 18
        k186, k186,                                          // 19, 20
        k228, k228, k228, k228,                              // 21-24
        k403, k403, k403, k403, k403,                        // 25-29
        k745,                                                // 30
        kRegister, kRegister, kRegister, kRegister,          // 31-34
        k745,                                                // 35
    };
}();

// Applies the row of `chipCode` to the flags.
void ApplyGatingRow(GatingFlags& flags, ChipCode chipCode, std::uint16_t firstChipCodeRev, bool eepromOnly);

// The flags a refresh with devices starts from.
[[nodiscard]] GatingFlags GatingStartValues();

// The type list: its key (a change of key rebuilds the entries) and its entries.
[[nodiscard]] std::int32_t EEPROMTypeListKey(std::int32_t family, const GatingFlags& flags);
[[nodiscard]] std::vector<std::string> EEPROMTypeEntries(std::int32_t family, const GatingFlags& flags);

}  // namespace kmp
