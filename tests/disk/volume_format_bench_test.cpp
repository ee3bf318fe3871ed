// The format step on a bench disk, end to end: partitioned as the worker does it, formatted by
// each route, and judged by the real check tools on the partition's bytes; then the read/write
// test and the free-space check on the new volume.
#include <gtest/gtest.h>

#include <cmath>

#include "device/disk_queries.h"
#include "disk/free_space.h"
#include "disk/locks.h"
#include "disk/partition.h"
#include "disk/rw_test.h"
#include "disk/volume_format.h"
#include "disk/volume_format_texts.h"
#include "disk_image.h"
#include "sim/partition_tables.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

constexpr std::uint64_t kDiskSectors = 409600;  // 200 MiB

// Base for the tests that go through the real partition and format code. It owns the process-wide
// retry count for the life of a test, and a folder that receives the partition images.
class FormatOnBench : public test::BenchFixture {
protected:
    FormatOnBench() : folder_("kmp-format-bench") {
        // The count is a global that other tests read too, so the old value is kept here for the
        // destructor to put back.
        saved_ = g_nHDDAccessRetry.exchange(2);
        bench().Disks().SetLetterDelayMs(0);
    }
    ~FormatOnBench() override { g_nHDDAccessRetry = saved_; }

    sim::SimBridge& AddDisk() {
        sim::BridgeConfig config;
        // The serial comes from the number of bridges already on the bench, so a second disk in
        // one test gets another serial; the first on an empty bench is FMT0.
        config.usb.serial = "FMT" + std::to_string(bench().BridgeCount());
        sim::AtaDriveConfig disk;
        disk.sectors = kDiskSectors;
        config.master = disk;
        return bench().AddBridge(std::move(config));
    }

    // Partitions as the worker does and waits for the letter.
    char PartitionMbr(sim::SimBridge& bridge) {
        // The ASSERT macros need a void function, so a failure is only recorded here and the
        // function still returns. The letter then stays 0, which a caller can test before building
        // a path from it.
        EXPECT_EQ(CreateMbrPartition(bridge.InterfacePath()), 1);
        char letter = 0;
        EXPECT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 1);
        return letter;
    }

    // The partition's bytes, copied out hole-aware for the check tools.
    std::filesystem::path Extract(sim::SimBridge& bridge, std::uint32_t partitionNumber) {
        // Offset and length come from the partition table the bench last read from this disk, so
        // the disk has to be partitioned before this is called.
        const auto table = bench().Disks().LastRead(bridge);
        for (const auto& p : table.partitions) {
            if (p.number != partitionNumber) continue;
            const auto path = folder_.path() / ("part" + std::to_string(partitionNumber) + ".img");
            test::ExtractRange(bridge.Master()->ImageFile(), p.offset, p.length, path);
            return path;
        }
        // Reached when the table has no such number. The empty path lets the caller go on, with
        // the test already marked as failed.
        ADD_FAILURE() << "no partition " << partitionNumber;
        return {};
    }

    // Probes the image directly (-p) rather than through blkid's cache. A tag that is not found
    // prints nothing, and that empty string is what the rows without a label compare against.
    static std::string Blkid(const std::filesystem::path& part, const char* tag) {
        auto answer = test::RunTool(std::string("blkid -p -s ") + tag + " -o value '" + part.string() + "'").output;
        while (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    // The -n switch keeps each check tool from writing, so the image is judged as the format left
    // it and not after a repair. The label is compared exactly, case included.
    static void ExpectJudged(const std::filesystem::path& part, const std::string& fileSystem, const std::string& label) {
        const std::string quoted = "'" + part.string() + "'";
        if (fileSystem == "NTFS") {
            const auto check = test::RunTool("ntfsfix -n " + quoted);
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(Blkid(part, "TYPE"), "ntfs");
        } else if (fileSystem == "exFAT") {
            const auto check = test::RunTool("fsck.exfat -n " + quoted);
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(Blkid(part, "TYPE"), "exfat");
        } else {
            const auto check = test::RunTool("fsck.fat -n " + quoted);
            EXPECT_EQ(check.exitCode, 0) << check.output;
            // blkid answers vfat for every FAT width, so this line does not tell FAT32 from FAT16.
            EXPECT_EQ(Blkid(part, "TYPE"), "vfat");
        }
        EXPECT_EQ(Blkid(part, "LABEL"), label);
    }

    static bool JudgesPresent() {
        // One missing tool is enough to skip; the two mkfs tools are asked for along with the ones
        // that judge.
        for (const char* tool : {"blkid", "fsck.fat", "fsck.exfat", "ntfsfix", "mkfs.exfat", "mkntfs"}) {
            if (!test::ToolPresent(tool)) return false;
        }
        return true;
    }

    test::TempFolder folder_;
    std::int32_t saved_ = 0;
};

// One way through FormatVolume. The label is also the text expected back from the volume, so the
// FAT32 row spells it in the upper case FAT labels are kept in.
struct RouteCase {
    const char* name;
    int formatTypeIndex;
    bool formatCom;  // false: the format library
    const char* label;
};

// Googletest finds this by name and prints the row's name instead of its raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class FormatRouteOnBench : public FormatOnBench, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(FormatRouteOnBench, CheckToolsAcceptTheVolume) {
    if (!JudgesPresent()) GTEST_SKIP() << "format and check tools missing";
    const auto& c = GetParam();
    auto& bridge = AddDisk();
    // Decides the route for NTFS and exFAT: with format.com present a batch file is run, without
    // it the format library is used.
    bench().Tools().SetFormatToolPresent(c.formatCom);
    const char letter = PartitionMbr(bridge);
    ASSERT_NE(letter, 0);
    const std::string root = std::string(1, letter) + ":\\";

    ASSERT_EQ(FormatVolume(root, 1, c.label, c.formatTypeIndex, 0), kFormatOk);
    // One batch is expected for ntfsBatch, exfatBatch and exfatNoLabel. The two FAT32 rows expect
    // none although the tool is present, because FAT32 does not go through format.com.
    EXPECT_EQ(bench().Tools().Batches().size(), c.formatCom && c.formatTypeIndex != kFormatFat32 ? 1u : 0u);
    ExpectJudged(Extract(bridge, 1), *FileSystemName(c.formatTypeIndex), c.label);

    // The second view of the result: the volume as the platform reports it under its letter, next
    // to the raw bytes judged above.
    const auto info = platform::GetVolumes().QueryVolumeInformation(root);
    EXPECT_EQ(info.lastError, 0u);
    EXPECT_EQ(info.fileSystemName, *FileSystemName(c.formatTypeIndex));
}

INSTANTIATE_TEST_SUITE_P(Routes, FormatRouteOnBench,
                         ::testing::Values(RouteCase{"ntfsBatch", kFormatNtfs, true, "USB Disk"},
                                           RouteCase{"exfatBatch", kFormatExfat, true, "USB Disk"},
                                           RouteCase{"ntfsLibrary", kFormatNtfs, false, "DATA"},
                                           RouteCase{"exfatLibrary", kFormatExfat, false, "DATA"},
                                           RouteCase{"fat32Writer", kFormatFat32, true, "USB DISK"},
                                           RouteCase{"fat32NoLabel", kFormatFat32, true, ""},
                                           RouteCase{"exfatNoLabel", kFormatExfat, true, ""}),
                         [](const ::testing::TestParamInfo<RouteCase>& param) { return std::string(param.param.name); });

TEST_F(FormatOnBench, QuickFormatFallbackFormatsTheGptDataPartition) {
    if (!JudgesPresent()) GTEST_SKIP() << "format and check tools missing";
    auto& bridge = AddDisk();
    bench().Tools().SetDiskpartPresent(true);
    ASSERT_EQ(CreateGptPartition(bridge.InterfacePath()), 1);
    // The last argument selects the GPT layout, where the data partition is number 2; the script
    // and the extracted image are both checked for that number.
    ASSERT_EQ(DiskpartQuickFormat(bridge.InterfacePath(), "exFAT", "USB Disk", 0, true), 1);
    const auto scripts = bench().Tools().DiskpartScripts();
    // Calling back() on an empty list is undefined, so the test has to stop here if no script was
    // run.
    ASSERT_FALSE(scripts.empty());
    EXPECT_NE(scripts.back().find("select partition 2"), std::string::npos);
    ExpectJudged(Extract(bridge, 2), "exFAT", "USB Disk");
}

TEST_F(FormatOnBench, SpeedTestAndFreeSpaceOnTheNewVolume) {
    if (!JudgesPresent()) GTEST_SKIP() << "format and check tools missing";
    auto& bridge = AddDisk();
    bench().Tools().SetFormatToolPresent(true);
    const char letter = PartitionMbr(bridge);
    ASSERT_EQ(FormatVolume(std::string(1, letter) + ":\\", 1, "USB Disk", kFormatExfat, 0), kFormatOk);

    float read = 0;
    float write = 0;
    ASSERT_EQ(MeasuredRWTest(letter, read, write, 64), 1);
    EXPECT_GT(read, 0.0f);
    EXPECT_GT(write, 0.0f);
    // Infinity would pass the two comparisons above, so a division by a zero time is caught here.
    EXPECT_TRUE(std::isfinite(read) && std::isfinite(write));
    // The bench charges transfers by its model: a second pass measures the same.
    float again = 0;
    float againWrite = 0;
    ASSERT_EQ(RWTest(letter, again, againWrite, 64), 1);
    EXPECT_EQ(again, read);
    EXPECT_EQ(againWrite, write);
    EXPECT_FALSE(platform::GetVolumeFiles().Exists(RWTestFilePath(letter)));

    const std::uint64_t free = GetFreeSpace(bridge.InterfacePath());
    ASSERT_GT(free, 0u);
    // Made signed because the wanted size passed below is signed.
    const auto target = static_cast<std::int64_t>(free);
    // The tolerance includes its own limit: asking for 1000 more than is free passes, 1001 more
    // does not.
    EXPECT_EQ(CheckFreeSpace(bridge.InterfacePath(), target + 1000, 1000, true), 1);
    EXPECT_EQ(CheckFreeSpace(bridge.InterfacePath(), target + 1001, 1000, true), 0);
}

}  // namespace
}  // namespace kmp
