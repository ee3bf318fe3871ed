// The writers' turn on a file: one holder per folder across threads and programs, a bounded
// wait, and nothing held where the folder cannot carry a lock.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/file_update_lock.h"
#include "platform/services.h"
#include "sim/bench.h"

namespace kmp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileUpdateLock;
using platform::UpdateLockState;

class FileUpdateLockTest : public ::testing::Test {
protected:
    FileUpdateLockTest() : installed_(bench_.Services()) { fs::create_directories(Folder()); }
    fs::path Folder() { return bench_.WorkDir() / "settings"; }

    sim::Bench bench_;
    platform::ScopedServices installed_;
};

TEST_F(FileUpdateLockTest, ASecondWriterOfTheFolderWaitsForTheFirstUpToItsBound) {
    const fs::path file = Folder() / "line.ini";
    std::optional<FileUpdateLock> first(std::in_place, file, 0ms);
    ASSERT_EQ(first->State(), UpdateLockState::Held);

    const auto start = std::chrono::steady_clock::now();
    const FileUpdateLock refused(Folder() / "other.ini", 150ms);  // the folder, not the name, is locked
    EXPECT_EQ(refused.State(), UpdateLockState::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);

    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(100ms);
        released = true;
        first.reset();
    });
    const FileUpdateLock waited(file, 10s);
    EXPECT_EQ(waited.State(), UpdateLockState::Held);
    EXPECT_TRUE(released.load());
    holder.join();
}

TEST_F(FileUpdateLockTest, AnotherProgramHoldingTheTurnIsWaitedFor) {
    const fs::path file = Folder() / "line.ini";
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        {
            const FileUpdateLock held(file, 0ms);
            const char byte = held.State() == UpdateLockState::Held ? 'L' : 'E';
            if (::write(toParent[1], &byte, 1) == 1) code = 0;
            ::usleep(300 * 1000);
        }
        ::_exit(code);
    }
    char byte = 0;
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L');
    EXPECT_EQ(FileUpdateLock(file, 0ms).State(), UpdateLockState::TimedOut);
    EXPECT_EQ(FileUpdateLock(file, 10s).State(), UpdateLockState::Held);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(toParent[0]);
    ::close(toParent[1]);
}

TEST_F(FileUpdateLockTest, AFolderThatCannotBeOpenedHoldsNothing) {
    const FileUpdateLock missing(Folder() / "gone" / "line.ini", 10s);
    EXPECT_EQ(missing.State(), UpdateLockState::Unavailable);
    // Nothing was left held: the folder's own lock is free.
    EXPECT_EQ(FileUpdateLock(Folder() / "line.ini", 0ms).State(), UpdateLockState::Held);
}

}  // namespace
}  // namespace kmp
