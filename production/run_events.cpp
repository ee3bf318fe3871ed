/*
 * Hands worker events to the window thread through one locked vector; taking swaps the whole
 * vector out, so an event is delivered once, in posting order.
 */
#include "production/run_events.h"

#include <utility>

namespace kmp {

void PortUpdateQueue::Push(RunEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    posted_.notify_all();
}

void PortUpdateQueue::Post(std::int32_t slot) { Push({RunEventKind::PortListUpdate, slot}); }

void PortUpdateQueue::PostWorkerEnded(std::int32_t slot) { Push({RunEventKind::WorkerEnded, slot}); }

std::vector<RunEvent> PortUpdateQueue::Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

std::vector<RunEvent> PortUpdateQueue::WaitAndTake(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Events already posted end the wait at once; a spurious wake-up does not, and a time-out
    // returns an empty vector.
    posted_.wait_for(lock, timeout, [this] { return !events_.empty(); });
    return std::exchange(events_, {});
}

PortUpdateQueue& PortListUpdates() {
    static PortUpdateQueue queue;
    return queue;
}

}  // namespace kmp
