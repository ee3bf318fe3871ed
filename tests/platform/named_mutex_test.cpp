// The named lock: threads of this process and other processes wait for whoever holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/services.h"
#include "sim/bench.h"
#include "support/blocking_probe_clock.h"
#include "support/lock_holder_process.h"

namespace kmp {
namespace {

// Counts the blocking waits a lock makes through the probe clock, so the tests can tell that a
// thread is really waiting without sleeping for a guessed time.
class NamedMutexTest : public ::testing::Test {
protected:
    NamedMutexTest() {
        platform::Services services = bench_.Services();
        // The clock is swapped before the services are installed; the locks under test then wait
        // through the probe, and the rest still comes from the bench.
        services.clock = &probe_;
        installed_.emplace(services);
    }

    std::filesystem::path LockFile(const platform::NamedMutex& mutex) {
        return bench_.System().TempFolder() / mutex.LockFileName();
    }

    // Another thread's `waiting.lock()` is still waiting once it has made `blockings` blocking
    // waits, and gets the lock after `release`.
    void ExpectLockWaitsUntil(platform::NamedMutex& waiting, int blockings, const std::function<void()>& release) {
        // Read before the thread starts. Taken later, it could already include the waiter's first
        // wait, and the target would then be one too high.
        const int before = probe_.Blockings();
        std::atomic<bool> acquired{false};
        std::thread waiter([&] {
            waiting.lock();
            acquired = true;
            waiting.unlock();
        });
        ASSERT_TRUE(probe_.WaitForBlockings(before + blockings));
        EXPECT_FALSE(acquired);
        release();
        // The join comes first so that the flag is final when it is read and the waiter has let go
        // of the lock before the caller's mutex is destroyed.
        waiter.join();
        EXPECT_TRUE(acquired);
    }

    sim::Bench bench_;
    test::BlockingProbeClock probe_;
    // Declared last and therefore destroyed first, while the bench and the probe it was built from
    // still exist.
    std::optional<platform::ScopedServices> installed_;
};

TEST(NamedMutexName, LockFileKeepsOnlySafeCharacters) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Replacement is one for one: in "../up" two dots and a slash become three underscores. An
    // empty name is accepted and leaves just the extension.
    const Case cases[] = {
        {"DVUSBAcess", "DVUSBAcess.lock"},
        {"a/b\\c", "a_b_c.lock"},
        {"../up", "___up.lock"},
        {"", ".lock"},
        {"name with-dash_1", "name_with-dash_1.lock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::NamedMutex(c.name).LockFileName(), c.file) << c.name;
    }
}

TEST_F(NamedMutexTest, SecondThreadWaitsForTheHolder) {
    platform::NamedMutex mutex("kmp-test-threads");
    mutex.lock();
    // Both threads use one object, so the first blocking wait is already the one on its local
    // lock.
    ExpectLockWaitsUntil(mutex, 1, [&] { mutex.unlock(); });
}

TEST_F(NamedMutexTest, TwoHandlesOfOneNameExcludeEachOther) {
    platform::NamedMutex first("kmp-test-handles");
    platform::NamedMutex second("kmp-test-handles");
    first.lock();
    // The local lock is free, so taking it is no wait; the one blocking wait is on the file lock.
    ExpectLockWaitsUntil(second, 1, [&] { first.unlock(); });
}

TEST_F(NamedMutexTest, WaitsWhileAnotherProcessHoldsIt) {
    platform::NamedMutex mutex("kmp-test-process");
    test::LockHolderProcess holder(LockFile(mutex), false);
    ASSERT_TRUE(holder.Holding());
    ExpectLockWaitsUntil(mutex, 1, [&] { holder.Release(); });
}

TEST_F(NamedMutexTest, AProcessThatDiesReleasesIt) {
    platform::NamedMutex mutex("kmp-test-dies");
    {
        test::LockHolderProcess holder(LockFile(mutex), true);
        ASSERT_TRUE(holder.Holding());
    }
    // There is no state to compare here: if the lock had outlived its holder, this call would not
    // return.
    mutex.lock();
    mutex.unlock();
    SUCCEED();
}

TEST_F(NamedMutexTest, WithoutATemporaryFolderThreadsStillWait) {
    // Removed before the first lock, so the mutex has no folder for its lock file and only the
    // waiting inside the process can be seen.
    std::filesystem::remove_all(bench_.System().TempFolder());
    platform::NamedMutex mutex("kmp-test-nofolder");
    mutex.lock();
    // Taken after the first lock, so the one further wait expected below is the waiter's.
    const int before = probe_.Blockings();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        mutex.lock();
        acquired = true;
        mutex.unlock();
    });
    ASSERT_TRUE(probe_.WaitForBlockings(before + 1));
    EXPECT_FALSE(acquired);
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
}

}  // namespace
}  // namespace kmp
