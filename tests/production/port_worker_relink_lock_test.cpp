// Where a worker's re-link holds RelinkLock: over the reset and its 500 ms settle, and never
// over a poll gap, whatever the other ports' re-links do meanwhile.
#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <pthread.h>
#include <unistd.h>
#endif

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "production_run_fixture.h"
#include "support/sleep_watch_clock.h"

namespace kmp {
namespace {

// Per worker thread, from its reset to its return: each sleep and whether the sleeping
// thread owns RelinkLock.
class RelinkSleeps {
public:
    struct Sleep {
        std::uint32_t ms;
        bool lockHeld;
    };

    void Note(std::uint32_t ms) {
        std::lock_guard lock(mutex_);
        const auto it = relinking_.find(std::this_thread::get_id());
        if (it != relinking_.end()) it->second.push_back({ms, HeldByCaller()});
    }
    void Start() {
        std::lock_guard lock(mutex_);
        relinking_[std::this_thread::get_id()].clear();
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        const auto it = relinking_.find(std::this_thread::get_id());
        if (it == relinking_.end()) return;
        done_.push_back(std::move(it->second));
        relinking_.erase(it);
    }
    std::vector<std::vector<Sleep>> Relinks() {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    // glibc keeps the owning thread's id in every mutex it locks; elsewhere the test skips.
#if defined(__GLIBC__)
    static bool HeldByCaller() { return RelinkLock().native_handle()->__data.__owner == ::gettid(); }
#else
    static bool HeldByCaller() { return false; }
#endif

    std::mutex mutex_;
    std::map<std::thread::id, std::vector<Sleep>> relinking_;
    std::vector<std::vector<Sleep>> done_;
};

class RelinkLockTest : public test::ProductionRunFixture, public testing::WithParamInterface<std::uint32_t> {};

// Two or three ports whose re-links overlap, each port coming back a second after the one before.
TEST_P(RelinkLockTest, SettleInsideTheLockPollGapsOutside) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "needs glibc's mutex owner field to tell who holds the lock";
#endif
    const std::uint32_t ports = GetParam();
    {
        for (std::uint32_t p = 1; p <= ports; ++p) AddPort(p, "d186", sim::UsbLinkSpeed::Super, 1000 * p);
        AddLetters();
        settings.MPResetWait = 10;
        RelinkSleeps noted;
        test::SleepWatchClock clock(bench().Clock(), [&noted](std::uint32_t ms) { noted.Note(ms); });
        platform::Services services = platform::Installed();
        services.clock = &clock;
        const platform::ScopedServices installed(services);
        trace = [&noted](std::int32_t, WorkerTraceEvent e) {
            if (e == WorkerTraceEvent::ResetSent) noted.Start();
            if (e == WorkerTraceEvent::PortBack) noted.Stop();
        };
        ASSERT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(state.RunFailed.load(), 0);
        const auto relinks = noted.Relinks();
        ASSERT_EQ(relinks.size(), ports);
        for (const auto& sleeps : relinks) {
            ASSERT_FALSE(sleeps.empty());
            // The trace comes right after the reset, still under the lock: the first sleep is
            // the settle.
            EXPECT_EQ(sleeps[0].ms, 500u);
            EXPECT_TRUE(sleeps[0].lockHeld) << "the settle under RelinkLock";
            std::size_t gaps = 0;
            for (const auto& sleep : sleeps) {
                if (sleep.ms != 1000) continue;
                ++gaps;
                EXPECT_FALSE(sleep.lockHeld) << "a poll gap under RelinkLock";
            }
            EXPECT_GE(gaps, 1u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ports, RelinkLockTest, testing::Values(2u, 3u));

}  // namespace
}  // namespace kmp
