/*
 * Checks that the fixture puts its bench behind the global platform services and puts the earlier
 * services back when it is destroyed. It also checks that the command log cuts captured data-out
 * to the set limit, here 10 bytes to 4.
 */
#include "support/bench_fixture.h"

#include <gtest/gtest.h>

#include "platform/services.h"

namespace kmp::test {
namespace {

class BenchFixtureCheck : public BenchFixture {};

TEST_F(BenchFixtureCheck, InstallsTheBenchForTheTest) {
    auto& bridge = AddDiskBridge("FX1", 2048);
    EXPECT_EQ(&platform::GetClock(), &bench().Clock());
    EXPECT_EQ(&platform::GetSystem(), &bench().System());
    EXPECT_EQ(&platform::GetDialogs(), &bench().Dialogs());
    auto handle = platform::GetTransport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(bridge.Master(), nullptr);
    EXPECT_EQ(bridge.Master()->Config().sectors, 2048u);
    platform::GetClock().SleepMs(1500);
    EXPECT_EQ(bench().Clock().NowMs(), 1500u);
}

TEST(BenchFixtureRestore, PutsBackWhatWasInstalledBefore) {
    const platform::Services before = platform::Installed();
    {
        // TestBody must be defined because the gtest base class is abstract. No runner calls SetUp
        // here, so the swap has to happen in the constructor and the restore in the destructor.
        struct Probe : BenchFixture {
            void TestBody() override {}
        } probe;
        EXPECT_NE(platform::Installed().transport, before.transport);
    }
    EXPECT_EQ(platform::Installed().transport, before.transport);
    EXPECT_EQ(platform::Installed().clock, before.clock);
}

TEST(CommandLogCapture, KeepsAtMostTheCaptureOfEachDataOut) {
    sim::CommandLog log;
    log.SetDataCapture(4);
    sim::LoggedCommand entry;
    entry.dataOut.assign(10, 0xAA);
    log.Record(entry);
    ASSERT_EQ(log.Size(), 1u);
    EXPECT_EQ(log.Entries()[0].dataOut.size(), 4u);
}

}  // namespace
}  // namespace kmp::test
