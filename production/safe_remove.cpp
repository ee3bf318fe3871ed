/*
 * Ejects the devices of the selected ports in parallel and reports the result per slot. SafeRemove
 * holds the console busy and passes a snapshot of the table to EjectSelectedPorts, which runs
 * EjectDeviceInstance on one thread per port. The waiting thread keeps messages moving and joins
 * each thread before reading its outcome. The warning depends on the port count after the refresh,
 * not on the report.
 */
#include "production/safe_remove.h"

#include <atomic>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/operator_dialogs.h"
#include "platform/services.h"

namespace kmp {
namespace {

// A vetoed request counts as not removed even when the call itself succeeded.
bool Removed(const platform::RemovalResult& result) { return result.succeeded && !result.vetoed; }

struct EjectThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
    std::shared_ptr<EjectOutcome> outcome;
};

// Ends the busy state on every way out, exceptions included. Create it only after
// BeginSafeRemoveBusy returned true, or a refused call would end the busy state of the one already
// running.
class BusyScope {
public:
    explicit BusyScope(SafeRemoveConsole& console) : console_(console) {}
    ~BusyScope() { console_.EndSafeRemoveBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    SafeRemoveConsole& console_;
};

}  // namespace

EjectOutcome EjectDeviceInstance(platform::DevInst device) {
    platform::DeviceTree& tree = platform::GetDeviceTree();
    platform::Clock& clock = platform::GetClock();
    EjectOutcome outcome;
    outcome.device = device;
    for (int attempt = 1; attempt <= kEjectAttempts; ++attempt) {
        outcome.attempts = attempt;
        platform::RemovalResult result = tree.QueryAndRemoveSubTree(device);
        if (!result.vetoName.empty()) outcome.vetoName = result.vetoName;
        // A query that succeeded but was vetoed skips this request and goes straight to the wait.
        if (!result.succeeded) {
            result = tree.RequestDeviceEject(device);
            if (!result.vetoName.empty()) outcome.vetoName = result.vetoName;
        }
        if (Removed(result)) {
            outcome.removed = true;
            return outcome;
        }
        // The wait also follows the last attempt, so a device that stays costs 5 x 500 = 2500 ms
        // of waiting.
        clock.SleepMs(kEjectRetryWaitMs);
        // Its answer only shows through the next attempt.
        (void)tree.RequestDeviceEject(device);
    }
    return outcome;
}

EjectReport EjectSelectedPorts(const std::array<PortData, kPortSlotCount>& ports, std::int32_t activePortCount,
                               const std::function<void()>& dispatch) {
    platform::Clock& clock = platform::GetClock();
    const platform::ClockParticipant participant(clock);
    std::array<EjectThread, kPortSlotCount> threads;
    std::int32_t started = 0;
    // The limit counts selected slots, not indexes: with a count of 2 and slots 1, 4 and 6
    // selected, slots 1 and 4 get threads. A start that fails has already been counted.
    for (std::size_t i = 0; i < kPortSlotCount && started < activePortCount; ++i) {
        if (ports[i].Selected != 1) continue;
        ++started;
        EjectThread& slot = threads[i];
        slot.done = std::make_shared<std::atomic<bool>>(false);
        slot.outcome = std::make_shared<EjectOutcome>();
        auto attached = std::make_shared<std::promise<void>>();
        std::future<void> attachedFuture = attached->get_future();
        const platform::DevInst device = ports[i].ParentDevInst;
        try {
            slot.thread = std::thread([device, attached, done = slot.done, outcome = slot.outcome] {
                platform::ClockParticipant self(platform::GetClock());
                attached->set_value();
                *outcome = EjectDeviceInstance(device);
                done->store(true);
            });
        } catch (const std::system_error&) {
            slot = EjectThread{};  // the wait skips an empty slot
            continue;
        }
        // Time stands while this thread runs, so the new one attaches before any sleep.
        attachedFuture.wait();
    }

    for (;;) {
        int running = 0;
        for (EjectThread& slot : threads) {
            if (!slot.thread.joinable()) continue;
            // A finished thread stays joinable until it is joined, so the flag is what tells that
            // its work is over.
            if (!slot.done->load()) {
                ++running;
                clock.SleepMs(kEjectPollMs);
            }
            if (dispatch) dispatch();
        }
        if (running == 0) break;
    }

    EjectReport report;
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        EjectThread& slot = threads[i];
        if (!slot.thread.joinable()) continue;
        {
            // The flag is set before the thread leaves the clock and returns, so the join can
            // still wait briefly.
            const platform::BlockingScope blocked(clock);
            slot.thread.join();
        }
        report[i] = *slot.outcome;
    }
    return report;
}

EjectReport SafeRemove(SafeRemoveConsole& console, const PortTable& table) {
    const std::int32_t active = console.ActivePortCount();
    if (active == 0) return {};
    if (!console.BeginSafeRemoveBusy()) return {};
    const BusyScope busy(console);
    console.PaintSafeRemoveCaptionRed();
    EjectReport report = EjectSelectedPorts(table.SnapshotAll(), active, [&console] { console.DispatchMessages(); });
    console.RefreshDevices();
    // Asked again because `active` holds the count from before the refresh.
    if (console.ActivePortCount() != 0) {
        platform::MessageRequest warning;
        warning.style = platform::MessageStyle::System;
        warning.caption = "Warning";
        warning.text = kUnableToRemoveText;
        warning.icon = platform::MessageIcon::Warning;
        platform::GetDialogs().ShowMessage(warning);
    }
    return report;
}

}  // namespace kmp
