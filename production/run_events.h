#pragma once
// The port-list update notice, as a queue the window thread drains: workers post after every
// change of their record (never blocking, never merged, never dropped) and say when they have
// ended; the run's wait blocks on the queue with a short time-out between drains.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "production/port_data.h"

namespace kmp {

enum class RunEventKind {
    PortListUpdate,  // the port-list update notice (both parameters 0 in the window message)
    WorkerEnded,     // the worker of `slot` has returned
};

struct RunEvent {
    RunEventKind kind = RunEventKind::PortListUpdate;
    std::int32_t slot = -1;  // the poster's slot index where known (the notice names none)
    friend bool operator==(const RunEvent&, const RunEvent&) = default;
};

class PortUpdateQueue final : public PortListNotice {
public:
    // Callable from any thread; never waits for the window thread.
    void PostPortListUpdate() override { Post(-1); }
    void Post(std::int32_t slot);
    void PostWorkerEnded(std::int32_t slot);

    // Every event posted so far, oldest first; empty when none.
    [[nodiscard]] std::vector<RunEvent> Take();
    // As Take, but waits up to `timeout` (wall time) for the first event.
    [[nodiscard]] std::vector<RunEvent> WaitAndTake(std::chrono::milliseconds timeout);

private:
    void Push(RunEvent event);

    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<RunEvent> events_;
};

// The queue the main window drains.
PortUpdateQueue& PortListUpdates();

}  // namespace kmp
