/*
 * Drives the simulated bridge with raw CDBs and checks what comes back over the wire against the
 * bridge's own state. A test sets up a BridgeConfig, adds the bridge to a fresh bench, sends
 * commands by interface path and then looks at status, transferred length, buffers or the Peek
 * accessors. Time away after a restart runs on the bench clock, so tests step it by hand instead
 * of waiting. The groups cover restarts, registers, the polled chip operation, sector access,
 * standby, SMART and the data phase.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/build_settings.h"
#include "sim/bench.h"
#include "send_helper.h"

namespace kmp::sim {
namespace {

using platform::DataDirection;
using testing::DiskBridge;
using testing::Good;
using testing::Send;
using testing::SendNoData;

// Builds the 12-byte reset command with the two guard characters in bytes 3 and 4. The guard must
// have at least two characters, because both are read by index.
std::vector<std::uint8_t> ResetCdb(std::string_view guard) {
    return {0xFF, 0x04, 0x26, static_cast<std::uint8_t>(guard[0]), static_cast<std::uint8_t>(guard[1]), 0, 0, 0, 0, 0, 0, 0};
}

TEST(BridgeRestart, ResetWithTheGuardBytesTakesTheDeviceAwayForItsTime) {
    Bench bench;
    BridgeConfig config = DiskBridge("R1");
    config.resetAwayMs = 4000;
    auto& bridge = bench.AddBridge(config);
    // Starting from the current identity changes only the serial and product ID. The new identity
    // is staged here and shows up once a restart takes place.
    UsbIdentity next = bridge.Usb();
    next.serial = "NEWSERIAL";
    next.productId = 0x1234;
    bridge.SetIdentityAfterRestart(next);

    // Wrong guard bytes must be refused before anything happens, so the restart count stays at 0.
    EXPECT_EQ(SendNoData(bench, bridge.InterfacePath(), ResetCdb("XY")).result.scsiStatus, kStatusCheckCondition);
    EXPECT_EQ(bridge.RestartCount(), 0u);

    ASSERT_TRUE(Good(SendNoData(bench, bridge.InterfacePath(), ResetCdb(build::kGuardBytes2))));
    EXPECT_EQ(bridge.RestartCount(), 1u);
    EXPECT_EQ(bridge.Usb().serial, "NEWSERIAL");
    EXPECT_EQ(bench.Transport().Open(bridge.InterfacePath(), platform::Access::ReadWrite), nullptr);
    // The two steps add up to 4,000,000 us, the configured 4000 ms: the device is still away 1 ms
    // before the end and back exactly at it.
    bench.Clock().AdvanceUs(3'999'000);
    EXPECT_FALSE(bridge.Present());
    bench.Clock().AdvanceUs(1000);
    EXPECT_TRUE(bridge.Present());
    EXPECT_NE(bench.Transport().Open(bridge.InterfacePath(), platform::Access::ReadWrite), nullptr);
}

TEST(BridgeRestart, HandleOpenedBeforeTheRestartFailsWhileAway) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("R2"));
    auto handle = bench.Transport().Open(bridge.InterfacePath(), platform::Access::ReadWrite);
    ASSERT_NE(handle, nullptr);
    const std::vector<std::uint8_t> restart = {0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0};
    platform::CommandRequest request{restart, DataDirection::None, {}, 50};
    // The command that causes the restart still reports success; only the next one on the same
    // handle finds the device gone.
    ASSERT_TRUE(handle->Execute(request).requestOk);
    const auto again = handle->Execute(request);
    EXPECT_FALSE(again.requestOk);
    EXPECT_EQ(again.lastError, kErrorDeviceNotConnected);
    EXPECT_FALSE(handle->QueryDeviceNumber().has_value());
}

TEST(BridgeRestart, RestartForgetsRegisterWritesButKeepsTheEeprom) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("R3"));
    // In these 0xDF commands byte 4 is the length, bytes 6-7 the big-endian address, and the last
    // byte picks the target: 0xFE writes memory, 0xFD reads it and 0xFB writes the EEPROM. This
    // one puts a single byte at 0x5000.
    std::uint8_t value = 0x77;
    ASSERT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0xDF, 0, 0, 0, 1, 0, 0x50, 0x00, 0, 0, 0, 0xFE},
                          DataDirection::Out, std::span(&value, 1))));
    std::vector<std::uint8_t> eeprom(128, 0x42);
    ASSERT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0xDF, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0xFB},
                          DataDirection::Out, eeprom)));
    // 10 ms away equals the 10,000 us advanced next, so the bridge is back when its state is read.
    bridge.GoAway(10);
    bench.Clock().AdvanceUs(10'000);
    // 0x00 is the value from before the write, so 0x77 must be gone, while the last of the 128
    // EEPROM bytes still holds what was written.
    EXPECT_EQ(bridge.PeekRegister(0x5000), 0x00);
    EXPECT_EQ(bridge.Flash().Eeprom()[127], 0x42);
}

// One combination of attached drives and the value register 0x720F must show. The low half
// describes the master and the high half the slave: 4 for an ATA drive, 5 for ATAPI, 0 for none.
// An ATA master with an ATAPI slave gives 0x04 | 0x50 = 0x54.
struct PresenceCase {
    const char* name;
    bool master, masterAtapi, slave, slaveAtapi;
    std::uint8_t expected;
};

void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }


class DrivePresenceRegister : public ::testing::TestWithParam<PresenceCase> {};

TEST_P(DrivePresenceRegister, FollowsTheAttachedDrives) {
    const auto& c = GetParam();
    Bench bench;
    BridgeConfig config;
    config.usb.serial = c.name;
    // Clears any master the default config brings, so that rows without one really test an empty
    // position.
    config.master.reset();
    AtaDriveConfig drive;
    drive.sectors = 64;
    if (c.master) {
        config.master = drive;
        config.master->atapi = c.masterAtapi;
    }
    if (c.slave) {
        config.slave = drive;
        config.slave->atapi = c.slaveAtapi;
    }
    auto& bridge = bench.AddBridge(config);
    // The 0xEE filler shows which bytes the command touched: the second must survive a one-byte
    // read.
    std::uint8_t buffer[2] = {0xEE, 0xEE};
    const auto sent = Send(bench, bridge.InterfacePath(), {0xDF, 0x10, 0, 0, 1, 0, 0x72, 0x0F, 0, 0, 0, 0xFD},
                           DataDirection::In, buffer);
    ASSERT_TRUE(Good(sent));
    EXPECT_EQ(sent.result.transferred, 1u) << "a 1-byte request on a 2-byte buffer moves 1 byte";
    EXPECT_EQ(buffer[0], c.expected);
    EXPECT_EQ(buffer[1], 0xEE);

    // Writing the register does not change what the drives are.
    std::uint8_t zero = 0;
    // The status of this write is not checked; what counts is that the register still shows the
    // drives afterwards.
    Send(bench, bridge.InterfacePath(), {0xDF, 0, 0, 0, 1, 0, 0x72, 0x0F, 0, 0, 0, 0xFE}, DataDirection::Out,
         std::span(&zero, 1));
    EXPECT_EQ(bridge.PeekRegister(0x720F), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Drives, DrivePresenceRegister,
                         ::testing::Values(PresenceCase{"none", false, false, false, false, 0x00},
                                           PresenceCase{"ataMaster", true, false, false, false, 0x04},
                                           PresenceCase{"atapiMaster", true, true, false, false, 0x05},
                                           PresenceCase{"ataSlave", false, false, true, false, 0x40},
                                           PresenceCase{"both", true, false, true, true, 0x54}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BridgeRegisters, Register506AReadsOneAfterZeroOnlyWhenSetUp) {
    for (bool flips : {false, true}) {
        SCOPED_TRACE(flips);
        Bench bench;
        BridgeConfig config = DiskBridge("T506");
        config.register506AReadsOneAfterZero = flips;
        auto& bridge = bench.AddBridge(config);
        // A non-zero seed proves that the 0x00 or 0x01 read back comes from the write and was not
        // there before.
        const std::uint8_t seed = 0x36;
        bridge.PokeRegisters(0x506A, std::span(&seed, 1));
        std::uint8_t zero = 0;
        ASSERT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0xDF, 0, 0, 0, 1, 0, 0x50, 0x6A, 0, 0, 0, 0xFE},
                              DataDirection::Out, std::span(&zero, 1))));
        std::uint8_t back[2] = {};
        ASSERT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0xDF, 0x10, 0, 0, 1, 0, 0x50, 0x6A, 0, 0, 0, 0xFD},
                              DataDirection::In, back)));
        EXPECT_EQ(back[0], flips ? 0x01 : 0x00);
        // Only a written zero reads back as one; 0x37 must be stored unchanged in both setups.
        std::uint8_t other = 0x37;
        Send(bench, bridge.InterfacePath(), {0xDF, 0, 0, 0, 1, 0, 0x50, 0x6A, 0, 0, 0, 0xFE}, DataDirection::Out,
             std::span(&other, 1));
        EXPECT_EQ(bridge.PeekRegister(0x506A), 0x37);
    }
}

TEST(BridgeRegisters, MemoryReadPastTheEndIsRefused) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("M1"));
    std::uint8_t buffer[4] = {};
    // Four bytes from 0xFFFE would end at 0x10001, past the 16-bit address space. Two bytes end
    // exactly at 0xFFFF and are allowed.
    EXPECT_EQ(Send(bench, bridge.InterfacePath(), {0xDF, 0x10, 0, 0, 4, 0, 0xFF, 0xFE, 0, 0, 0, 0xFD},
                   DataDirection::In, buffer).result.scsiStatus,
              kStatusCheckCondition);
    EXPECT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0xDF, 0x10, 0, 0, 2, 0, 0xFF, 0xFE, 0, 0, 0, 0xFD},
                          DataDirection::In, std::span(buffer, 2))));
}

// A configured number of polls and the poll that must first report completion. An empty
// pollsUntilDone means the operation never finishes, which the test sees as 60 polls without a 1.
struct ChipOpCase {
    std::optional<std::uint32_t> pollsUntilDone;
    std::uint32_t firstOne;  // poll that first answers 1; 0 = none of 60
};

TEST(BridgeChipOperation, StatusBecomesOneAfterTheConfiguredPolls) {
    const ChipOpCase cases[] = {{1, 1}, {3, 3}, {50, 50}, {std::nullopt, 0}};
    for (const auto& c : cases) {
        Bench bench;
        BridgeConfig config = DiskBridge("C8");
        config.chipOpPollsUntilDone = c.pollsUntilDone;
        auto& bridge = bench.AddBridge(config);
        const std::string path = bridge.InterfacePath();
        std::uint8_t status[2] = {};
        // Byte 3 selects the step: 0x02 starts the operation, 0x03 polls its status and 0x01 ends
        // the sequence. The last is accepted even when the operation has not finished.
        ASSERT_TRUE(Good(Send(bench, path, {0xFF, 0x04, 0xC8, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, status)));
        std::uint32_t firstOne = 0;
        // The loop stops at the first 1, so firstOne is the exact poll number. With 50 configured,
        // polls 1 to 49 must all answer something else.
        for (std::uint32_t poll = 1; poll <= 60 && firstOne == 0; ++poll) {
            // Refilled before each poll so that an old answer cannot pass for a new one, and so
            // that a second byte written by mistake shows.
            status[0] = 0xEE;
            status[1] = 0xEE;
            const auto sent = Send(bench, path, {0xFF, 0x04, 0xC8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, status);
            ASSERT_TRUE(Good(sent));
            ASSERT_EQ(sent.result.transferred, 1u);
            ASSERT_EQ(status[1], 0xEE);
            if (status[0] == 1) firstOne = poll;
        }
        EXPECT_EQ(firstOne, c.firstOne);
        ASSERT_TRUE(Good(Send(bench, path, {0xFF, 0x04, 0xC8, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, status)));
    }
}

TEST(BridgeSectors, SatDmaExtAndRead10ReachTheSameSectors) {
    Bench bench;
    // 1 << 20 gives 1,048,576 sectors, enough to hold LBA 0x0A0B0C, which is 658,188.
    BridgeConfig config = DiskBridge("SAT1", 1 << 20);
    config.answersSat = true;
    auto& bridge = bench.AddBridge(config);
    const std::string path = bridge.InterfacePath();
    // LBA 0x0A0B0C (bits 0-7 = 0C at byte 8, 8-15 = 0B at byte 10, 16-23 = 0A at byte 12).
    std::vector<std::uint8_t> data(1024);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    // ATA PASS-THROUGH(16): 0x17 in byte 1 is UDMA data-out with the extend bit set, byte 6 asks
    // for two sectors, and 0x35 in byte 14 is WRITE DMA EXT.
    ASSERT_TRUE(Good(Send(bench, path, {0x85, 0x17, 0x03, 0, 0, 0x00, 0x02, 0x00, 0x0C, 0x00, 0x0B, 0x00, 0x0A, 0x60, 0x35, 0},
                          DataDirection::Out, data, 50)));
    std::vector<std::uint8_t> back(1024);
    // READ(10) carries the same LBA as plain big-endian bytes 2-5, so both address layouts must
    // lead to one place on the disk.
    const auto read = Send(bench, path, {0x28, 0, 0x00, 0x0A, 0x0B, 0x0C, 0, 0x00, 0x02, 0}, DataDirection::In, back);
    ASSERT_TRUE(Good(read));
    EXPECT_EQ(read.result.transferred, 1024u);
    EXPECT_EQ(back, data);

    // And back through READ DMA EXT with the high LBA bytes in 7, 9, 11.
    std::vector<std::uint8_t> viaDma(512);
    // LBA byte 0x0D is one sector further on, so the result must equal the second half of the data
    // written.
    ASSERT_TRUE(Good(Send(bench, path, {0x85, 0x15, 0x0B, 0, 0, 0x00, 0x01, 0x00, 0x0D, 0x00, 0x0B, 0x00, 0x0A, 0x60, 0x25, 0},
                          DataDirection::In, viaDma)));
    EXPECT_TRUE(std::equal(viaDma.begin(), viaDma.end(), data.begin() + 512));

    // An LBA above the disk (bits 24-31 at byte 7) is refused.
    EXPECT_EQ(Send(bench, path, {0x85, 0x15, 0x0B, 0, 0, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x25, 0},
                   DataDirection::In, viaDma).result.scsiStatus,
              kStatusCheckCondition);
}

TEST(BridgeSectors, ModelWithoutSatRefusesPassThrough) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("NOSAT"));
    std::vector<std::uint8_t> id(512);
    // ATA PASS-THROUGH(12) carrying IDENTIFY DEVICE (0xEC). The drive itself supports it, as the
    // taskfile command below shows, so the refusal comes from the bridge.
    EXPECT_EQ(Send(bench, bridge.InterfacePath(), {0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xA0, 0xEC, 0, 0}, DataDirection::In, id)
                  .result.scsiStatus,
              kStatusCheckCondition);
    // The taskfile form reaches the same drive.
    EXPECT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0xDF, 0x10, 0, 0x02, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC},
                          DataDirection::In, id)));
}

TEST(BridgeStandby, ModeSelectIsWhatModeSenseReturns) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("SB"));
    // An 8-byte header, then the page: byte 11 is the standby flag and bytes 16-19 are the
    // big-endian timer, so 0x0BB8 gives 3000. A list cut to 16 bytes therefore ends just before
    // the timer.
    std::uint8_t list[48] = {};
    list[8] = 0x1A;
    list[9] = 0x26;
    list[11] = 1;
    list[18] = 0x0B;
    list[19] = 0xB8;
    ASSERT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0x55, 0x01, 0, 0, 0, 0, 0, 0, 0x30, 0}, DataDirection::Out, list, 50)));
    std::uint8_t page[48] = {};
    // 0x08 in byte 1 asks for no block descriptors, which keeps the page at byte 8 as in the list
    // that was sent.
    const auto sent = Send(bench, bridge.InterfacePath(), {0x5A, 0x08, 0x1A, 0, 0, 0, 0, 0, 0x30, 0}, DataDirection::In, page);
    ASSERT_TRUE(Good(sent));
    EXPECT_EQ(sent.result.transferred, 48u);
    // The mask drops the two top bits, which are flags in a mode page's first byte and not part of
    // the page code.
    EXPECT_EQ(page[8] & 0x3F, 0x1A);
    EXPECT_EQ(page[11], 1);
    EXPECT_EQ((page[16] << 24) | (page[17] << 16) | (page[18] << 8) | page[19], 3000);
    EXPECT_EQ(bridge.ModePageStandby().timer, 3000u);

    // A list too short to hold the timer is refused and changes nothing.
    EXPECT_EQ(Send(bench, bridge.InterfacePath(), {0x55, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0}, DataDirection::Out,
                   std::span(list, 16), 50).result.scsiStatus,
              kStatusCheckCondition);
    EXPECT_EQ(bridge.ModePageStandby().flag, 1);
}

TEST(BridgeSmart, ReturnStatusByteFollowsTheDrive) {
    for (bool exceeded : {false, true}) {
        Bench bench;
        BridgeConfig config = DiskBridge("SM");
        // Relies on DiskBridge having set a master, since the optional is dereferenced directly.
        config.master->smartThresholdExceeded = exceeded;
        auto& bridge = bench.AddBridge(config);
        std::uint8_t status[2] = {};
        const auto sent = Send(bench, bridge.InterfacePath(), {0xDF, 0x10, 0, 0, 1, 0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0},
                               DataDirection::In, status);
        ASSERT_TRUE(Good(sent));
        EXPECT_EQ(sent.result.transferred, 1u);
        // SMART RETURN STATUS answers through the LBA registers: the high one keeps the 0xC2 sent
        // in the command while the drive is healthy and turns to 0x2C once a threshold is
        // exceeded.
        EXPECT_EQ(status[0], exceeded ? 0x2C : 0xC2);
    }
}

// The seam only lets a backend read a data-out buffer: a data-in opcode sent with a data-out
// phase must never write the caller's bytes, whatever the bridge makes of the command.
TEST(BridgeDataPhase, DataOutBufferIsNeverWritten) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> cdb;
    };
    // Apart from the last row, these commands normally return data. The last is a real write,
    // which must read the buffer without changing it.
    const Row rows[] = {
        {"revision tag", {0xFF, 0x04, 0x30, 0x08, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"revision block", {0xFF, 0x04, 0xA0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"flash info byte", {0xFF, 0x04, 0xC8, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"info block", {0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"SAT IDENTIFY", {0xA1, 0x08, 0x0E, 0x00, 0x01, 0, 0, 0, 0xA0, 0xEC, 0, 0}},
        {"memory write still lands", {0xDF, 0x00, 0, 0, 0x04, 0, 0x50, 0x00, 0, 0, 0, 0xFE}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bench bench;
        BridgeConfig config = DiskBridge("DP");
        config.answersSat = true;
        auto& bridge = bench.AddBridge(config);
        std::vector<std::uint8_t> data(512, 0x5C);
        const std::vector<std::uint8_t> before = data;
        // The result is left unchecked, because the bridge may accept or refuse the mismatched
        // phase; only the buffer matters.
        Send(bench, bridge.InterfacePath(), row.cdb, DataDirection::Out, data);
        EXPECT_EQ(data, before);
    }
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("DW"));
    // Four bytes go to 0x5000-0x5003, so 0x5002 must hold the third, 0x33. This shows that
    // data-out still reaches the bridge.
    std::vector<std::uint8_t> data = {0x11, 0x22, 0x33, 0x44};
    ASSERT_TRUE(Good(Send(bench, bridge.InterfacePath(), {0xDF, 0x00, 0, 0, 0x04, 0, 0x50, 0x00, 0, 0, 0, 0xFE},
                          DataDirection::Out, data)));
    EXPECT_EQ(bridge.PeekRegister(0x5002), 0x33);
}

}  // namespace
}  // namespace kmp::sim
