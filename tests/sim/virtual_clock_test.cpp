#include "sim/virtual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kmp::sim {
namespace {

TEST(VirtualClock, UnattachedSleepIsTheTimeThatPasses) {
    VirtualClock clock;
    EXPECT_EQ(clock.NowMs(), 0u);
    clock.SleepMs(51'000);
    EXPECT_EQ(clock.NowMs(), 51'000u);
    clock.SleepUs(250);
    EXPECT_EQ(clock.NowUs(), 51'000'250u);
}

struct WakeEvent {
    int worker = 0;
    std::uint64_t atMs = 0;
    bool operator==(const WakeEvent&) const = default;
};

// 16 workers sleep patterns of their own; returns the order and times at which they woke.
std::vector<WakeEvent> RunWorkers(VirtualClock& clock) {
    constexpr int kWorkers = 16;
    std::mutex traceMutex;
    std::vector<WakeEvent> trace;
    std::vector<std::thread> threads;
    std::atomic<int> attached{0};
    // Attach in a fixed order so that attach order is known.
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            clock.AttachThread();
            attached.fetch_add(1);
            while (attached.load() < kWorkers) std::this_thread::yield();
            for (int step = 0; step < 5; ++step) {
                clock.SleepMs(static_cast<std::uint32_t>(10 * ((w * 7 + step * 3) % 5 + 1)));
                std::lock_guard lock(traceMutex);
                trace.push_back({w, clock.NowMs()});
            }
            clock.DetachThread();
        });
        while (attached.load() <= w) std::this_thread::yield();
    }
    for (auto& t : threads) t.join();
    return trace;
}

TEST(VirtualClock, ManyWorkersWakeAtTheirTimesInTheSameOrderEveryRun) {
    VirtualClock first;
    const auto a = RunWorkers(first);
    VirtualClock second;
    const auto b = RunWorkers(second);
    ASSERT_EQ(a.size(), 80u);
    EXPECT_EQ(a, b);

    // Each worker woke exactly at the sum of its own sleeps; events come in time order and,
    // at equal times, in attach order.
    std::vector<std::uint64_t> expected(16, 0);
    std::vector<int> step(16, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int w = a[i].worker;
        expected[w] += 10 * ((w * 7 + step[w]++ * 3) % 5 + 1);
        EXPECT_EQ(a[i].atMs, expected[w]) << "event " << i;
        if (i > 0) {
            EXPECT_TRUE(a[i - 1].atMs < a[i].atMs ||
                        (a[i - 1].atMs == a[i].atMs && a[i - 1].worker < a[i].worker))
                << "event " << i;
        }
    }
}

TEST(VirtualClock, TimeStandsWhileAParticipantRuns) {
    VirtualClock clock;
    std::atomic<bool> release{false};
    std::atomic<bool> sleeperWoke{false};
    std::atomic<int> attached{0};
    std::thread sleeper([&] {
        clock.AttachThread();
        ++attached;
        while (attached.load() < 2) std::this_thread::yield();
        clock.SleepMs(10);
        sleeperWoke = true;
        clock.DetachThread();
    });
    std::thread runner([&] {
        clock.AttachThread();
        ++attached;
        while (!release.load()) std::this_thread::yield();  // works without sleeping
        clock.DetachThread();
    });
    while (attached.load() < 2) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(sleeperWoke.load());
    EXPECT_EQ(clock.NowMs(), 0u);
    release = true;
    runner.join();
    sleeper.join();
    EXPECT_TRUE(sleeperWoke.load());
    EXPECT_EQ(clock.NowMs(), 10u);
}

// A worker that takes a free lock runs straight on: time must not jump to a sleeper's wake
// time meanwhile, as it would if the worker counted as blocked for the taking.
TEST(VirtualClock, AFreeLockTakenAsBlockingDoesNotLetTimeJump) {
    VirtualClock clock;
    std::mutex freeLock;
    std::atomic<int> attached{0};
    std::uint64_t afterLock = 1;
    std::thread sleeper([&] {
        platform::ClockParticipant participant(clock);
        ++attached;
        while (attached.load() < 2) std::this_thread::yield();
        clock.SleepMs(10);
    });
    std::thread taker([&] {
        platform::ClockParticipant participant(clock);
        ++attached;
        while (attached.load() < 2) std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // let the sleeper fall asleep
        std::unique_lock lock(freeLock, std::defer_lock);
        platform::LockCountedAsBlocked(lock, clock);
        afterLock = clock.NowMs();
    });
    taker.join();
    sleeper.join();
    EXPECT_EQ(afterLock, 0u);
    EXPECT_EQ(clock.NowMs(), 10u);
}

TEST(VirtualClock, AJoinWrappedAsBlockingLetsTimeMove) {
    VirtualClock clock;
    std::uint64_t joinedAt = 0;
    std::thread waiter([&] {
        platform::ClockParticipant participant(clock);
        std::thread worker([&] {
            platform::ClockParticipant inner(clock);
            clock.SleepMs(3000);
        });
        // Wait until the worker has attached, then join as a blocked participant.
        while (clock.ParticipantCount() < 2) std::this_thread::yield();
        {
            platform::BlockingScope blocked(clock);
            worker.join();
        }
        joinedAt = clock.NowMs();
    });
    waiter.join();
    EXPECT_EQ(joinedAt, 3000u);
    EXPECT_EQ(clock.ParticipantCount(), 0u);
}

TEST(VirtualClock, AllBlockedMeansNoJump) {
    VirtualClock clock;
    std::atomic<bool> release{false};
    std::thread blocked([&] {
        platform::ClockParticipant participant(clock);
        platform::BlockingScope scope(clock);
        while (!release.load()) std::this_thread::yield();
    });
    while (clock.ParticipantCount() < 1) std::this_thread::yield();
    EXPECT_EQ(clock.NowMs(), 0u);
    release = true;
    blocked.join();
    EXPECT_EQ(clock.NowMs(), 0u);
}

// The holder lets its lock go and falls asleep at once: the waiter must have the lock at that
// bench time, not after the holder's next sleep, however the host schedules the two.
TEST(VirtualClock, ALockLetGoBeforeASleepGoesToTheWaiterAtOnce) {
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        VirtualClock clock;
        std::mutex lock;
        std::atomic<int> attached{0};
        std::uint64_t takenAt = 0;
        std::thread holder([&] {
            platform::ClockParticipant participant(clock);
            std::unique_lock held(lock);
            ++attached;
            while (attached.load() < 2) std::this_thread::yield();
            clock.SleepMs(100);
            held.unlock();
            clock.SleepMs(5000);
        });
        while (attached.load() < 1) std::this_thread::yield();
        std::thread waiter([&] {
            platform::ClockParticipant participant(clock);
            ++attached;
            std::unique_lock mine(lock, std::defer_lock);
            platform::LockCountedAsBlocked(mine, clock);
            takenAt = clock.NowMs();
        });
        holder.join();
        waiter.join();
        EXPECT_EQ(takenAt, 100u);
    }
}

// Two waiters for one lock: the one that began to wait first gets it first, in every run,
// although it attached second.
TEST(VirtualClock, LockWaitersTakeTheLockInTheOrderTheyBeganToWait) {
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        VirtualClock clock;
        std::mutex lock;
        std::mutex traceMutex;
        std::vector<std::pair<int, std::uint64_t>> trace;
        std::atomic<int> attached{0};
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            platform::ClockParticipant participant(clock);
            std::unique_lock held(lock);
            ++attached;
            while (attached.load() < 3) std::this_thread::yield();
            clock.SleepMs(100);
            held.unlock();
        });
        while (attached.load() < 1) std::this_thread::yield();
        for (const int w : {1, 2}) {
            threads.emplace_back([&, w] {
                platform::ClockParticipant participant(clock);
                ++attached;
                while (attached.load() < 3) std::this_thread::yield();
                clock.SleepMs(w == 1 ? 20 : 10);  // waiter 2 begins to wait first
                std::unique_lock mine(lock, std::defer_lock);
                platform::LockCountedAsBlocked(mine, clock);
                {
                    std::lock_guard traceLock(traceMutex);
                    trace.emplace_back(w, clock.NowMs());
                }
                clock.SleepMs(50);
            });
            while (attached.load() <= w) std::this_thread::yield();
        }
        for (auto& t : threads) t.join();
        const std::vector<std::pair<int, std::uint64_t>> expected = {{2, 100}, {1, 150}};
        EXPECT_EQ(trace, expected);
    }
}

// A lock held by a thread outside time: the waiting participant still gets it once it is let
// go, although no participant runs to give it a turn.
TEST(VirtualClock, ALockLetGoByAThreadOutsideTimeReachesTheWaiter) {
    VirtualClock clock;
    std::mutex lock;
    std::unique_lock held(lock);
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        platform::ClockParticipant participant(clock);
        std::unique_lock mine(lock, std::defer_lock);
        platform::LockCountedAsBlocked(mine, clock);
        taken = true;
    });
    while (clock.ParticipantCount() < 1) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    EXPECT_FALSE(taken.load());
    held.unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(clock.NowMs(), 0u);
}

}  // namespace
}  // namespace kmp::sim
