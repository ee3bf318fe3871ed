// The worker's fixed counts on the bench: the drive-letter tries of the volume-label check and
// the size of the measured read/write pass on a SuperSpeed link.
#include <gtest/gtest.h>

#include <optional>

#include "production_run_fixture.h"
#include "support/sleep_watch_clock.h"

namespace kmp {
namespace {

using S = StepStatus;

struct LetterRow {
    const char* name;
    std::optional<int> letterAfterGap;  // nullopt: never
    S verify;
    int gaps;
};

void PrintTo(const LetterRow& row, std::ostream* os) { *os << row.name; }

class DriveLetterTries : public test::ProductionRunFixture, public testing::WithParamInterface<LetterRow> {};

// The label check polls for the drive letter 51 times, a second apart: a letter that comes
// after the 50th gap is found by the 51st try, one that comes after the 51st gap is not.
TEST_P(DriveLetterTries, FiftyOneTriesASecondApart) {
    const LetterRow& row = GetParam();
    sim::SimBridge& bridge = AddPort(1);
    AddLetters();
    settings.MPPortReset = 0;
    const std::optional<sim::SimVolume> volume = bench().Volumes().Volume('D');
    ASSERT_TRUE(volume);
    ASSERT_EQ(volume->bridge, &bridge);
    ForVolumesOf(bridge, [](sim::SimVolume& v) { v.bridge = nullptr; });

    int gaps = 0;
    test::SleepWatchClock clock(bench().Clock(), [&](std::uint32_t ms) {
        if (ms != 1000 || PortRecord(1).VendorCheckStatus != S::Running) return;
        ++gaps;
        if (row.letterAfterGap && gaps == *row.letterAfterGap) bench().Volumes().AddVolume(*volume);
    });
    platform::Services services = platform::Installed();
    services.clock = &clock;
    const platform::ScopedServices installed(services);
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(PortRecord(1).VendorCheckStatus, row.verify);
    EXPECT_EQ(PortRecord(1).VerifyFailMask, row.verify == S::Pass ? 0 : 0x20);
    EXPECT_EQ(gaps, row.gaps);
}

INSTANTIATE_TEST_SUITE_P(Rows, DriveLetterTries,
                         testing::Values(LetterRow{"AfterThe50thGap", 50, S::Pass, 50},
                                         LetterRow{"AfterThe51stGap", 51, S::Fail, 51},
                                         LetterRow{"Never", std::nullopt, S::Fail, 51}),
                         [](const testing::TestParamInfo<LetterRow>& p) { return std::string(p.param.name); });

struct SpeedRow {
    const char* name;
    sim::UsbLinkSpeed speed;
    bool large;  // the 256 MB pass
};

void PrintTo(const SpeedRow& row, std::ostream* os) { *os << row.name; }

class MeasuredPass : public test::ProductionRunFixture, public testing::WithParamInterface<SpeedRow> {};

// At 10 MiB/s the settings' 2 MB (one 32 MiB chunk after a warm-up of the same) costs about
// 10 s of bench time; the 256 MB pass of a SuperSpeed link, written and read, about 50 s more.
TEST_P(MeasuredPass, SuperSpeedMeasures256MB) {
    const SpeedRow& row = GetParam();
    settings.EnSWCopy = 0;
    settings.EnFolderCompare = 0;
    settings.EnUSB30Check = 0;
    settings.MPPortReset = 0;
    settings.EnRWTest = 1;
    settings.RWDataSize = 2;
    settings.PerfShift = 1.0F;
    controls.RWTestShown = true;
    FreeSpaceCheckOn.store(0);
    sim::ServiceModel slow;
    slow.bytesPerMs = 10 * 1024;
    serviceOf[1] = slow;
    AddPort(1, "d186", row.speed);
    AddLetters();
    const std::uint64_t before = NowMs();
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(PortRecord(1).RWTestStatus, S::Pass);
    const std::uint64_t spent = NowMs() - before;
    if (row.large) {
        EXPECT_GT(spent, 55'000u);
    } else {
        EXPECT_LT(spent, 30'000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, MeasuredPass,
                         testing::Values(SpeedRow{"Super", sim::UsbLinkSpeed::Super, true},
                                         SpeedRow{"High", sim::UsbLinkSpeed::High, false}),
                         [](const testing::TestParamInfo<SpeedRow>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kmp
