#pragma once
// A clock that tells a test when a thread has started to wait on a lock: it counts the
// BeginBlocking calls and lets the test wait for the n-th. Time itself stands still.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace kmp::test {

class BlockingProbeClock final : public platform::Clock {
public:
    std::uint64_t NowMs() override { return 0; }
    std::uint64_t NowUs() override { return 0; }
    void SleepMs(std::uint32_t) override {}
    void BeginBlocking() override {
        std::lock_guard lock(mutex_);
        ++blockings_;
        changed_.notify_all();
    }

    // True once at least n waits have begun; false when that does not happen within a minute
    // of host time (a safety net against a hung test, not a measurement).
    bool WaitForBlockings(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return blockings_ >= n; });
    }
    int Blockings() {
        std::lock_guard lock(mutex_);
        return blockings_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int blockings_ = 0;
};

}  // namespace kmp::test
