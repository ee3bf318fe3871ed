// The bench's disk-layout and volume requests refuse what the system refuses: entries off
// sector boundaries, past the disk's end or overlapping, the older form on a GPT disk, a layout
// with more entries than the buffer holds, transfers that are not whole sectors inside the disk;
// a volume lock is one handle's until it goes.
#include <gtest/gtest.h>

#include "platform/services.h"
#include "sim/bench_transport.h"
#include "sim/diskpart_standin.h"
#include "support/bench_fixture.h"

namespace kmp::sim {
namespace {

// The fixture supplies one entry builder, so each test spells out only the start, length and type
// that matter to it.
class DiskRequestsTest : public test::BenchFixture {
protected:
    // Start and length are in bytes, not sectors, so callers multiply by 512. The partition type
    // is written to the MBR part in every case; a GPT caller must set the style and the GPT type
    // itself afterwards.
    platform::PartitionInformation Entry(std::int64_t start, std::int64_t length, std::uint8_t type = 0x07) {
        platform::PartitionInformation e;
        e.startingOffset = start;
        e.partitionLength = length;
        e.rewritePartition = true;
        e.mbr.partitionType = type;
        return e;
    }
};

// A default CreateDisk comes first, then each layout is sent as one request, so a single bad entry
// makes the whole call fail.
TEST_F(DiskRequestsTest, MbrLayoutOutsideTheDiskOrOverlappingIsRefusedWhole) {
    SimBridge& bridge = AddDiskBridge("REQ1", 131072);  // 64 MiB
    auto handle = platform::GetTransport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(handle->CreateDisk({}).ok);
    constexpr std::int64_t kDisk = 131072ll * 512;
    struct Case {
        const char* name;
        std::vector<platform::PartitionInformation> entries;
        bool ok;
    };
    // With kDisk at 67108864, the accepted entry starts at 32256 and ends exactly on kDisk.
    // PastTheEnd starts 1 MiB in with the length of the whole disk, so it runs over by 1 MiB. In
    // Overlapping the first entry covers 1 MiB to 2 MiB and the second starts at 1.5 MiB.
    // FiveSlots holds entries of type 0 and zero length, so nothing in it overlaps or passes the
    // end.
    const Case cases[] = {
        {"WholeDiskFrom63", {Entry(63 * 512, kDisk - 63 * 512)}, true},
        {"OffASectorBoundary", {Entry(63 * 512 + 1, 4096)}, false},
        {"PastTheEnd", {Entry(2048 * 512, kDisk)}, false},
        {"AtSectorZero", {Entry(0, 4096)}, false},
        {"Overlapping", {Entry(2048 * 512, 1 << 20), Entry(2048 * 512 + (1 << 19), 1 << 20)}, false},
        {"FiveSlots", std::vector<platform::PartitionInformation>(5, Entry(0, 0, 0)), false},
    };
    // The cases share one disk and one handle, so the refused layouts are sent after an accepted
    // one is already in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DriveLayout layout;
        layout.entries = c.entries;
        EXPECT_EQ(handle->SetDriveLayout(platform::LayoutForm::Extended, layout).ok, c.ok);
    }
}

// Sets six GPT entries once, then reads them back three ways: with too little room, with enough,
// and through the older form.
TEST_F(DiskRequestsTest, LayoutFormsAndBufferRoomOnGpt) {
    SimBridge& bridge = AddDiskBridge("REQ2", 131072);
    auto handle = platform::GetTransport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
    ASSERT_TRUE(handle);
    platform::CreateDiskRequest gpt;
    gpt.style = platform::PartitionStyle::Gpt;
    ASSERT_TRUE(handle->CreateDisk(gpt).ok);
    platform::DriveLayout layout;
    layout.style = platform::PartitionStyle::Gpt;
    // Each entry is 4096 sectors long and starts where the one before it ends. The last runs from
    // sector 22528 to 26624, well inside the 131072 sectors, so neither overlap nor range can
    // refuse this layout.
    for (int i = 0; i < 6; ++i) {
        platform::PartitionInformation e = Entry((2048 + i * 4096) * 512ll, 4096 * 512ll, 0);
        e.style = platform::PartitionStyle::Gpt;
        e.gpt.partitionType = platform::kGptBasicDataType;
        layout.entries.push_back(e);
    }
    ASSERT_TRUE(handle->SetDriveLayout(platform::LayoutForm::Extended, layout).ok);
    // Too little room fails the whole read; it does not return the first five entries.
    EXPECT_FALSE(handle->GetDriveLayout(platform::LayoutForm::Extended, platform::kLayoutBufferEntries))
        << "six entries do not fit a buffer with room for five";
    const auto all = handle->GetDriveLayout(platform::LayoutForm::Extended, 128);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->style, platform::PartitionStyle::Gpt);
    EXPECT_EQ(all->entries.size(), 6u);
    // Room for 128 entries is plenty for six, so the refusal can come only from the form asked
    // for.
    EXPECT_FALSE(handle->GetDriveLayout(platform::LayoutForm::Legacy, 128)) << "the older form knows MBR only";
}

TEST_F(DiskRequestsTest, VolumeLockBelongsToOneHandleUntilItCloses) {
    // The test looks for the letter straight after the script and never advances the clock, so the
    // letter must appear without delay.
    bench().Disks().SetLetterDelayMs(0);
    SimBridge& bridge = AddDiskBridge("REQ3", 131072);
    // The script works on disk 1, the disk of the bridge just added, and leaves the partition that
    // the rest of the test opens as D.
    ASSERT_EQ(RunDiskpartText(bench(), "select disk 1\r\ncreate partition primary\r\n"), 0u);
    ASSERT_TRUE(platform::DriveInMask(platform::GetVolumes().LogicalDrives(), 'D'));
    auto first = platform::GetTransport().Open(platform::VolumePath('D'), platform::Access::ReadWrite);
    auto second = platform::GetTransport().Open(platform::VolumePath('D'), platform::Access::ReadWrite);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->LockVolume().ok);
    EXPECT_EQ(second->LockVolume().lastError, platform::kErrorAccessDenied);
    // Unlocking is refused to a handle that does not hold the lock, so the second handle cannot
    // free what the first one took.
    EXPECT_FALSE(second->UnlockVolume().ok);
    // The first handle goes away without an UnlockVolume call; closing it must be enough to
    // release the lock.
    first.reset();
    EXPECT_TRUE(second->LockVolume().ok);
    EXPECT_TRUE(second->UnlockVolume().ok);

    // Volume offsets count from the partition's first byte; the partition's end is its end.
    const auto info = second->GetPartitionInfo();
    ASSERT_TRUE(info);
    // Both fields describe the same start, one in bytes (1048576) and one in sectors (2048).
    EXPECT_EQ(info->startingOffset, 2048 * 512);
    EXPECT_EQ(info->mbr.hiddenSectors, 2048u);
    std::vector<std::uint8_t> sector(512, 0x3C);
    // Offset 0 of the volume must land in sector 2048 of the disk. The check reads through the
    // bridge's drive and not through a handle, so a wrong translation cannot cancel itself out.
    EXPECT_TRUE(second->WriteAt(0, sector).ok);
    std::vector<std::uint8_t> raw(512);
    ASSERT_TRUE(bridge.Master()->ReadSectors(2048, raw));
    EXPECT_EQ(raw, sector);
    // The partition length is the first offset after the volume. The transfer is one aligned
    // sector and the disk goes on behind it, so the partition's end is what refuses it.
    EXPECT_FALSE(second->WriteAt(static_cast<std::uint64_t>(info->partitionLength), sector).ok);
    EXPECT_FALSE(second->WriteAt(100, sector).ok) << "unbuffered writes keep to sector boundaries";
}

TEST_F(DiskRequestsTest, UnbufferedTransfersAreWholeSectorsInsideTheDisk) {
    SimBridge& bridge = AddDiskBridge("REQ4", 2048);  // 1 MiB
    auto handle = platform::GetTransport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
    ASSERT_TRUE(handle);
    constexpr std::uint64_t kDisk = 2048ull * 512;
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::size_t bytes;
        bool ok;
    };
    // kDisk is 1048576 bytes. LastTwoSectors starts at 1047552 and ends exactly there, so it
    // passes. PastTheEnd starts at 1048064 and ends 512 bytes too far; its first sector is valid,
    // yet the whole transfer is refused. OffASector has a good length and PartOfASector a good
    // offset, so each breaks one rule alone.
    const Case cases[] = {
        {"FirstSector", 0, 512, true},
        {"LastTwoSectors", kDisk - 1024, 1024, true},
        {"OffASector", 100, 512, false},
        {"PartOfASector", 0, 100, false},
        {"PastTheEnd", kDisk - 512, 1024, false},
        {"BeyondTheEnd", kDisk, 512, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data(c.bytes, 0x5A);
        const platform::IoResult written = handle->WriteAt(c.offset, data);
        EXPECT_EQ(written.ok, c.ok);
        const platform::IoResult read = handle->ReadAt(c.offset, data);
        EXPECT_EQ(read.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(read.transferred, c.bytes);
        } else {
            // Misaligned and out-of-range transfers give the same error, in both directions.
            EXPECT_EQ(written.lastError, kErrorInvalidParameter);
            EXPECT_EQ(read.lastError, kErrorInvalidParameter);
        }
    }
}

}  // namespace
}  // namespace kmp::sim
