#pragma once
// Bench time. It moves only when every attached thread is asleep or blocked and at least one
// sleeps; then it jumps to the earliest wake time. Sleepers that fall due together are let go
// one at a time in (wake time, attach order), each when the one before sleeps, blocks or
// leaves again, so a run with many workers interleaves the same way every time. A participant
// that waits for a lock held by another (WaitForLock) gets a turn to try it each time another
// participant has run, before any sleeper goes or time moves, in the order the waits began.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock.h"

namespace kmp::sim {

class VirtualClock final : public platform::Clock {
public:
    std::uint64_t NowMs() override;
    std::uint64_t NowUs() override;
    void SleepMs(std::uint32_t ms) override;

    void AttachThread() override;
    void DetachThread() override;
    void BeginBlocking() override;
    void EndBlocking() override;
    void WaitForLock(std::unique_lock<std::mutex>& lock) override;

    // Microsecond sleep for device service times; same rules as SleepMs.
    void SleepUs(std::uint64_t us);
    // Moves time forward from outside (a test driving time by hand). Sleepers that fall due
    // are let go as usual.
    void AdvanceUs(std::uint64_t us);

    std::size_t ParticipantCount();

private:
    enum class State { Running, Sleeping, Blocked, WaitingLock };
    struct Participant {
        std::uint64_t order = 0;
        State state = State::Running;
        std::uint64_t wakeUs = 0;
        std::uint64_t waitSince = 0;  // a lock waiter's place in line
        std::uint64_t triedAt = 0;    // the run count at its last try
        int blockDepth = 0;
        int attachDepth = 0;  // a thread that attaches again (Safe Remove inside a run) stays until the outer detach
    };

    // Lets a lock waiter try, a due sleeper go or time move, as far as the rules allow.
    // Caller holds mutex_.
    void StepLocked();
    // The calling participant has run and now stops (sleeps, blocks, waits or leaves): lock
    // waiters get a new try.
    void StoppedLocked();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t nowUs_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t runs_ = 1;       // counts the times a participant ran and stopped
    std::uint64_t nextWaiter_ = 0;
    std::map<std::thread::id, Participant> participants_;
};

}  // namespace kmp::sim
