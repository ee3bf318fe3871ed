// Writers of one settings file take turns on Windows: a second writer waits for the first, gives
// up after its bound, and writers of files in other folders never wait for each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_update_lock.h"

namespace kmp {
namespace {

using namespace std::chrono_literals;
using platform::FileUpdateLock;
using platform::UpdateLockState;

std::filesystem::path Folder(const char* leaf) {
    const auto folder = std::filesystem::temp_directory_path() / "kmp-update-lock" / leaf;
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(Win32FileUpdateLock, ASecondWriterWaitsForTheFirstAndGivesUpAfterItsBound) {
    const auto file = Folder("one") / "DVMassProd.ini";
    std::atomic<bool> taken{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        const FileUpdateLock held(file, 1s);
        EXPECT_EQ(held.State(), UpdateLockState::Held);
        taken = true;
        while (!release) std::this_thread::sleep_for(5ms);
    });
    while (!taken) std::this_thread::sleep_for(5ms);

    const auto start = std::chrono::steady_clock::now();
    {
        const FileUpdateLock refused(Folder("one") / "other.ini", 200ms);
        EXPECT_EQ(refused.State(), UpdateLockState::TimedOut) << "another file of the same folder";
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    {
        const FileUpdateLock elsewhere(Folder("two") / "DVMassProd.ini", 0ms);
        EXPECT_EQ(elsewhere.State(), UpdateLockState::Held) << "a file of another folder";
    }

    std::atomic<bool> secondHeld{false};
    std::thread second([&] {
        const FileUpdateLock waited(file, 10s);
        secondHeld = waited.State() == UpdateLockState::Held;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(secondHeld);
    release = true;
    holder.join();
    second.join();
    EXPECT_TRUE(secondHeld) << "the waiting writer gets its turn once the first lets go";
}

}  // namespace
}  // namespace kmp
