#pragma once
// The device refresh: rescans the ports, ties each to its disk, identifies and measures the
// bridges, decides which ports take part, gates the settings controls by the chip codes found,
// runs the pre-run checks (device count, capacity, one model, firmware file) and leaves START
// enabled or the automatic-start flag raised. Window thread only; may be re-entered from the
// reactions it triggers, so everything a call decides on is its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/chip_codes.h"
#include "production/port_data.h"
#include "production/settings_view.h"

namespace kmp {

inline constexpr std::string_view kInterleaveText = "Not Support interleave DV745 & Non-DV745 EEPROM Batch Operation!";
inline constexpr std::string_view kCapacityCheckText = "Check the Capacity check setting!!";
inline constexpr std::string_view kMultipleModelsText = "Multiple devices must be of the same Chip model!";
inline constexpr std::string_view kFirmwareNotForAllText = "Firmware File not support all chips!";

// The Type-C power fixture's part of a refresh; each does nothing unless a fixture mode
// overrides it.
class RefreshFixtureHooks {
public:
    virtual ~RefreshFixtureHooks() = default;
    virtual void NoDisk() {}
    // The fixture's bridge was found in slot `slotIndex` (chip code 6 in fixture mode).
    virtual void FixtureFound(std::size_t /*slotIndex*/, const PortData& /*port*/) {}
    // After the port loop: forgets a fixture not seen in this refresh.
    virtual void AfterPortLoop(bool /*fixtureSeen*/) {}
};

// 1 when a disk of `capacityMB` is within about ten percent of `expectedGB` decimal gigabytes.
// A 0 MB disk never matches.
[[nodiscard]] int CapacityMatches(std::int32_t capacityMB, std::int32_t expectedGB);

// What the one-model check compares: the chip code, and for chip 26 its revision as well (each
// revision takes its own manufacturing image, ROM test and configuration address).
[[nodiscard]] std::uint16_t OneModelKey(ChipCode chipCode, std::uint16_t chipCodeRev);

void RefreshDevices(MainForm& form, MainWindowView& view);

// The path of the port that decides the chip-26 size rule of the firmware-file check: the
// first present, selected one with chip code 26.
[[nodiscard]] std::optional<std::string> Chip26DecidingPath(const PortTable& table);

}  // namespace kmp
