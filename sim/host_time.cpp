/*
 * Reads the host's steady clock, sleeps for real and keeps wait statistics per lock, keyed by the
 * mutex's address.
 */
#include "sim/host_time.h"

#include <algorithm>
#include <thread>

namespace kmp::sim {

std::uint64_t HostTime::NowUs() const {
    const auto since = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void HostTime::SleepUs(std::uint64_t us) const {
    if (us == 0) {
        // A zero wait still gives other threads a chance to run.
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void HostTime::WaitForLock(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t from = NowUs();
    lock.lock();
    const std::uint64_t waited = NowUs() - from;
    // Taken only once the wanted lock is held, so other threads can record their waits meanwhile.
    // The caller's lock stays held on return.
    std::lock_guard guard(mutex_);
    LockWait& entry = waits_[lock.mutex()];
    entry.totalUs += waited;
    ++entry.count;
    entry.longestUs = std::max(entry.longestUs, waited);
}

LockWait HostTime::WaitsFor(const std::mutex& lock) const {
    std::lock_guard guard(mutex_);
    const auto it = waits_.find(&lock);
    // A lock with no recorded wait reads as all zeros.
    return it == waits_.end() ? LockWait{} : it->second;
}

std::map<const std::mutex*, LockWait> HostTime::AllWaits() const {
    std::lock_guard guard(mutex_);
    return waits_;
}

}  // namespace kmp::sim
