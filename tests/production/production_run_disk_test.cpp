// Whole passes with the disk steps: software copy and folder compare on every port, a
// software folder that is missing, and a device that vanishes in the middle of a step.
#include <gtest/gtest.h>

#include <filesystem>

#include "production_run_fixture.h"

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
