#pragma once
// One START pass in Type-C fixture mode: the device under test through its three phases (CC1
// firmware update, CC1 test, CC2 test). Each phase repeats the run every second until a run
// handled exactly one device or the power-on delay is spent; a phase without its one device,
// or whose run failed, ends the pass. After the passes the verdict goes to the production log.
//
// Threads: the window thread, between runs (no worker is running while it waits).
#include <cstdint>
#include <functional>

#include "production/port_data.h"
#include "production/production_run_state.h"
#include "production/run_console.h"

namespace kmp {

class ProductionLog;

inline constexpr std::uint32_t kFixtureRetryMs = 1000;
inline constexpr std::int32_t kFixturePhaseCount = 3;

struct FixturePassResult {
    std::int32_t lastPhase = 0;    // the phase the pass ended in
    bool ran = false;              // a run took place in that phase
    std::int32_t deviceCount = 0;  // what its last run counted; 0 when no run took place
    bool passed = false;           // every phase had its one device and no failure
};

// `runOnce` is one production run: it leaves `DeviceCount` in `form` and `RunFailed` in
// `state`. `log` (may be null) has its phase texts emptied first. Sets `EppPhase`. A stop
// request (the window closing) ends the pass after the run under way.
FixturePassResult RunFixturePass(MainForm& form, RunState& state, RunConsole& console, ProductionLog* log,
                                 const std::function<void()>& runOnce);

// The verdict block of the last pass. A failed write leaves `RunFailed` as it was; the block
// may set it (a phase that never found its device).
void WriteFixtureSummary(ProductionLog& log, const MPSetting& settings, const FixturePassResult& last,
                         RunState& state);

}  // namespace kmp
