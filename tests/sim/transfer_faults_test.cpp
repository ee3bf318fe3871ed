// Faults of the disk stack and of volume files: a request that fails, moves fewer bytes than
// asked, takes longer than the system's limit, or carries other bytes than were written; each
// hits as many requests as it is set for and only its own bridge.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/services.h"
#include "platform/volume_files.h"
#include "platform/volumes.h"
#include "sim/bench_transport.h"
#include "sim/diskpart_standin.h"
#include "sim/sim_volume_files.h"
#include "support/bench_fixture.h"
#include "support/host_skips.h"

namespace kmp::sim {
namespace {

using K = TransferFaultKind;

// Runs one table of faults against raw disk reads, raw disk writes and files on a volume. A test
// puts known bytes in place, sets the fault for one bridge and one kind of request, sends that
// request through the platform interface, and compares the result, the bench clock and the bytes
// with the table's row. A further request then shows that the fault is used up. Requests that move
// no data, such as layouts and disk creation, have a test of their own outside the table.
struct TransferCase {
    const char* name;
    TransferFault fault;
    bool ok;
    // In a row that fails, 0 means the error belonging to the kind of request, which the test
    // passes to ExpectMatches.
    std::uint32_t lastError;
    std::size_t transferred;
    std::uint64_t benchMs;  // bench time the faulted request took, beyond its service time
    bool sameBytes;         // what the faulted transfer carried equals what was written
};

// The transfers are 4096 bytes long. Short moves the first 1024 of them and still reports success,
// so only the count tells a caller that 3072 are lacking. WrongBytes reports full success with
// altered data, which nothing but a comparison can show. Slow spends its 70 seconds and then fails
// with nothing moved.
const TransferCase kCases[] = {
    {"Fails", {.kind = K::Fails, .times = 1}, false, 0, 0, 0, false},
    {"Short", {.kind = K::Short, .times = 1, .bytes = 1024}, true, 0, 1024, 0, true},
    {"Slow", {.kind = K::Slow, .times = 1, .serviceMs = 70'000}, false, kErrorSemTimeout, 0, 70'000, false},
    {"WrongBytes", {.kind = K::WrongBytes, .times = 1}, true, 0, 4096, 0, false},
};

class TransferFaultsTest : public test::BenchFixture {
protected:
    std::vector<std::uint8_t> Pattern() {
        std::vector<std::uint8_t> data(4096);
        // The values run 1, 14, 27 and so on, wrapping at 256, so neighbouring bytes differ and
        // the data can't pass for a zeroed disk.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 1);
        return data;
    }
    void ExpectMatches(const TransferCase& c, const platform::IoResult& r, std::uint32_t ownError) {
        EXPECT_EQ(r.ok, c.ok);
        // For a read, Fails expects the read fault passed in as ownError, Slow keeps its own
        // timeout code, and the two rows that succeed expect 0.
        EXPECT_EQ(r.lastError, c.lastError == 0 && !c.ok ? ownError : c.lastError);
        EXPECT_EQ(r.transferred, c.transferred);
    }
};

TEST_F(TransferFaultsTest, DiskReadsMeetEachFaultOnceThenReadTrue) {
    SimBridge& bridge = AddDiskBridge("TF1", 2048);
    SimBridge& other = AddDiskBridge("TF2", 2048);
    for (const TransferCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> written = Pattern();
        // Both disks get the pattern afresh for each row, before the fault is set, so that the
        // writes are not what meets it.
        for (SimBridge* b : {&bridge, &other}) {
            auto handle = platform::GetTransport().Open(b->InterfacePath(), platform::Access::ReadWrite);
            ASSERT_TRUE(handle && handle->WriteAt(0, written).ok);
        }
        bench().Disks().SetFault(bridge, DiskRequest::Read, c.fault);
        auto handle = platform::GetTransport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
        std::vector<std::uint8_t> back(written.size());
        // The clock is read right around the faulted request. It is the bench's time, so the
        // difference can be compared exactly: 70000 for Slow and 0 for the other rows.
        const std::uint64_t before = bench().Clock().NowMs();
        ExpectMatches(c, handle->ReadAt(0, back), platform::kErrorReadFault);
        EXPECT_EQ(bench().Clock().NowMs() - before, c.benchMs);
        // Only the bytes reported as moved are compared; what the rest of the buffer holds after a
        // short read is not checked.
        if (c.transferred != 0) {
            EXPECT_EQ(std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(c.transferred), written.begin()),
                      c.sameBytes);
        }
        // The other bridge never meets it, and this one only once.
        auto otherHandle = platform::GetTransport().Open(other.InterfacePath(), platform::Access::ReadWrite);
        std::vector<std::uint8_t> otherBack(written.size());
        EXPECT_TRUE(otherHandle->ReadAt(0, otherBack).ok);
        EXPECT_EQ(otherBack, written);
        // The handle that met the fault is used again, so a failed request must not spoil it for
        // the next one.
        const platform::IoResult again = handle->ReadAt(0, back);
        EXPECT_TRUE(again.ok);
        EXPECT_EQ(back, written);
    }
}

TEST_F(TransferFaultsTest, DiskWritesStoreOnlyWhatTheFaultLetThrough) {
    SimBridge& bridge = AddDiskBridge("TF3", 2048);
    for (const TransferCase& c : kCases) {
        SCOPED_TRACE(c.name);
        auto handle = platform::GetTransport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
        const std::vector<std::uint8_t> zero(4096, 0);
        // Zeroes clear what the previous row stored. Without them, bytes left from that row would
        // look like data this write had moved.
        ASSERT_TRUE(handle->WriteAt(0, zero).ok);
        bench().Disks().SetFault(bridge, DiskRequest::Write, c.fault);
        const std::vector<std::uint8_t> written = Pattern();
        ExpectMatches(c, handle->WriteAt(0, written), platform::kErrorWriteFault);
        std::vector<std::uint8_t> back(written.size());
        ASSERT_TRUE(handle->ReadAt(0, back).ok);
        const auto moved = static_cast<std::ptrdiff_t>(c.transferred);
        // With nothing moved the compared range is empty and std::equal returns true, though the
        // row says false; the second condition allows for that. For Short, the first 1024 bytes
        // must match and the 3072 after them must still be zero.
        EXPECT_EQ(std::equal(back.begin(), back.begin() + moved, written.begin()), c.sameBytes || moved == 0);
        EXPECT_TRUE(std::all_of(back.begin() + moved, back.end(), [](std::uint8_t b) { return b == 0; }))
            << "nothing past the bytes that moved";
    }
}

TEST_F(TransferFaultsTest, OtherDiskRequestsFailOrTimeOut) {
    SimBridge& bridge = AddDiskBridge("TF4", 2048);
    auto handle = platform::GetTransport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
    ASSERT_TRUE(handle->CreateDisk({}).ok);
    bench().Disks().SetFault(bridge, DiskRequest::SetLayout, TransferFault{.kind = K::Short, .times = 1});
    EXPECT_FALSE(handle->SetDriveLayout(platform::LayoutForm::Extended, {}).ok) << "no short form: it fails";
    // The fault is set for two requests, so two calls of 30000 ms each add up to the 60000 checked
    // below, and the third call succeeds.
    bench().Disks().SetFault(bridge, DiskRequest::GetLayout, TransferFault{.kind = K::Slow, .times = 2, .serviceMs = 30'000});
    const std::uint64_t before = bench().Clock().NowMs();
    EXPECT_FALSE(handle->GetDriveLayout(platform::LayoutForm::Extended, 4));
    EXPECT_FALSE(handle->GetDriveLayout(platform::LayoutForm::Extended, 4));
    EXPECT_EQ(bench().Clock().NowMs() - before, 60'000u);
    EXPECT_TRUE(handle->GetDriveLayout(platform::LayoutForm::Extended, 4));
    // Without a count the fault stays until it is replaced by nullopt, so both calls time out and
    // only the one after the reset succeeds.
    bench().Disks().SetFault(bridge, DiskRequest::CreateDisk, TransferFault{.kind = K::Slow, .serviceMs = 1000});
    EXPECT_EQ(handle->CreateDisk({}).lastError, kErrorSemTimeout);
    EXPECT_EQ(handle->CreateDisk({}).lastError, kErrorSemTimeout) << "every one while it stays";
    bench().Disks().SetFault(bridge, DiskRequest::CreateDisk, std::nullopt);
    EXPECT_TRUE(handle->CreateDisk({}).ok);
}

TEST_F(TransferFaultsTest, VolumeFileTransfersMeetEachFaultOnce) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("mkfs.fat");  // the bench formats the volume with it
    bench().Disks().SetLetterDelayMs(0);
    bench().Tools().SetDiskpartPresent(true);
    SimBridge& bridge = AddDiskBridge("TF5", 131072);
    // The disk number is asked of the bridge, so the script formats this disk whatever number the
    // bench gave it.
    const std::string select = "select disk " + std::to_string(bridge.DiskNumber()) + "\r\n";
    ASSERT_EQ(RunDiskpartText(bench(), select + "create partition Primary\r\nformat FS=FAT32 quick\r\n"), 0u);
    auto& files = platform::GetVolumeFiles();
    int n = 0;
    for (const FileTransfer transfer : {FileTransfer::Write, FileTransfer::Read}) {
        for (const TransferCase& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (transfer == FileTransfer::Write ? " write" : " read"));
            // CreateNew needs a name that isn't taken, and the two directions with four rows each
            // share one volume, so a running number gives f0 to f7.
            const std::string path = "D:\\f" + std::to_string(n++) + ".bin";
            const std::vector<std::uint8_t> written = Pattern();
            if (transfer == FileTransfer::Write) bench().Files().SetFault(bridge, transfer, c.fault);
            auto out = files.Open(path, platform::FileOpenMode::CreateNew);
            ASSERT_TRUE(out.file);
            const std::uint64_t before = bench().Clock().NowMs();
            const platform::IoResult w = out.file->Write(written);
            if (transfer == FileTransfer::Write) {
                ExpectMatches(c, w, platform::kErrorWriteFault);
                // Only a lower limit is checked here, unlike the exact time for raw disk reads.
                EXPECT_GE(bench().Clock().NowMs() - before, c.benchMs);
            }
            out.file.reset();
            // A read fault waits until the file is written and closed, so the file holds the full
            // pattern and any difference comes from the read.
            if (transfer == FileTransfer::Read) bench().Files().SetFault(bridge, transfer, c.fault);
            auto in = files.Open(path, platform::FileOpenMode::OpenExisting);
            ASSERT_TRUE(in.file);
            std::vector<std::uint8_t> back(written.size());
            const platform::IoResult r = in.file->Read(back);
            if (transfer == FileTransfer::Read) {
                ExpectMatches(c, r, platform::kErrorReadFault);
            }
            // The count comes from the transfer that met the fault. After a short write it is
            // 1024, and the unfaulted read must return those bytes as written; after a write with
            // wrong bytes it is 4096, and the read must show the difference.
            const std::size_t moved = transfer == FileTransfer::Read ? r.transferred : w.transferred;
            if (moved != 0) {
                EXPECT_EQ(std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(moved), written.begin()),
                          c.sameBytes);
            }
            // Met once: the next read of what is on the volume is the volume's own.
            auto again = files.Open(path, platform::FileOpenMode::OpenExisting);
            std::vector<std::uint8_t> second(written.size());
            // Only success is asked for, since after a write fault the file may rightly hold fewer
            // or other bytes than the pattern.
            EXPECT_TRUE(again.file->Read(second).ok);
        }
    }
}

}  // namespace
}  // namespace kmp::sim
