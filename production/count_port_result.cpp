/*
 * Takes a slot's pending result and clears it under the slot's lock, works out its worth from the
 * fixture setting and phase, and adds that to the yield counters.
 */
#include "production/count_port_result.h"

#include <limits>

namespace kmp {

YieldCount YieldCountFor(std::int32_t pendingResult, bool fixtureMode, std::int32_t eppPhase) {
    if (pendingResult != 1 && pendingResult != -1) return {};
    const bool passed = pendingResult == 1;
    if (!fixtureMode) return {1, passed ? 1 : 0};
    switch (eppPhase) {
        // A device that passes phases 0, 1 and 2 in turn yields {1, 0}, {0, 0} and {0, 1}: total
        // 1, passed 1.
        case 0: return {1, 0};
        case 2: return {0, passed ? 1 : 0};
        default: return {};
    }
}

namespace {

// The counters come from a file edited by hand and may stand at their top already; they stay there.
std::int32_t AddCount(std::int32_t counter, std::int32_t added) {
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    // Subtracting on the right keeps the test itself from overflowing, as added is 0 or 1.
    return counter > kTop - added ? kTop : counter + added;
}

}  // namespace

void CountPortResult(PortSlot& slot, MPSetting& settings) {
    const std::int32_t pending = slot.Update([](PortData& r) {
        const std::int32_t value = r.PendingResult;
        if (value == 1 || value == -1) r.PendingResult = 0;
        return value;
    });
    const YieldCount count = YieldCountFor(pending, settings.EnEPPTypeC != 0, EppPhase.load());
    settings.TotalTestCount = AddCount(settings.TotalTestCount, count.total);
    settings.NumberOfPass = AddCount(settings.NumberOfPass, count.passed);
}

}  // namespace kmp
