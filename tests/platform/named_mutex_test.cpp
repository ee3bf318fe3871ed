// The named lock: threads of this process and other processes wait for whoever holds it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/services.h"
#include "sim/bench.h"
#include "support/blocking_probe_clock.h"

namespace kmp {
namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    NamedMutexTest() {
        platform::Services services = bench_.Services();
        services.clock = &probe_;
        installed_.emplace(services);
    }

    std::filesystem::path LockFile(const platform::NamedMutex& mutex) {
        return bench_.System().TempFolder() / mutex.LockFileName();
    }

    sim::Bench bench_;
    test::BlockingProbeClock probe_;
    std::optional<platform::ScopedServices> installed_;
};

// A child process that takes the file lock, says so on a pipe, and keeps it until the parent
// writes a byte (or, with dieHolding, ends without unlocking).
class LockHolderProcess {
public:
    LockHolderProcess(const std::filesystem::path& file, bool dieHolding) {
        EXPECT_EQ(::pipe(toParent_), 0);
        EXPECT_EQ(::pipe(toChild_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
            char byte = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'L' : 'E';
            if (::write(toParent_[1], &byte, 1) != 1) ::_exit(2);
            if (!dieHolding && ::read(toChild_[0], &byte, 1) != 1) ::_exit(3);
            ::_exit(0);
        }
        char byte = 0;
        EXPECT_EQ(::read(toParent_[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'L');
    }
    ~LockHolderProcess() {
        Release();
        int status = 0;
        ::waitpid(pid_, &status, 0);
        for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) ::close(fd);
    }
    void Release() {
        if (released_) return;
        released_ = true;
        const char byte = 'R';
        EXPECT_EQ(::write(toChild_[1], &byte, 1), 1);
    }

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool released_ = false;
};

TEST(NamedMutexName, LockFileKeepsOnlySafeCharacters) {
    struct Case {
        const char* name;
        const char* file;
    };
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

TEST_F(NamedMutexTest, TwoHandlesOfOneNameExcludeEachOther) {
    platform::NamedMutex first("kmp-test-handles");
    platform::NamedMutex second("kmp-test-handles");
    first.lock();
    const int before = probe_.Blockings();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        second.lock();
        acquired = true;
        second.unlock();
    });
    // The local wait is free; the second blocking wait is on the file lock.
    ASSERT_TRUE(probe_.WaitForBlockings(before + 2));
    EXPECT_FALSE(acquired);
    first.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST_F(NamedMutexTest, WaitsWhileAnotherProcessHoldsIt) {
    platform::NamedMutex mutex("kmp-test-process");
    LockHolderProcess holder(LockFile(mutex), false);
    const int before = probe_.Blockings();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        mutex.lock();
        acquired = true;
        mutex.unlock();
    });
    ASSERT_TRUE(probe_.WaitForBlockings(before + 2));
    EXPECT_FALSE(acquired);
    holder.Release();
    waiter.join();
    EXPECT_TRUE(acquired);
}

TEST_F(NamedMutexTest, AProcessThatDiesReleasesIt) {
    platform::NamedMutex mutex("kmp-test-dies");
    {
        LockHolderProcess holder(LockFile(mutex), true);
    }
    mutex.lock();
    mutex.unlock();
    SUCCEED();
}

TEST_F(NamedMutexTest, WithoutATemporaryFolderThreadsStillWait) {
    std::filesystem::remove_all(bench_.System().TempFolder());
    platform::NamedMutex mutex("kmp-test-nofolder");
    mutex.lock();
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
