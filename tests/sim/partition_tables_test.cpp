// The bench's GPT reader treats the disk as outside input: entries that overlap, a header whose
// checksum fails; and diskpart's "clean", which must leave no table at either end of the disk.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/ata_drive.h"
#include "sim/diskpart_standin.h"
#include "sim/partition_tables.h"
#include "support/bench_fixture.h"
#include "support/host_skips.h"
#include "tests/disk/disk_judges.h"

namespace kmp::sim {
namespace {

constexpr std::uint64_t kSectors = 131072;  // 64 MiB of 512-byte sectors

class PartitionTablesTest : public test::BenchFixture {
protected:
    PartitionTablesTest() : bridge_(AddDiskBridge("TABLES", kSectors)) {}
    AtaDrive& Disk() { return *bridge_.Master(); }

    GptEntry Entry(std::uint32_t slot, std::uint64_t first, std::uint64_t last) {
        GptEntry e;
        e.slot = slot;
        e.type = platform::kGptBasicDataType;
        e.id = RandomGuid();
        e.firstLba = first;
        e.lastLba = last;
        e.name = "Basic data partition";
        return e;
    }
    std::string Sgdisk(const char* args) { return test::RunJudge("sgdisk", args, Disk().ImageFile()).output; }

    SimBridge& bridge_;
};

struct OverlapCase {
    const char* name;
    std::uint64_t secondFirst;
    std::uint64_t secondLast;
    bool secondFound;
};

void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class GptOverlap : public PartitionTablesTest, public ::testing::WithParamInterface<OverlapCase> {};

// The first entry spans sectors 2048-10239; a second one that shares a sector with it is no
// partition (as with overlapping MBR slots), one that only touches it is.
TEST_P(GptOverlap, AnEntryOverlappingAnEarlierOneIsNoPartition) {
    const auto& c = GetParam();
    GptTable gpt = EmptyGpt(kSectors, 512, RandomGuid());
    gpt.entries = {Entry(0, 2048, 10239), Entry(1, c.secondFirst, c.secondLast)};
    ASSERT_TRUE(WriteGpt(Disk(), gpt));
    ASSERT_TRUE(ReadGpt(Disk()));

    const DiskTable table = ReadDiskTable(Disk());
    ASSERT_EQ(table.style, platform::PartitionStyle::Gpt);
    ASSERT_EQ(table.partitions.size(), c.secondFound ? 2u : 1u);
    EXPECT_EQ(table.partitions[0].number, 1u);
    EXPECT_EQ(table.partitions[0].offset, 2048u * 512);
    if (c.secondFound) {
        EXPECT_EQ(table.partitions[1].offset, c.secondFirst * 512);
    }

    // The judge agrees on which tables are sound, where it is installed.
    if (!test::LinuxToolPresent("sgdisk")) return;
    const std::string verify = Sgdisk("-v");
    EXPECT_EQ(verify.find("No problems found") != std::string::npos, c.secondFound) << verify;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, GptOverlap,
    ::testing::Values(OverlapCase{"inside", 4096, 8191, false}, OverlapCase{"sharesTheLastSector", 10239, 20479, false},
                      OverlapCase{"sharesTheFirstSector", 1024, 2048, false},
                      OverlapCase{"covers", 1024, 20479, false}, OverlapCase{"touches", 10240, 20479, true}),
    [](const ::testing::TestParamInfo<OverlapCase>& param) { return std::string(param.param.name); });

TEST_F(PartitionTablesTest, AHeaderWhoseChecksumFailsIsNoGpt) {
    GptTable gpt = EmptyGpt(kSectors, 512, RandomGuid());
    gpt.entries = {Entry(0, 2048, 10239)};
    ASSERT_TRUE(WriteGpt(Disk(), gpt));
    ASSERT_EQ(ReadDiskTable(Disk()).partitions.size(), 1u);

    // One byte of the disk GUID: nothing but the checksum covers it.
    std::vector<std::uint8_t> header(512);
    ASSERT_TRUE(Disk().ReadSectors(1, header));
    header[60] ^= 0x01;
    ASSERT_TRUE(Disk().WriteSectors(1, header));
    EXPECT_FALSE(ReadGpt(Disk()));
    const DiskTable table = ReadDiskTable(Disk());
    EXPECT_TRUE(table.partitions.empty());
    EXPECT_FALSE(table.gpt);
}

// Clean zeroes the first and the last MiB: the MBR, the primary GPT and the backup GPT at the
// end all go, and nothing between them is touched.
TEST_F(PartitionTablesTest, CleanLeavesNoTableAtEitherEndOfTheDisk) {
    ASSERT_EQ(RunDiskpartText(bench(), "select disk 1\r\nconvert gpt\r\ncreate partition primary\r\n"), 0u);
    ASSERT_TRUE(ReadGpt(Disk()));
    constexpr std::uint64_t kMiBSectors = 2048;
    std::vector<std::uint8_t> pattern(512, 0xA5);
    for (const std::uint64_t lba : {std::uint64_t{1000}, kSectors - kMiBSectors, kSectors / 2}) {
        ASSERT_TRUE(Disk().WriteSectors(lba, pattern));
    }

    ASSERT_EQ(RunDiskpartText(bench(), "select disk 1\r\nclean\r\n"), 0u);
    const auto zeroAt = [&](std::uint64_t first, std::uint64_t count) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count * 512), 0xFF);
        EXPECT_TRUE(Disk().ReadSectors(first, bytes));
        return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(zeroAt(0, kMiBSectors));
    EXPECT_TRUE(zeroAt(kSectors - kMiBSectors, kMiBSectors)) << "the backup GPT and everything in the last MiB";
    EXPECT_FALSE(zeroAt(kSectors / 2, 1)) << "the middle of the disk stays";
    EXPECT_EQ(ReadDiskTable(Disk()).style, platform::PartitionStyle::Raw);
    // No backup table is left for a repair tool to bring the old layout back from.
    const std::string verify = Sgdisk("-v");
    EXPECT_EQ(verify.find("backup"), std::string::npos) << verify;
}

}  // namespace
}  // namespace kmp::sim
