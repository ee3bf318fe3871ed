// GPT through the three diskpart scripts on the bench's stand-in, judged by sgdisk: the
// reserved partition 1 and the data partition 2, the exact scripts, the letter on assign; and
// the refusals: the system disk, a first script that fails, no diskpart, a hung diskpart.
#include <gtest/gtest.h>

#include "device/disk_queries.h"
#include "disk/locks.h"
#include "disk/partition.h"
#include "sim/diskpart_standin.h"
#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"
#include "tests/disk/disk_judges.h"
#include "support/host_skips.h"

namespace kmp {
namespace {

class GptPartitionTest : public test::BenchFixture {
protected:
    GptPartitionTest() {
        // Diskpart is present unless a test takes it away, and a new volume gets its letter 500 ms
        // of bench time after it is found, so a test can see the letter missing first and then
        // set.
        bench().Tools().SetDiskpartPresent(true);
        bench().Disks().SetLetterDelayMs(500);
    }
    // Returns only the text sgdisk prints for the bridge's disk image, so callers judge by its
    // wording; a run that printed nothing gives a string in which the searches find nothing, and
    // the test fails.
    std::string Sgdisk(sim::SimBridge& bridge, const char* args) {
        return test::RunJudge("sgdisk", args, bridge.Master()->ImageFile()).output;
    }
};

TEST_F(GptPartitionTest, ReservedPartitionOneAndDataPartitionTwoPassSgdisk) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sgdisk");
    sim::SimBridge& bridge = AddDiskBridge("GPT1", 131072);  // 64 MiB
    ASSERT_EQ(bridge.DiskNumber(), 1u);
    ASSERT_EQ(CreateGptPartition(bridge.InterfacePath()), 1);

    const std::string verify = Sgdisk(bridge, "-v");
    EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
    // The trailing space in the searched sector keeps 34 from also matching a number such as 340.
    // The reserved partition fills sectors 34 to 65,569, and 65,570 rounded up to a multiple of
    // 2048 gives 67,584, where partition 2 must begin.
    const std::string reserved = Sgdisk(bridge, "-i 1");
    EXPECT_NE(reserved.find("E3C9E316-0B5C-4DB8-817D-F92DF00215AE"), std::string::npos) << reserved;
    EXPECT_NE(reserved.find("First sector: 34 "), std::string::npos) << reserved;
    EXPECT_NE(reserved.find("Partition size: 65536 sectors"), std::string::npos) << "32 MiB below 16 GiB: " << reserved;
    const std::string data = Sgdisk(bridge, "-i 2");
    EXPECT_NE(data.find("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), std::string::npos) << data;
    EXPECT_NE(data.find("First sector: 67584 "), std::string::npos) << "the next MiB after the reserved one: " << data;

    // The texts are compared byte for byte, CRLF included. Each script selects the disk again,
    // because a diskpart run keeps no selection from the run before it.
    const auto scripts = bench().Tools().DiskpartScripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], "select disk 1\r\nclean\r\n");
    EXPECT_EQ(scripts[1], "select disk 1\r\nConvert GPT\r\ncreate partition Primary\r\n");
    EXPECT_EQ(scripts[2], "select disk 1\r\nselect partition 2\r\nassign\r\n");

    char letter = '?';
    EXPECT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 0) << "the letter comes after the delay";
    bench().Clock().AdvanceUs(500'000);
    ASSERT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 1);
    EXPECT_EQ(letter, 'D');
}

TEST_F(GptPartitionTest, LargeDiskGetsTheLargeReservedPartition) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sgdisk");
    // The larger reserved partition ends before sector 34 + 262,144 = 262,178, and the next
    // multiple of 2048 above that is 264,192.
    sim::SimBridge& bridge = AddDiskBridge("GPTBIG", 64ull * 1024 * 1024 * 2);  // 64 GiB, sparse
    ASSERT_EQ(CreateGptPartition(bridge.InterfacePath()), 1);
    EXPECT_NE(Sgdisk(bridge, "-v").find("No problems found"), std::string::npos);
    // 128 MiB from sector 34: the data partition starts at 129 MiB, sector 264,192.
    EXPECT_NE(Sgdisk(bridge, "-i 2").find("First sector: 264192 "), std::string::npos);
}

TEST_F(GptPartitionTest, SystemDiskIsNeverCleaned) {
    sim::SimBridge& system = sim::AddSystemDisk(bench());
    ASSERT_EQ(system.DiskNumber(), 0u);
    // The pattern goes straight to the drive, so a clean that got through would show as a changed
    // sector 0 even if no script had been recorded.
    std::vector<std::uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(system.Master()->WriteSectors(0, sector));
    EXPECT_EQ(CreateGptPartition(system.InterfacePath()), 0);
    EXPECT_TRUE(bench().Tools().DiskpartScripts().empty()) << "no script is written for disk 0";
    std::vector<std::uint8_t> after(512);
    ASSERT_TRUE(system.Master()->ReadSectors(0, after));
    EXPECT_EQ(after, sector);
}

TEST_F(GptPartitionTest, FirstScriptFailingStopsTheRestAndTheDiskGetsNoUpdate) {
    sim::SimBridge& bridge = AddDiskBridge("GPT2");
    // The first diskpart run exits with 1. Its script is still recorded, so a count of one shows
    // that the create and assign scripts were not run.
    bench().Tools().SetDiskpartExitOnRun(1, 1);
    EXPECT_EQ(CreateGptPartition(bridge.InterfacePath()), 0);
    EXPECT_EQ(bench().Tools().DiskpartScripts().size(), 1u);
    // Ten seconds is far past the 500 ms delay, so a missing letter here means that no volume was
    // found, not that one is still waiting.
    bench().Clock().AdvanceUs(10'000'000);
    char letter = '?';
    EXPECT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 0);
}

TEST_F(GptPartitionTest, NoDiskpartOrAHungOneFailsAndLeavesNothingBehind) {
    sim::SimBridge& bridge = AddDiskBridge("GPT3");
    bench().Tools().SetDiskpartPresent(false);
    EXPECT_EQ(CreateGptPartition(bridge.InterfacePath()), 0);
    EXPECT_TRUE(bench().Tools().DiskpartScripts().empty());

    bench().Tools().SetDiskpartPresent(true);
    // The hang covers a single run: the last call of this test succeeds with no reset. One
    // recorded script shows that nothing follows the killed run.
    bench().Tools().SetDiskpartOutcome(sim::ToolOutcome::HangsUntilKilled);
    EXPECT_EQ(CreateGptPartition(bridge.InterfacePath()), 0);
    EXPECT_EQ(bench().Tools().DiskpartScripts().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(bench().System().TempFolder()));
    ASSERT_TRUE(RelinkLock().try_lock()) << "the lock went with the killed run";
    // Given back at once, since the diskpart runs of the next call take this same lock.
    RelinkLock().unlock();
    // The next operation runs normally.
    EXPECT_EQ(CreateGptPartition(bridge.InterfacePath()), 1);
}

TEST_F(GptPartitionTest, StandInFailsWhereDiskpartWould) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sgdisk");
    sim::SimBridge& bridge = AddDiskBridge("GPT4");
    sim::AddSystemDisk(bench());
    ASSERT_EQ(bridge.DiskNumber(), 1u);
    // Partitions 1 and 2 must exist before the cases run: the convert case fails because the disk
    // has partitions, and partition 3 is the first one missing.
    ASSERT_EQ(CreateGptPartition(bridge.InterfacePath()), 1);
    struct Case {
        const char* name;
        const char* script;
        std::uint32_t exitCode;
    };
    // StopsAtFirstFailure ends with a rescan that would give 0 by itself, as the last row shows,
    // so its error code proves that the script stopped at the selection.
    const Case cases[] = {
        {"DiskMinusOne", "select disk -1\r\nclean\r\n", sim::kDiskpartBadArguments},
        {"NoSuchDisk", "select disk 9\r\nclean\r\n", sim::kDiskpartBadArguments},
        {"CleanWithoutDisk", "clean\r\n", sim::kDiskpartBadArguments},
        {"CleanSystemDisk", "select disk 0\r\nclean\r\n", sim::kDiskpartServiceFailed},
        {"ConvertDiskWithPartitions", "select disk 1\r\nConvert GPT\r\n", sim::kDiskpartServiceFailed},
        {"NoPartitionThree", "select disk 1\r\nselect partition 3\r\nassign\r\n", sim::kDiskpartBadArguments},
        {"AssignReserved", "select disk 1\r\nselect partition 1\r\nassign\r\n", sim::kDiskpartServiceFailed},
        {"FormatReserved", "select disk 1\r\nselect partition 1\r\nformat FS=NTFS quick\r\n", sim::kDiskpartServiceFailed},
        {"UnknownFileSystem", "select disk 1\r\nselect partition 2\r\nformat FS=EXT4 quick\r\n", sim::kDiskpartSyntaxError},
        {"UnknownCommand", "select disk 1\r\ndelete everything\r\n", sim::kDiskpartSyntaxError},
        {"StopsAtFirstFailure", "select disk 7\r\nrescan\r\n", sim::kDiskpartBadArguments},
        {"Rescan", "rescan\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sim::RunDiskpartText(bench(), c.script), c.exitCode);
    }
    EXPECT_NE(Sgdisk(bridge, "-v").find("No problems found"), std::string::npos) << "no failing script touched the disk";
}

}  // namespace
}  // namespace kmp
