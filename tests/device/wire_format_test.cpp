// Every CDB the wrappers send, read back from the bench's command log: bytes, direction,
// length on the wire and time-out.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "bridge_rig.h"
#include "device/process_values.h"
#include "device/standard_commands.h"
#include "device/transport.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

using platform::DataDirection;
using Bytes = std::vector<std::uint8_t>;

// Rows that expect 13 show that the wrapper passes the setting on. Rows that expect 50 show that
// it does not, and with an equal setting the two cases would look the same.
constexpr std::uint32_t kInTimeout = 13;  // SCSITimeout for the table, to tell it from 50 and 100

// The expected CDB takes its guard bytes from the GuardBytes3 table and not from literals, so the
// SendCdromVendorCommand row checks that they stand in bytes 2 to 4, whatever their values. The
// cast gives the exact element type that the braced byte list needs.
std::uint8_t G3(std::size_t i) { return static_cast<std::uint8_t>(GuardBytes3[i]); }
// Used the same way by the ResetBridge row, where the two bytes follow FFh 04h 26h.
std::uint8_t G2(std::size_t i) { return static_cast<std::uint8_t>(GuardBytes2[i]); }

// One wrapper call and the single command it must leave in the log. What the wrapper returns is
// dropped by the lambdas, so a row says nothing about results.
struct WireRow {
    const char* name;
    std::function<void(const std::string& path)> call;
    // The vectors are compared whole, so trailing zeros count: an INQUIRY sent as 6 bytes would
    // fail against its 12-byte row even with the same leading bytes.
    Bytes cdb;  // every byte; its size is the CDB length
    DataDirection direction;
    // The length of the data phase, which can differ from the caller's buffer: ReadBridgeMemory is
    // given 1 byte and moves 2, and WriteBuffer in mode 0Fh is given 8 and moves none.
    std::uint32_t wireLength;
    std::uint32_t timeout;
};

// N sets the transfer length, because the wrapper sees it only as the size of the span:
// WithBuffer<36> around Inquiry gives 36 in CDB byte 4. The storage ends with this call, so f must
// not keep the span.
template <std::size_t N>
void WithBuffer(const std::function<void(std::span<std::uint8_t>)>& f) {
    std::array<std::uint8_t, N> b{};
    f(b);
}

// Opens a handle the way the sector I/O keeps one.
void OnHandle(const std::string& path, const std::function<void(platform::DeviceHandle&)>& f) {
    // The handle lives until this function returns, so f may use the reference only during the
    // call. Opening must not log a command of its own, since the test expects exactly one entry
    // for these rows too.
    auto handle = platform::GetTransport().Open(path, platform::Access::ReadWrite);
    // The assertion leaves only this helper. The row then has an empty log, and the size check in
    // the test stops there as well.
    ASSERT_NE(handle, nullptr);
    f(*handle);
}

// To add a wrapper, add a row whose arguments differ from one another, so that swapped or
// misplaced fields show in the bytes. Scaled values are written out as sent: the 5 minutes of
// SetStandbyTimerVendor become 0BB8h = 3000 in bytes 6 and 7, which is 600 units a minute.
std::vector<WireRow> Rows() {
    std::vector<WireRow> rows = {
        // Standard commands.
        {"Inquiry", [](auto& p) { WithBuffer<36>([&](auto b) { Inquiry(p, b); }); },
         {0x12, 0, 0, 0, 36, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 36, kInTimeout},
        {"InquiryVpdC3", [](auto& p) { WithBuffer<84>([&](auto b) { InquiryVpdC3(p, b); }); },
         {0x12, 0x01, 0xC3, 0, 84, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 84, kInTimeout},
        {"GetBlockSize", [](auto& p) { GetBlockSize(p); },
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 8, kInTimeout},
        {"GetBlockSizeByHandle", [](auto& p) { OnHandle(p, [](auto& h) { GetBlockSizeByHandle(h); }); },
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 8, kInTimeout},
        {"ReadCapacity16", [](auto& p) { WithBuffer<32>([&](auto b) { ReadCapacity16(p, b); }); },
         {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, DataDirection::In, 32, kInTimeout},
        {"GetLastLba", [](auto& p) { GetLastLba(p); },
         {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}, DataDirection::In, 16, kInTimeout},
        {"ReadSectors10 65536 bytes of 512",
         [](auto& p) {
             OnHandle(p, [](auto& h) {
                 std::vector<std::uint8_t> b(65536);
                 // The count in bytes 7 and 8 is in sectors, not bytes: 65536 / 512 = 128 = 0080h.
                 // The LBA stands in bytes 2 to 5, high byte first, and its four different bytes
                 // would show a wrong order.
                 ReadSectors10(h, b, 0x00010203, 512);
             });
         },
         {0x28, 0, 0x00, 0x01, 0x02, 0x03, 0, 0x00, 0x80, 0}, DataDirection::In, 65536, kInTimeout},
        {"WriteSectors10",
         [](auto& p) {
             OnHandle(p, [](auto& h) {
                 std::vector<std::uint8_t> b(4096, 0x11);
                 // 4096 / 512 gives 8 sectors, and the LBA is 8 too, so the CDB has an 8 in byte 5
                 // and another in byte 8.
                 WriteSectors10(h, b, 8, 512);
             });
         },
         {0x2A, 0, 0, 0, 0, 8, 0, 0, 8, 0}, DataDirection::Out, 4096, kInTimeout},
        {"WriteSectors10 one 4096-byte sector",
         [](auto& p) {
             OnHandle(p, [](auto& h) {
                 std::vector<std::uint8_t> b(4096, 0x11);
                 // The same 4096 bytes as in the row before are now one sector, because the count
                 // is the buffer size divided by the sector size passed in: 4096 / 4096 = 1.
                 WriteSectors10(h, b, 0x12345678, 4096);
             });
         },
         {0x2A, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 1, 0}, DataDirection::Out, 4096, kInTimeout},
        {"ReadBuffer mode, id, offset, length",
         [](auto& p) { WithBuffer<64>([&](auto b) { ReadBuffer(p, 0x02, 0x01, 0x012345, b); }); },
         {0x3C, 0x02, 0x01, 0x01, 0x23, 0x45, 0, 0, 64, 0}, DataDirection::In, 64, kInTimeout},
        {"WriteBuffer id before mode",
         [](auto& p) {
             const std::array<std::uint8_t, 16> d{};
             // The wrapper takes the buffer id first and the mode second, but the CDB has the mode
             // in byte 1 and the id in byte 2. With 01h and 0Eh a swap would be visible.
             WriteBuffer(p, 0x01, 0x0E, 0x000010, d);
         },
         {0x3B, 0x0E, 0x01, 0, 0, 0x10, 0, 0, 16, 0}, DataDirection::Out, 16, 50},
        {"IdentifyDevice through SAT",
         [](auto& p) {
             std::array<std::uint8_t, 512> b{};
             // With true the command goes out as ATA PASS-THROUGH (12), opcode A1h. Byte 1 is the
             // PIO data-in protocol, 4 shifted left by one = 08h, byte 4 asks for one 512-byte
             // block, and ECh is IDENTIFY DEVICE.
             IdentifyDevice(p, b, true);
         },
         {0xA1, 0x08, 0x0E, 0, 0x01, 0, 0, 0, 0xA0, 0xEC, 0, 0}, DataDirection::In, 512, kInTimeout},
        {"FlushCacheExt", [](auto& p) { FlushCacheExt(p); },
         {0xA1, 0x06, 0x0E, 0, 0, 0, 0, 0, 0xA0, 0xEA, 0, 0}, DataDirection::None, 0, 50},
        {"ReadDmaExt 48-bit LBA placement",
         [](auto& p) {
             std::vector<std::uint8_t> b(1024);
             // The 48-bit LBA is 556611223344h, with 5566h as its upper 16 bits. ATA PASS-THROUGH
             // (16) pairs each older register byte with its newer one, so bytes 7 to 12 read 11 44
             // 66 33 55 22 and not in plain order. The count is 1024 / 512 = 2, in byte 6.
             ReadDmaExt(p, b, 0x11223344, 0x5566, 512);
         },
         {0x85, 0x15, 0x0B, 0, 0, 0x00, 0x02, 0x11, 0x44, 0x66, 0x33, 0x55, 0x22, 0x60, 0x25, 0},
         DataDirection::In, 1024, kInTimeout},
        {"WriteDmaExt",
         [](auto& p) {
             std::vector<std::uint8_t> b(512);
             // LBA 100h sets only bits 8 to 15, which belong in byte 10. An LBA written in plain
             // byte order would put the 01h elsewhere.
             WriteDmaExt(p, b, 0x00000100, 0, 512);
         },
         {0x85, 0x17, 0x03, 0, 0, 0x00, 0x01, 0, 0x00, 0, 0x01, 0, 0, 0x60, 0x35, 0}, DataDirection::Out, 512, 50},
        {"ModeSensePowerPage", [](auto& p) { WithBuffer<48>([&](auto b) { ModeSensePowerPage(p, b); }); },
         {0x5A, 0x08, 0x1A, 0, 0, 0, 0, 0, 48, 0}, DataDirection::In, 48, kInTimeout},
        {"SetStandbyTimer", [](auto& p) { SetStandbyTimer(p, 5); },
         {0x55, 0x01, 0, 0, 0, 0, 0, 0, 0x30, 0}, DataDirection::Out, 48, 50},
        {"WriteBuffer mode 0Fh ignores id, offset and length",
         [](auto& p) {
             const std::array<std::uint8_t, 8> d{1, 2, 3};
             // Id 5, offset 123456h and 8 data bytes are all non-trivial, so the zeros in the CDB
             // and the missing data phase show that the wrapper drops them for this mode.
             WriteBuffer(p, 0x05, 0x0F, 0x123456, d);
         },
         {0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 50},

        // Vendor commands.
        {"ReadChipIdRegister",
         [](auto& p) {
             std::array<std::uint8_t, 2> b{};
             // The DFh commands carry their length in bytes 2 to 4, here 2, and byte 11 tells
             // reads and writes of different targets apart: FFh here, FDh for bridge memory.
             ReadChipIdRegister(p, b);
         },
         {0xDF, 0x10, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0xFF}, DataDirection::In, 2, kInTimeout},
        {"ReadBridgeMemory 720Fh, 1 byte carried as 2",
         [](auto& p) { WithBuffer<1>([&](auto b) { ReadBridgeMemory(p, b, 0x720F); }); },
         {0xDF, 0x10, 0, 0, 0x01, 0, 0x72, 0x0F, 0, 0, 0, 0xFD}, DataDirection::In, 2, kInTimeout},
        {"WriteBridgeMemory",
         [](auto& p) {
             const std::array<std::uint8_t, 2> d{0x12, 0x34};
             // The address stands in bytes 6 and 7, high byte first. Compared with the read of
             // bridge memory, byte 1 changes from 10h to 00h and byte 11 from FDh to FEh.
             WriteBridgeMemory(p, d, 0x7054);
         },
         {0xDF, 0x00, 0, 0, 0x02, 0, 0x70, 0x54, 0, 0, 0, 0xFE}, DataDirection::Out, 2, 50},
        {"ReadEEPROMBuffer", [](auto& p) { WithBuffer<128>([&](auto b) { ReadEEPROMBuffer(p, b); }); },
         {0xDF, 0x10, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xFA}, DataDirection::In, 128, kInTimeout},
        {"WriteEEPROMBuffer",
         [](auto& p) {
             const std::array<std::uint8_t, 128> d{};
             // Byte 11 is FBh where the read has FAh, and byte 1 loses the 10h that the data-in
             // rows have.
             WriteEEPROMBuffer(p, d);
         },
         {0xDF, 0x00, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xFB}, DataDirection::Out, 128, 50},
        {"SendTaskfile data in",
         [](auto& p) {
             AtaTaskfile t;
             t.dataIn = true;
             t.features = 0x01;
             t.sectorCount = 0x02;
             t.lbaLow = 0x03;
             t.lbaMid = 0x04;
             t.lbaHigh = 0x05;
             t.device = 0xB0;
             t.command = 0xEC;
             std::vector<std::uint8_t> b(512);
             // The registers from features to command fill bytes 5 to 11 in that order, and each
             // has its own value so that an exchange shows. The length 512 = 000200h fills bytes 2
             // to 4, which puts the 02h in byte 3.
             SendTaskfile(p, t, b);
         },
         {0xDF, 0x10, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xB0, 0xEC}, DataDirection::In, 512, kInTimeout},
        {"SendTaskfile without data",
         [](auto& p) {
             AtaTaskfile t;
             t.dataIn = false;
             t.device = 0xA0;
             t.command = 0xE0;
             // An empty span with dataIn off gives length 0, 00h in byte 1 and no data phase,
             // while the device and command registers still go out.
             SendTaskfile(p, t, {});
         },
         {0xDF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0xE0}, DataDirection::None, 0, 50},
        {"SmartReturnStatus", [](auto& p) { SmartReturnStatus(p); },
         {0xDF, 0x10, 0, 0, 0x01, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0}, DataDirection::In, 2, kInTimeout},
        {"ReadInfoBlock", [](auto& p) { WithBuffer<16>([&](auto b) { ReadInfoBlock(p, b); }); },
         {0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 16, kInTimeout},
        {"CheckInfoBlockMode", [](auto& p) { CheckInfoBlockMode(p); },
         {0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 16, kInTimeout},
        {"ReadRevisionTag", [](auto& p) { WithBuffer<40>([&](auto b) { ReadRevisionTag(p, b); }); },
         {0xFF, 0x04, 0x30, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 40, kInTimeout},
        {"ReadRevisionBlock 32", [](auto& p) { WithBuffer<32>([&](auto b) { ReadRevisionBlock(p, b); }); },
         {0xFF, 0x04, 0xA0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 32, kInTimeout},
        {"ReadRevisionCode 20", [](auto& p) { WithBuffer<20>([&](auto b) { ReadRevisionCode(p, b); }); },
         {0xFF, 0x04, 0xA0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 20, kInTimeout},
        {"IsRevisionD2 chip code 8", [](auto& p) { IsRevisionD2(p, 8); },
         {0xFF, 0x04, 0xA0, 0x14, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 20, kInTimeout},
        {"SetStandbyTimerVendor 5 minutes", [](auto& p) { SetStandbyTimerVendor(p, 5); },
         {0xFF, 0x04, 0xA3, 0x01, 0x00, 0x00, 0x0B, 0xB8, 0, 0, 0, 0}, DataDirection::None, 0, kInTimeout},
        {"ReadFlashInfoByte",
         [](auto& p) {
             std::uint8_t v = 0;
             // The caller gets one byte, but the transfer is 2 bytes long.
             ReadFlashInfoByte(p, v);
         },
         {0xFF, 0x04, 0xC8, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, kInTimeout},
        {"ChipOpStart", [](auto& p) { ChipOpStart(p); },
         {0xFF, 0x04, 0xC8, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, kInTimeout},
        {"ChipOpStatus",
         [](auto& p) {
             std::uint8_t v = 0;
             // Also a one-byte result from a 2-byte transfer. Among the C8h commands only byte 3
             // differs: 00h, 02h, 03h and 01h.
             ChipOpStatus(p, v);
         },
         {0xFF, 0x04, 0xC8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, kInTimeout},
        {"ChipOpFinish", [](auto& p) { ChipOpFinish(p); },
         {0xFF, 0x04, 0xC8, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, kInTimeout},
        {"SendCdromVendorCommand", [](auto& p) { SendCdromVendorCommand(p); },
         {0xFF, 0x04, G3(0), G3(1), G3(2), 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 50},
        {"WriteIdentityRecord",
         [](auto& p) { WriteIdentityRecord(p, 0x3A9B, 0x5A01, IdentityRecord{}); },
         {0xC3, 0x30, 0, 0, 0x3A, 0x9B, 0x5A, 0x01, 0, 0x48, 0, 0}, DataDirection::Out, 72, 50},
        {"CheckRegFDB0", [](auto& p) { CheckRegFDB0(p); },
         {0xDF, 0x10, 0, 0, 0x04, 0, 0xFD, 0xB0, 0, 0, 0, 0xFD}, DataDirection::In, 4, kInTimeout},
        {"SendVendorCmd25", [](auto& p) { SendVendorCmd25(p); },
         {0xFF, 0x04, 0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 50},
        {"SendVendorCmd0F", [](auto& p) { SendVendorCmd0F(p, {0xC7, 0xD8, 0x02, 0x20}, 32); },
         {0xFF, 0x04, 0x0F, 0xC7, 0xD8, 0x02, 0x20, 0x00, 0x20, 0, 0, 0}, DataDirection::None, 0, 50},
        {"ResetBridge", [](auto& p) { ResetBridge(p); },
         {0xFF, 0x04, 0x26, G2(0), G2(1), 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, kInTimeout},
    };
    return rows;
}

TEST(WireFormatTest, EveryWrapperSendsItsCdbAsTheDeviceReadsIt) {
    // The setting is shared by the whole process, so it is set before the first row runs and
    // changed again after the last.
    SCSITimeout.store(static_cast<std::int32_t>(kInTimeout));
    EnDVR228StandbyTime.store(true);
    for (const WireRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        test::BridgeRig rig;  // a fresh bridge per row: resets and writes do not carry over
        row.call(rig.path);
        const auto log = rig.Log();
        // Exactly one entry: a wrapper that sends nothing, repeats its command or probes first
        // fails here. It must be an assertion because the checks below read log[0].
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].cdb, row.cdb);
        EXPECT_EQ(log[0].direction, row.direction);
        EXPECT_EQ(log[0].requestedLength, row.wireLength);
        EXPECT_EQ(log[0].timeoutSeconds, row.timeout);
        // This holds for the calls by handle too, so their log entries must name the path that the
        // handle was opened with.
        EXPECT_EQ(log[0].path, rig.path);
    }
    EnDVR228StandbyTime.store(false);
    SCSITimeout.store(10);
}

}  // namespace
}  // namespace kmp
