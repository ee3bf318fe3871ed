// The named mutex and the locked file between two processes: the helper program holds, this
// process waits or is refused until it lets go.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/locked_file.h"
#include "platform/named_mutex.h"
#include "platform/services.h"
#include "platform_win32/helper_process.h"
#include "sim/bench.h"

namespace kmp {
namespace {

using test::HelperProcess;
using test::NamedEvent;

TEST(Win32NamedMutex, ASecondProcessWaitsForTheFirstsHold) {
    const std::string name = test::UniqueName("mutex");
    NamedEvent ready(test::UniqueName("ready"));
    NamedEvent release(test::UniqueName("release"));
    HelperProcess holder("hold-mutex " + name + " " + ready.Name() + " " + release.Name());
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(ready.WaitMs(10000));

    platform::NamedMutex mutex(name);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        mutex.lock();
        acquired = true;
        mutex.unlock();
    });
    ::Sleep(300);
    EXPECT_FALSE(acquired) << "taken while the other process held it";
    release.Set();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(holder.ExitCode(), 0);
}

TEST(Win32NamedMutex, AnAbandonedMutexCountsAsTaken) {
    const std::string name = test::UniqueName("mutex");
    // Kept open here, so the mutex outlives the helper that dies holding it.
    HANDLE other = ::CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(other, nullptr);
    NamedEvent ready(test::UniqueName("ready"));
    HelperProcess holder("die-holding " + name + " " + ready.Name());
    ASSERT_TRUE(ready.WaitMs(10000));
    ASSERT_EQ(holder.ExitCode(), 0);
    platform::NamedMutex mutex(name);
    mutex.lock();
    // Held for real: another thread cannot have it now.
    std::atomic<DWORD> waited{WAIT_FAILED};
    std::thread([&] { waited = ::WaitForSingleObject(other, 0); }).join();
    EXPECT_EQ(waited.load(), static_cast<DWORD>(WAIT_TIMEOUT));
    // And given back by unlock: the next one takes it at once.
    mutex.unlock();
    std::thread([&] {
        waited = ::WaitForSingleObject(other, 0);
        if (waited == WAIT_OBJECT_0) ::ReleaseMutex(other);
    }).join();
    EXPECT_EQ(waited.load(), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(other);
}

TEST(Win32NamedMutex, EachBenchHasItsOwnNamesTheRealSystemNone) {
    sim::Bench first;
    sim::Bench second;
    EXPECT_EQ(platform::GetSystem().NamedObjectPrefix(), "");
    EXPECT_FALSE(first.System().NamedObjectPrefix().empty());
    EXPECT_NE(first.System().NamedObjectPrefix(), second.System().NamedObjectPrefix());
    // A bench's lock is not the real one of the same name.
    platform::NamedMutex real("kmp-test-prefixed");
    real.lock();
    std::atomic<bool> acquired{false};
    std::thread([&] {
        platform::ScopedServices installed(first.Services());
        platform::NamedMutex onBench("kmp-test-prefixed");
        onBench.lock();
        acquired = true;
        onBench.unlock();
    }).join();
    EXPECT_TRUE(acquired);
    real.unlock();
}

TEST(Win32LockedFile, AnotherProcessHoldingTheLogRefusesOurOpen) {
    sim::Bench bench;
    const auto file = bench.System().TempFolder() / "production.log";
    std::ofstream(file) << "";
    NamedEvent ready(test::UniqueName("ready"));
    NamedEvent release(test::UniqueName("release"));
    HelperProcess holder("hold-log " + file.string() + " " + ready.Name() + " " + release.Name());
    ASSERT_TRUE(ready.WaitMs(10000)) << "helper ended with " << holder.ExitCode(0);
    EXPECT_EQ(platform::LockedFile::Open(file, platform::LockedOpen::Existing), nullptr);
    release.Set();
    ASSERT_EQ(holder.ExitCode(), 0);
    EXPECT_NE(platform::LockedFile::Open(file, platform::LockedOpen::Existing), nullptr);
}

}  // namespace
}  // namespace kmp
