#pragma once
// Counting a finished device into the yield: on the window thread, when the port list is
// rebuilt, for every selected slot in slot order.
#include <atomic>
#include <cstdint>

#include "production/mp_setting.h"
#include "production/port_data.h"

namespace kmp {

// Phase of the Type-C fixture mode: 0 CC1 firmware update, 1 CC1 test, 2 CC2 test. Stays 0
// outside that mode.
inline std::atomic<std::int32_t> EppPhase{0};

// What one pending result adds to the counters.
struct YieldCount {
    std::int32_t total = 0;
    std::int32_t passed = 0;
    friend bool operator==(const YieldCount&, const YieldCount&) = default;
};

// The counting rule (pure): a device enters the total once, and in fixture mode its pass is
// counted only when it passes the last phase.
[[nodiscard]] YieldCount YieldCountFor(std::int32_t pendingResult, bool fixtureMode, std::int32_t eppPhase);

// Counts the slot's pending result into `settings` by the rule above and clears it when it
// was 1 or -1 (any other value stays and counts nothing). The slot's lock makes the take
// and the clear one step, so a result is never counted twice.
void CountPortResult(PortSlot& slot, MPSetting& settings);

}  // namespace kmp
