#pragma once
// Host time, for benchmarks only: sleeps are real and every thread runs as the host schedules
// it, as on a real line. Waits for contended locks are timed per lock, so that a benchmark can
// show what holds the workers back; a free lock is never timed.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace kmp::sim {

struct LockWait {
    std::uint64_t totalUs = 0;
    std::uint64_t count = 0;
    std::uint64_t longestUs = 0;
};

class HostTime {
public:
    std::uint64_t NowUs() const;
    void SleepUs(std::uint64_t us) const;
    // Takes a lock that another thread holds and adds the wait to that lock's total.
    void WaitForLock(std::unique_lock<std::mutex>& lock);

    LockWait WaitsFor(const std::mutex& lock) const;
    std::map<const std::mutex*, LockWait> AllWaits() const;

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::map<const std::mutex*, LockWait> waits_;
};

}  // namespace kmp::sim
