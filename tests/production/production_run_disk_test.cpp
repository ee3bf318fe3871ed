// Whole passes with the disk steps: partition, format, read/write test, software copy and
// folder compare on every port; each disk step failing in turn on one port; a software folder
// that is missing; a device that vanishes in the middle of a step.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "production/production_run_source.h"
#include "sim/sim_system.h"
#include "production_run_fixture.h"
#include "support/host_skips.h"

namespace kmp {
namespace {

namespace fs = std::filesystem;

class ProductionRunDiskTest : public test::ProductionRunFixture {
protected:
    ProductionRunDiskTest() {
        settings.EnSWCopy = 1;
        settings.EnFolderCompare = 1;
        settings.SwImgPath = "C:\\img";
        settings.SwDstFolder = "img";
        controls.SWCopyShown = true;
        controls.FolderCompareShown = true;
        WriteHostFile(OnDriveC("img/setup.exe"), 3000);
        WriteHostFile(OnDriveC("img/data/a.bin"), 70000, 'a');
        WriteHostFile(OnDriveC("img/data/b.bin"), 10, 'b');
    }
};

class ProductionRunDiskStepsTest : public ProductionRunDiskTest {
protected:
    // Chip code 4: no link-speed check and no re-link, so the read/write test keeps its size.
    ProductionRunDiskStepsTest() {
        TurnOnTheDiskSteps();
    }
    ~ProductionRunDiskStepsTest() override { FreeSpaceCheckOn.store(0); }
};

TEST_F(ProductionRunDiskStepsTest, EveryDiskStepPassesOnOneAndOnFourPorts) {
    for (std::uint32_t ports : {1u, 4u}) {
        SCOPED_TRACE(ports);
        for (std::uint32_t p = ports == 1 ? 1 : 2; p <= ports; ++p) AddPort(p, "d768");
        AddLetters();
        settings.SwImgPath = "C:\\img";
        ASSERT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(state.RunFailed.load(), 0);
        for (std::uint32_t p = 1; p <= ports; ++p) {
            SCOPED_TRACE(p);
            const PortData r = PortRecord(p);
            EXPECT_EQ(r.VendorCheckStatus, StepStatus::Pass);
            EXPECT_EQ(r.ReLinkStatus, StepStatus::Skipped);
            EXPECT_EQ(r.PartitionStatus, StepStatus::Pass);
            EXPECT_EQ(r.FormatStatus, StepStatus::Pass);
            EXPECT_EQ(r.FreeSpaceOk, 1);
            EXPECT_EQ(r.RWTestStatus, StepStatus::Pass);
            EXPECT_GT(r.ReadMBps, 0.0F);
            EXPECT_EQ(r.SWCopyStatus, StepStatus::Pass);
            EXPECT_EQ(r.FolderCompareStatus, StepStatus::Pass);
            EXPECT_EQ(r.Result, 1);
            EXPECT_EQ(r.Progress, 100);
        }
    }
}

struct DiskCase {
    const char* name = "";
    std::function<void(ProductionRunDiskStepsTest&, sim::SimBridge&)> breakPort;  // the middle port
    std::array<StepStatus, 5> failing{};  // partition, format, R/W, copy, compare
    std::function<void(ProductionRunDiskStepsTest&)> setUp = {};  // before the ports are placed
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class ProductionRunDiskCascadeTest : public ProductionRunDiskStepsTest,
                                     public testing::WithParamInterface<DiskCase> {};

using S = StepStatus;

std::vector<DiskCase> DiskCases() {
    std::vector<DiskCase> cases;
    // Gone at the first sector write of the format.
    cases.push_back({"VanishesMidFormat",
                     [](ProductionRunDiskStepsTest&, sim::SimBridge& b) {
                         b.Faults().Add({.cdbPrefix = {0x2A}, .kind = sim::FaultKind::Unplug});
                     },
                     {S::Pass, S::Fail, S::Skipped, S::Fail, S::Fail}});
    // Free space outside the set range: the format worked but does not match.
    cases.push_back({"FreeSpaceOutOfRange", [](ProductionRunDiskStepsTest&, sim::SimBridge&) {},
                     {S::Pass, S::Unmatched, S::Skipped, S::Fail, S::Fail}});
    cases.back().setUp = [](ProductionRunDiskStepsTest& t) {
        // 64 MiB disks leave about 61 MiB free; the middle one has twice that.
        t.sectorsOf[2] = 262144;
        FreeSpaceCheckOn.store(1);
        t.settings.FreeSpace = 60ll * 1024 * 1024;
        t.settings.FreeSpaceRange = 4ll * 1024 * 1024;
    };
    // The measured speeds stay below the floor.
    cases.push_back({"BelowTheSpeedFloor", [](ProductionRunDiskStepsTest&, sim::SimBridge&) {},
                     {S::Pass, S::Pass, S::Fail, S::Fail, S::Fail}});
    cases.back().setUp = [](ProductionRunDiskStepsTest& t) {
        sim::ServiceModel slow;
        slow.bytesPerMs = 2 * 1024;  // 2 MB/s, below the floor of 5
        t.serviceOf[2] = slow;
    };
    return cases;
}

TEST_P(ProductionRunDiskCascadeTest, ADiskStepFailingOnOnePortCascadesThereOnly) {
    const DiskCase& c = GetParam();
    if (c.setUp) c.setUp(*this);
    for (std::uint32_t p = 1; p <= 3; ++p) AddPort(p, "d768");
    AddLetters();
    settings.SwImgPath = "C:\\img";
    settings.USBReadPerformance = 5;
    settings.USBWritePerformance = 5;
    c.breakPort(*this, *bridges[1]);
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    EXPECT_EQ(settings.TotalTestCount, 3);
    EXPECT_EQ(settings.NumberOfPass, 2);
    for (std::uint32_t p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const PortData r = PortRecord(p);
        const std::array<StepStatus, 5> expected =
            p == 2 ? c.failing : std::array<StepStatus, 5>{S::Pass, S::Pass, S::Pass, S::Pass, S::Pass};
        EXPECT_EQ(r.PartitionStatus, expected[0]);
        EXPECT_EQ(r.FormatStatus, expected[1]);
        EXPECT_EQ(r.RWTestStatus, expected[2]);
        EXPECT_EQ(r.SWCopyStatus, expected[3]);
        EXPECT_EQ(r.FolderCompareStatus, expected[4]);
        EXPECT_EQ(r.Result, p == 2 ? -1 : 1);
        EXPECT_EQ(r.Progress, 100);
    }
    EXPECT_TRUE(RelinkLock().try_lock());
    RelinkLock().unlock();
    EXPECT_TRUE(SpeedTestLock().try_lock());
    SpeedTestLock().unlock();
}

INSTANTIATE_TEST_SUITE_P(Steps, ProductionRunDiskCascadeTest, testing::ValuesIn(DiskCases()),
                         [](const testing::TestParamInfo<DiskCase>& param) { return std::string(param.param.name); });

TEST_F(ProductionRunDiskStepsTest, AFailedSpeedQueryDoesNotRaiseTheMeasuredSize) {
    // At 10 MB/s the 2 MB request (one 32 MiB chunk, after a warm-up of the same) costs about
    // 10 s of bench time; the 256 MB pass of a SuperSpeed link would cost about 60 s more.
    settings.EnSWCopy = 0;
    settings.EnFolderCompare = 0;
    sim::ServiceModel slow;
    slow.bytesPerMs = 10 * 1024;
    serviceOf[1] = slow;
    AddPort(1, "d186", sim::UsbLinkSpeed::Super);
    AddLetters();
    sim::PortFaults failedQuery;
    failedQuery.speedQueryFails = true;
    failedQuery.speedV2Fails = true;
    usb().SetPortFaults(root, 1, failedQuery);
    const std::uint64_t before = NowMs();
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(PortRecord(1).UsbSpeed, 255);
    EXPECT_EQ(PortRecord(1).RWTestStatus, StepStatus::Pass);
    EXPECT_LT(NowMs() - before, 30000u);
}

TEST_F(ProductionRunDiskStepsTest, ASpeedFloorOfZeroSwitchesOffBothFloors) {
    settings.EnSWCopy = 0;
    settings.EnFolderCompare = 0;
    sim::ServiceModel slow;
    slow.bytesPerMs = 2 * 1024;  // 2 MB/s
    serviceOf[1] = slow;
    AddPort(1, "d768");
    AddLetters();
    struct Floors {
        std::int32_t read;
        std::int32_t write;
        StepStatus expected;
    };
    for (const Floors f : {Floors{5, 0, StepStatus::Pass}, Floors{0, 5, StepStatus::Pass},
                           Floors{1, 1, StepStatus::Pass}, Floors{5, 1, StepStatus::Fail}}) {
        SCOPED_TRACE(std::to_string(f.read) + "/" + std::to_string(f.write));
        settings.USBReadPerformance = f.read;
        settings.USBWritePerformance = f.write;
        ASSERT_EQ(Run(), RunOutcome::Completed);
        EXPECT_EQ(PortRecord(1).RWTestStatus, f.expected);
        EXPECT_LT(PortRecord(1).ReadMBps, 5.0F);
    }
}

TEST_F(ProductionRunDiskStepsTest, ALetterThatNeverComesAfterPartitioningFailsAfterEveryTry) {
    settings.EnRWTest = 0;
    settings.EnSWCopy = 0;
    settings.EnFolderCompare = 0;
    AddPort(1, "d768");
    AddLetters();
    bench().Disks().SetLetterDelayMs(1000u * 1000u);  // far beyond the 101 tries of a second
    ASSERT_EQ(Run(), RunOutcome::Completed);
    const PortData r = PortRecord(1);
    EXPECT_EQ(r.PartitionStatus, StepStatus::Fail);
    EXPECT_EQ(r.LetterFound, 0);
    EXPECT_EQ(r.FormatStatus, StepStatus::Skipped);
    EXPECT_EQ(r.Result, -1);
    std::vector<std::string> lines;
    for (const std::string& line : bench().System().DebugLines()) {
        if (line.find("GetDiskLetter") != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.front(), "0 Port : GetDiskLetter Fail 1 times!!\n");
    EXPECT_EQ(lines.back(), "0 Port : GetDiskLetter Fail 101 times!!\n");
}

TEST_F(ProductionRunDiskTest, CopyAndCompareOnEveryPort) {
    AddPorts(3);
    AddLetters();
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 0);
    // The copy source the workers use, and the counts taken from it.
    EXPECT_EQ(settings.SwImgPath, "C:\\img\\*.*");
    EXPECT_EQ(settings.Folders.FileCount, 3);
    EXPECT_EQ(settings.Folders.DirectoryCount, 1);
    for (std::uint32_t p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const PortData r = PortRecord(p);
        EXPECT_EQ(r.SWCopyStatus, StepStatus::Pass);
        EXPECT_EQ(r.FolderCompareStatus, StepStatus::Pass);
        EXPECT_EQ(r.Result, 1);
        const auto folder = bench().Volumes().VolumeFolder(r.DriveLetter);
        ASSERT_TRUE(folder);
        EXPECT_EQ(fs::file_size(*folder / "img" / "data" / "a.bin"), 70000u);
    }
}

TEST_F(ProductionRunDiskTest, TheCopySourceAndTheCompareFolderFollowTheEditsText) {
    AddLetters();
    struct Case {
        const char* text;
        const char* source;   // what the workers copy
        const char* compare;  // what the folder compare reads
    };
    const Case cases[] = {
        {"C:\\img", "C:\\img\\*.*", "C:\\img\\"},                     // an existing folder
        {"C:\\img\\", "C:\\img\\*.*", "C:\\img\\"},                 // the same with its backslash
        {"C:\\img\\setup.exe", "C:\\img\\*.*", "C:\\img\\"},        // a file stands for its folder
        {"C:\\img\\*.*", "C:\\img\\", "C:\\img\\"},                 // a pattern that is no folder
        {"C:\\img\\data\\*.*", "C:\\img\\data\\", "C:\\img\\data\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string source = PrepareCopySource(c.text);
        EXPECT_EQ(source, c.source);
        EXPECT_EQ(CompareSourceFolder(source), c.compare);
    }
    // A pattern that names an existing folder as a whole stays as it is (a bench on a POSIX host
    // only: Windows folder names hold no '*').
    if (test::kWindowsHost) return;
    fs::create_directories(OnDriveC("pack*.*"));
    EXPECT_EQ(PrepareCopySource("C:\\pack*.*"), "C:\\pack*.*");
}

TEST_F(ProductionRunDiskTest, AMissingSoftwareFolderFailsEveryPortsCopyAndTheRunEnds) {
    AddPorts(2);
    AddLetters();
    settings.SwImgPath = "C:\\img\\nothing\\setup.exe";  // its folder does not exist
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    for (std::uint32_t p = 1; p <= 2; ++p) {
        EXPECT_EQ(PortRecord(p).SWCopyStatus, StepStatus::Fail) << p;
        EXPECT_EQ(PortRecord(p).FolderCompareStatus, StepStatus::Fail) << p;
    }
}

TEST_F(ProductionRunDiskTest, ADeviceThatVanishesMidStepFailsOnlyItsPort) {
    AddPorts(3);
    AddLetters();
    // Unplugged while the worker is in its firmware and EEPROM stage.
    stage = [this](StageContext& c) {
        if (c.slot.Snapshot().SerialNumber == "SN2") bridges[1]->Unplug();
    };
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    EXPECT_EQ(settings.TotalTestCount, 3);
    EXPECT_EQ(settings.NumberOfPass, 2);
    const PortData gone = PortRecord(2);
    EXPECT_EQ(gone.VendorCheckStatus, StepStatus::Pass);
    // Its re-link finds nothing; the later steps meet the failed flag.
    EXPECT_EQ(gone.ReLinkStatus, StepStatus::Fail);
    EXPECT_EQ(gone.SWCopyStatus, StepStatus::Fail);
    EXPECT_EQ(gone.FolderCompareStatus, StepStatus::Fail);
    EXPECT_EQ(gone.Result, -1);
    EXPECT_EQ(gone.Progress, 100);
    for (std::uint32_t p : {1u, 3u}) {
        EXPECT_EQ(PortRecord(p).FolderCompareStatus, StepStatus::Pass) << p;
        EXPECT_EQ(PortRecord(p).Result, 1) << p;
    }
    EXPECT_EQ(form.LinkedPortCount.load(), 3);
    EXPECT_TRUE(RelinkLock().try_lock());
    RelinkLock().unlock();
}

}  // namespace
}  // namespace kmp
