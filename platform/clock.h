#pragma once
// Time as the program sees it: a monotonic clock with sleep. On the bench this is virtual
// time (see docs/virtual-time.md), so waits cost no wall time in tests.
#include <cstdint>
#include <mutex>

namespace kmp::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds since an arbitrary start.
    virtual std::uint64_t NowMs() = 0;
    // High-resolution monotonic counter in microseconds (the speed test's timer).
    virtual std::uint64_t NowUs() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;

    // A thread that takes part in time (a worker, the waiting window thread) attaches for its
    // lifetime; a participant about to block on a lock or a join says so, so that time can
    // advance while it waits. Real clocks ignore all four.
    virtual void AttachThread() {}
    virtual void DetachThread() {}
    virtual void BeginBlocking() {}
    virtual void EndBlocking() {}
    // Takes a lock that another thread holds, waiting as long as it takes. The bench's clock
    // hands such locks over at fixed points of its schedule, so that who gets a contended lock
    // first is the same in every run.
    virtual void WaitForLock(std::unique_lock<std::mutex>& lock);
};

// Attaches the calling thread to the installed clock for the scope's lifetime.
class ClockParticipant {
public:
    explicit ClockParticipant(Clock& clock) : clock_(clock) { clock_.AttachThread(); }
    ~ClockParticipant() { clock_.DetachThread(); }
    ClockParticipant(const ClockParticipant&) = delete;
    ClockParticipant& operator=(const ClockParticipant&) = delete;

private:
    Clock& clock_;
};

// Marks the calling thread as blocked (waiting on a lock, a join) for the scope's lifetime.
class BlockingScope {
public:
    explicit BlockingScope(Clock& clock) : clock_(clock) { clock_.BeginBlocking(); }
    ~BlockingScope() { clock_.EndBlocking(); }
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    Clock& clock_;
};

inline void Clock::WaitForLock(std::unique_lock<std::mutex>& lock) {
    const BlockingScope blocked(*this);
    lock.lock();
}

// Takes a deferred lock, counting as blocked only while it really waits: a free lock taken
// inside a BlockingScope could let time jump under a thread that is about to run on.
inline void LockCountedAsBlocked(std::unique_lock<std::mutex>& lock, Clock& clock) {
    if (lock.try_lock()) return;
    clock.WaitForLock(lock);
}

}  // namespace kmp::platform
