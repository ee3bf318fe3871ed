// One MBR partition from sector 63 over the disk, in both layouts, judged by sfdisk on the
// bench disk's image; the volume the system then finds; the refusals that write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/disk_queries.h"
#include "disk/mbr_boot_code.h"
#include "disk/partition.h"
#include "sim/partition_tables.h"
#include "support/bench_fixture.h"
#include "tests/disk/disk_judges.h"
#include "support/host_skips.h"

namespace kmp {
namespace {

// The rows are pure arithmetic on a geometry, with no disk behind them. The disk's sectors are
// cylinders x tracks x sectors per track, and the partition is what remains from sector 63 on:
// 30401 x 255 x 63 = 488,392,065 sectors, times 512 is 250,056,737,280 bytes, less 63 x 512 =
// 32,256.
TEST(MbrPartitionPlan, GeometryGivesTheDiskAndAPartitionFromSector63) {
    struct Case {
        const char* name;
        platform::DiskGeometry geometry;
        bool planned;
        std::uint64_t diskBytes;
        std::uint64_t start;
        std::uint64_t length;
    };
    // LastThatFits has 2 x 2,147,483,679 = 4,294,967,358 sectors, which less 63 is exactly
    // 4,294,967,295. OneSectorMore has 163 x 26,349,493 = 4,294,967,359 and is refused. A disk of
    // exactly 63 sectors is refused because nothing would be left for the partition, and a product
    // too large for 64 bits has to be refused, not wrapped into a smaller disk.
    const Case cases[] = {
        {"Example", {30401, 12, 255, 63, 512}, true, 250'056'737'280ull, 32'256, 250'056'705'024ull},
        {"FourKSectors", {1000, 12, 255, 63, 4096}, true, 65'802'240'000ull, 258'048, 65'802'240'000ull - 258'048},
        // 0xFFFFFFFF sectors after sector 63 still fit the 32-bit fields; one more does not.
        {"LastThatFits", {2, 12, 1, 2147483679u, 512}, true, 4294967358ull * 512, 32'256, 4294967295ull * 512},
        {"OneSectorMore", {163, 12, 1, 26349493u, 512}, false, 0, 0, 0},
        {"PastTwoTiB", {267350, 12, 255, 63, 512}, false, 0, 0, 0},
        {"NoSectors", {0, 12, 255, 63, 512}, false, 0, 0, 0},
        {"NegativeCylinders", {-1, 12, 255, 63, 512}, false, 0, 0, 0},
        {"ZeroSectorSize", {30401, 12, 255, 63, 0}, false, 0, 0, 0},
        {"NotLargerThan63Sectors", {1, 12, 1, 63, 512}, false, 0, 0, 0},
        {"ProductOverflows", {INT64_MAX, 12, 255, 63, 4096}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = PlanMbrPartition(c.geometry);
        ASSERT_EQ(plan.has_value(), c.planned);
        if (!plan) continue;
        EXPECT_EQ(plan->diskBytes, c.diskBytes);
        EXPECT_EQ(plan->startingOffset, c.start);
        EXPECT_EQ(plan->length, c.length);
    }
}

// Tests set up and inspect the drive through its Master directly, past the handles and requests
// that the partition code uses, so a check does not depend on the code it checks.
class MbrPartitionTest : public test::BenchFixture {
protected:
    sim::SimBridge& AddDisk(std::uint64_t sectors, std::uint32_t sectorSize = 512) {
        sim::BridgeConfig config;
        config.usb.serial = "MBR" + std::to_string(bench().BridgeCount());
        sim::AtaDriveConfig disk;
        disk.sectors = sectors;
        disk.logicalSectorSize = sectorSize;
        config.master = disk;
        return bench().AddBridge(std::move(config));
    }
    std::vector<std::uint8_t> Sector(sim::SimBridge& bridge, std::uint64_t lba) {
        std::vector<std::uint8_t> bytes(bridge.Master()->Config().logicalSectorSize);
        EXPECT_TRUE(bridge.Master()->ReadSectors(lba, bytes));
        return bytes;
    }
    void Fill(sim::SimBridge& bridge, std::uint64_t lba, std::uint8_t value) {
        std::vector<std::uint8_t> bytes(bridge.Master()->Config().logicalSectorSize, value);
        // ASSERT_TRUE in a helper returns from the helper only; a failed write marks the test as
        // failed, but the test body runs on.
        ASSERT_TRUE(bridge.Master()->WriteSectors(lba, bytes));
    }
    // sfdisk's dump of the table: "label: dos", "label-id: 0x...", one line per partition (its
    // numbers are the table's sector fields, whatever the sector size).
    std::string Sfdisk(sim::SimBridge& bridge) {
        return test::RunJudge("sfdisk", "--dump", bridge.Master()->ImageFile()).output;
    }
    // Counts the places where sfdisk prints a partition's start; the search resumes one character
    // past the last hit so that it moves on. An empty dump gives 0.
    static int PartitionLines(const std::string& dump) {
        int lines = 0;
        for (std::size_t at = dump.find(" : start="); at != std::string::npos; at = dump.find(" : start=", at + 1)) ++lines;
        return lines;
    }
};

TEST_F(MbrPartitionTest, CurrentLayoutIsOnePartitionOfType7FromSector63) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sfdisk");
    sim::SimBridge& bridge = AddDisk(131072);
    Fill(bridge, 63, 0xEB);  // an old boot sector where the partition starts
    ASSERT_EQ(CreateMbrPartition(bridge.InterfacePath()), 1);

    // 64 MiB on 255 x 63 geometry: 8 whole cylinders (128,520 sectors), as the geometry reports it.
    const std::string dump = Sfdisk(bridge);
    EXPECT_NE(dump.find("label: dos"), std::string::npos) << dump;
    EXPECT_NE(dump.find("label-id: 0x00000000"), std::string::npos) << dump;
    // sfdisk pads its numbers, so the blanks are part of the searched text. The size is 128,520 -
    // 63 = 128,457 sectors; the 2,552 sectors past the last whole cylinder stay outside the
    // partition.
    EXPECT_NE(dump.find("start=          63, size=      128457, type=7"), std::string::npos) << dump;
    EXPECT_EQ(PartitionLines(dump), 1) << dump;
    // The 0xEB bytes must be gone, since the system could otherwise take leftovers of an old boot
    // sector for a file system in the new partition.
    const auto first = Sector(bridge, 63);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(MbrPartitionTest, OlderLayoutCarriesItsBootRecordAndSignature) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sfdisk");
    sim::SimBridge& bridge = AddDisk(131072);
    ASSERT_EQ(CreateMbrPartitionOld(bridge.InterfacePath()), 1);
    const std::string dump = Sfdisk(bridge);
    EXPECT_NE(dump.find("label-id: 0xb1732e49"), std::string::npos) << dump;
    EXPECT_NE(dump.find("start=          63, size=      128457, type=7"), std::string::npos) << dump;
    EXPECT_EQ(PartitionLines(dump), 1) << dump;

    const auto sector0 = Sector(bridge, 0);
    // The first 440 bytes of an MBR are boot code; the disk signature and the partition table
    // follow in the same sector, so comparing past that point would also cover what the later
    // table write put there.
    const std::string text(sector0.begin(), sector0.begin() + 440);
    for (const char* message : {"Invalid partition table", "Error loading operating system", "Missing operating system"}) {
        EXPECT_NE(text.find(message), std::string::npos) << message;
    }
    const auto record = OldMasterBootRecord();
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + 440, sector0.begin())) << "the table write keeps the boot code";
}

TEST_F(MbrPartitionTest, FourKSectorDiskGetsWholeSectorWritesInBothLayouts) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sfdisk");
    for (int old = 0; old < 2; ++old) {
        SCOPED_TRACE(old ? "older" : "current");
        sim::SimBridge& bridge = AddDisk(65536, 4096);  // 256 MiB
        Fill(bridge, 63, 0xEB);
        ASSERT_EQ(old ? CreateMbrPartitionOld(bridge.InterfacePath()) : CreateMbrPartition(bridge.InterfacePath()), 1);
        // 256 MiB of 4 KiB sectors: 4 cylinders of 255 x 63 sectors, less the first 63.
        const std::string dump = Sfdisk(bridge);
        EXPECT_NE(dump.find("start=          63, size=       64197, type=7"), std::string::npos) << dump;
        // Clearing of the partition's first sector is checked for the current layout only; here it
        // must cover all 4096 bytes, not just the first 512.
        if (!old) {
            const auto first = Sector(bridge, 63);
            EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
}

TEST_F(MbrPartitionTest, HostileTableBeforehandLeavesExactlyOnePartition) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sfdisk");
    sim::SimBridge& bridge = AddDisk(131072);
    // Overlapping slots, one past the end of the disk, one active flag of 7Fh.
    std::vector<std::uint8_t> sector0(512, 0);
    // Slot fields are active flag, type, first sector and sector count. Slot 0 covers 2048 to
    // 102,047 and slot 1 covers 4096 to 104,095, so they overlap, and slot 2 runs far past the
    // disk's 131,072 sectors.
    sim::MbrTable hostile;
    hostile.signature = 0xDEADBEEF;
    hostile.slots[0] = {0x80, 0x0C, 2048, 100000};
    hostile.slots[1] = {0x7F, 0x07, 4096, 100000};
    hostile.slots[2] = {0x00, 0x83, 100000, 0xFFFFFFF0u};
    hostile.slots[3] = {0x00, 0xEE, 1, 0xFFFFFFFFu};
    sim::EncodeMbr(sector0, hostile, 255, 63);
    ASSERT_TRUE(bridge.Master()->WriteSectors(0, sector0));

    ASSERT_EQ(CreateMbrPartition(bridge.InterfacePath()), 1);
    const std::string dump = Sfdisk(bridge);
    EXPECT_NE(dump.find("start=          63, size=      128457, type=7"), std::string::npos) << dump;
    EXPECT_EQ(PartitionLines(dump), 1) << dump;
}

TEST_F(MbrPartitionTest, VolumeGetsItsLetterOnlyAfterTheDelay) {
    sim::SimBridge& bridge = AddDisk(131072);
    bench().Disks().SetLetterDelayMs(3000);
    ASSERT_EQ(CreateMbrPartition(bridge.InterfacePath()), 1);
    char letter = '?';
    EXPECT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 0);
    // With 2,999 of the 3,000 ms gone there is still no letter. One more millisecond reaches the
    // delay exactly, and that is enough.
    bench().Clock().AdvanceUs(2'999'000);
    EXPECT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 0);
    bench().Clock().AdvanceUs(1000);
    ASSERT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 1);
    EXPECT_EQ(letter, 'D');
    // No file system yet: the volume answers as one the system does not recognise.
    EXPECT_EQ(platform::GetVolumes().QueryVolumeInformation("D:\\").lastError, sim::kErrorUnrecognizedVolume);
}

TEST_F(MbrPartitionTest, DiskPastTwoTiBIsRefusedBeforeAnythingIsWritten) {
    sim::SimBridge& bridge = AddDisk(5ull * 1024 * 1024 * 1024);  // 2.5 TiB, sparse
    // The disk has 5,368,709,120 sectors, more than a 32-bit field can count. The older layout
    // writes a boot record to sector 0 before its table, so this pattern also shows that the size
    // check comes ahead of that write.
    Fill(bridge, 0, 0xAB);
    EXPECT_EQ(CreateMbrPartition(bridge.InterfacePath()), 0);
    EXPECT_EQ(CreateMbrPartitionOld(bridge.InterfacePath()), 0);
    const auto sector0 = Sector(bridge, 0);
    EXPECT_TRUE(std::all_of(sector0.begin(), sector0.end(), [](std::uint8_t b) { return b == 0xAB; }));
}

TEST_F(MbrPartitionTest, EmptyDiskOrGeometryAtOddsWithTheCapacityWritesNothing) {
    sim::SimBridge& empty = AddDisk(0);
    EXPECT_EQ(CreateMbrPartition(empty.InterfacePath()), 0);
    EXPECT_EQ(CreateMbrPartitionOld(empty.InterfacePath()), 0);

    sim::SimBridge& bridge = AddDisk(131072);
    Fill(bridge, 0, 0xAB);
    Fill(bridge, 63, 0xCD);
    // Twice the disk's cylinders: the partition would end past the image.
    bench().Disks().SetGeometry(bridge, platform::DiskGeometry{16, 12, 255, 63, 512});
    // 16 cylinders are 257,040 sectors, a valid plan by itself, so the refusal has to come from
    // comparing it with the 131,072 sectors the disk really has.
    EXPECT_EQ(CreateMbrPartition(bridge.InterfacePath()), 0);
    EXPECT_EQ(CreateMbrPartitionOld(bridge.InterfacePath()), 0);
    // Sector 0 would take the table and sector 63 the clearing write, so both patterns must
    // survive.
    for (const auto& [lba, value] : {std::pair<std::uint64_t, std::uint8_t>{0, 0xAB}, {63, 0xCD}}) {
        const auto sector = Sector(bridge, lba);
        EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [&](std::uint8_t b) { return b == value; })) << lba;
    }
}

TEST_F(MbrPartitionTest, FailedRequestsGiveZero) {
    struct Case {
        const char* name;
        sim::DiskRequest request;
        bool current;  // which layout
    };
    // A failing write is listed only for the older layout, where it loses the boot record; in the
    // current layout the write merely clears the partition's start, and its failure does not
    // count. CreateDisk is listed only for the current layout.
    const Case cases[] = {
        {"GeometryCurrent", sim::DiskRequest::Geometry, true},
        {"CreateDisk", sim::DiskRequest::CreateDisk, true},
        {"GetLayoutCurrent", sim::DiskRequest::GetLayout, true},
        {"SetLayoutCurrent", sim::DiskRequest::SetLayout, true},
        {"UpdateProperties", sim::DiskRequest::UpdateProperties, true},
        {"GeometryOlder", sim::DiskRequest::Geometry, false},
        {"BootRecordWrite", sim::DiskRequest::Write, false},
        {"GetLayoutOlder", sim::DiskRequest::GetLayout, false},
        {"SetLayoutOlder", sim::DiskRequest::SetLayout, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new disk for each row, so that a failure set for one row cannot carry over to the
        // next.
        sim::SimBridge& bridge = AddDisk(131072);
        bench().Disks().FailRequest(bridge, c.request);
        EXPECT_EQ(c.current ? CreateMbrPartition(bridge.InterfacePath()) : CreateMbrPartitionOld(bridge.InterfacePath()), 0);
    }
    EXPECT_EQ(CreateMbrPartition(R"(\\?\usbstor#no_such_disk)"), 0);
}

TEST_F(MbrPartitionTest, ClearingWriteIsTriedFiveTimesThreeHundredMsApartAndNeverDecides) {
    // With 4 failures the fifth write goes through; with -1 the writes keep failing. Both rows
    // must still return 1 after the same 1,200 ms, with no pause after the last write.
    for (const int failures : {4, -1}) {
        SCOPED_TRACE(failures);
        sim::SimBridge& bridge = AddDisk(131072);
        bench().Disks().FailRequest(bridge, sim::DiskRequest::Write, failures);
        const std::uint64_t before = bench().Clock().NowMs();
        EXPECT_EQ(CreateMbrPartition(bridge.InterfacePath()), 1);
        EXPECT_EQ(bench().Clock().NowMs() - before, 4u * 300u) << "four pauses between five writes";
    }
}

TEST_F(MbrPartitionTest, HandPlacedVolumeOfTheBridgeGivesWayToTheFoundOne) {
    sim::SimBridge& bridge = AddDisk(131072);
    sim::SimBridge& other = AddDisk(131072);
    sim::SimVolume placed;
    placed.letter = 'E';
    placed.bridge = &bridge;
    placed.label = "PLACED";
    bench().Volumes().AddVolume(placed);
    // The same record is reused, so F has the label PLACED too; only its letter and bridge differ.
    placed.letter = 'F';
    placed.bridge = &other;
    bench().Volumes().AddVolume(placed);
    // With no delay the new letter can be read without moving the clock.
    bench().Disks().SetLetterDelayMs(0);

    ASSERT_EQ(CreateMbrPartition(bridge.InterfacePath()), 1);
    char letter = '?';
    ASSERT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 1);
    EXPECT_EQ(letter, 'D') << "the first free letter; E was the placed volume's and went with it";
    EXPECT_FALSE(bench().Volumes().Volume('E'));
    ASSERT_TRUE(bench().Volumes().Volume('F')) << "another bridge's placed volume stays";
    EXPECT_EQ(bench().Volumes().Volume('F')->label, "PLACED");
}

}  // namespace
}  // namespace kmp
