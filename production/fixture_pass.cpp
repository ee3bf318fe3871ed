/*
 * Takes one device through the numbered phases by calling runOnce, publishing the phase in
 * EppPhase and judging each run by DeviceCount and RunFailed. The first phase that falls short
 * ends the pass, and its number stays in the result. WriteFixtureSummary then hands that result to
 * the log.
 */
#include "production/fixture_pass.h"

#include "platform/services.h"
#include "production/count_port_result.h"
#include "production/production_log.h"

namespace kmp {

FixturePassResult RunFixturePass(MainForm& form, RunState& state, RunConsole& console, ProductionLog* log,
                                 const std::function<void()>& runOnce) {
    platform::Clock& clock = platform::GetClock();
    const std::int64_t onDelay = form.Setting.EPPPowerOnDelay;
    EppPhase.store(0);
    if (log != nullptr) log->ClearPhaseTexts();

    FixturePassResult result;
    for (std::int32_t phase = 0; phase < kFixturePhaseCount; ++phase) {
        EppPhase.store(phase);
        state.RunFailed.store(0);
        // Rebuilt for each phase, so an earlier phase's run or device count cannot count for this
        // one.
        result = FixturePassResult{.lastPhase = phase};
        // Only the pauses are counted, not the time runs take: a delay of 3500 allows runs at 0,
        // 1000, 2000 and 3000. A delay of zero or less allows none, and the phase ends as not
        // found.
        for (std::int64_t elapsed = 0; elapsed < onDelay && !state.StopRequested.load(); elapsed += kFixtureRetryMs) {
            // A run that found no device decides nothing: the phase then ends as "not found",
            // not as failed.
            const std::int32_t failedBefore = state.RunFailed.load();
            runOnce();
            if (form.DeviceCount == 0) state.RunFailed.store(failedBefore);
            result.ran = true;
            if (form.DeviceCount == 1) break;
            clock.SleepMs(kFixtureRetryMs);
        }
        console.DispatchMessages();
        // A phase in which no run took place has handled no device, whatever the last
        // refresh counted.
        result.deviceCount = result.ran ? form.DeviceCount : 0;
        if (result.deviceCount != 1) {
            console.ShowCcLabel(phase == 2 ? "CC2" : "CC1", kColorRed);
            console.ShowStatusLabel("Fail", kColorRed);
            console.DispatchMessages();
            return result;
        }
        // A stop request also returns here with `passed` still false, even when the last phase had
        // its device.
        if (state.RunFailed.load() != 0 || state.StopRequested.load()) return result;
    }
    result.passed = true;
    return result;
}

void WriteFixtureSummary(ProductionLog& log, const MPSetting& settings, const FixturePassResult& last,
                         RunState& state) {
    const TypeCSummary summary{.totalTestCount = settings.TotalTestCount,
                               .deviceCount = last.deviceCount,
                               .eppPhase = last.lastPhase};
    // The log works on a local copy, which is stored back only when the write succeeded.
    std::int32_t runFailed = state.RunFailed.load();
    if (log.WriteTypeCSummary(summary, runFailed)) state.RunFailed.store(runFailed);
}

}  // namespace kmp
