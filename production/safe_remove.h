#pragma once
// Safe Remove: one eject thread per port in use asks the system to remove the port's USB
// device, then the window refreshes the port table and warns when a device is still there.
// The eject threads take part in the clock's time; each has its own device instance and
// touches nothing shared.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/device_tree.h"
#include "production/port_data.h"

namespace kmp {

inline constexpr int kEjectAttempts = 5;
inline constexpr std::uint32_t kEjectRetryWaitMs = 500;
inline constexpr std::uint32_t kEjectPollMs = 500;

// What one eject thread saw. The refresh afterwards is what decides whether the device went.
struct EjectOutcome {
    platform::DevInst device = platform::kNoDevInst;
    bool removed = false;  // the last request succeeded with no veto
    int attempts = 0;
    std::string vetoName;  // the last veto's holder, where one was named
};

// The eject thread's work for one device instance: up to five attempts, each a query-and-remove
// and, when that fails, an eject request; between attempts a 500 ms wait and one more eject
// request. Runs on the calling thread.
EjectOutcome EjectDeviceInstance(platform::DevInst device);

// Per slot: the outcome of its eject thread, or nothing when no thread ran for it.
using EjectReport = std::array<std::optional<EjectOutcome>, kPortSlotCount>;

// Starts one eject thread per `Selected` slot in slot order (at most `activePortCount`), each
// attached to the clock before the next starts, and waits for them: a pass over the threads
// sleeps 500 ms per one still running and calls `dispatch` after each. The caller's thread
// takes part in time while it waits.
EjectReport EjectSelectedPorts(const std::array<PortData, kPortSlotCount>& ports, std::int32_t activePortCount,
                               const std::function<void()>& dispatch);

// What Safe Remove needs of the main window.
class SafeRemoveConsole {
public:
    virtual ~SafeRemoveConsole() = default;
    virtual std::int32_t ActivePortCount() = 0;
    // Safe Remove holds the console busy for its whole length: START, Refresh and Safe Remove
    // disabled, device events and the refresh timer dropped. False when the console refuses
    // (Safe Remove already running); nothing is then done.
    virtual bool BeginSafeRemoveBusy() = 0;
    virtual void EndSafeRemoveBusy() = 0;
    // The button's caption red, repainted at once.
    virtual void PaintSafeRemoveCaptionRed() = 0;
    virtual void DispatchMessages() = 0;
    // The refresh that ends Safe Remove; it also resets the caption colour and ActivePortCount.
    virtual void RefreshDevices() = 0;
};

inline constexpr const char* kUnableToRemoveText = "Unable to remove all device!";

// The "Safe Remove" button, the key '0' and the end of a run with MPSafeRemove. Returns the
// per-port report; empty when nothing was in use or the console was busy.
EjectReport SafeRemove(SafeRemoveConsole& console, const PortTable& table);

}  // namespace kmp
