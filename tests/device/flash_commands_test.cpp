// Every flash command on the wire: CDB bytes, direction, transfer length and time-out.
#include <gtest/gtest.h>

#include <functional>

#include "device/flash_commands.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using platform::DataDirection;

// Calls the flash command wrappers against a simulated bridge and compares what reaches the
// command log with complete expected rows, so a shifted CDB byte, a wrong direction or a changed
// time-out shows up by name. The table test asks only what was sent and ignores the wrappers'
// results. The other tests cover what a log row cannot show: arguments refused before sending, a
// failed status read reported as busy, and a read made of two commands that depend on each other.
// The log is cleared wherever a count must belong to one call alone.
struct WireCase {
    const char* name;
    // The read lambdas own their buffers, which live just long enough for the call; only the log
    // is examined afterwards.
    std::function<int(const std::string&)> call;
    std::vector<std::uint8_t> cdb;  // all 12 bytes
    DataDirection direction;
    // Can be data the caller passes no buffer for: ParFlashBusy and SetFlashOpcodes both read 2
    // bytes that serve the wrapper itself.
    std::uint32_t length;  // on the wire
    // Seconds. Commands that read data get 10 and the others 50, except the chip erases with 100,
    // whether sent by SpiFlashChipErase or by WriteFlash with 3 or 83h.
    std::uint32_t timeout;
    // Left empty, the payload is not compared, so rows without data out can omit it.
    std::vector<std::uint8_t> dataOut = {};
};

// The parentheses matter: with braces the vector would take n and v as two elements instead of a
// count and a value.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

class FlashWire : public test::FlashFixture {};

TEST_F(FlashWire, EveryWrapperSendsItsCdb) {
    AddSerialFlashBridge("W25X40");
    // Byte order differs between families and is easy to break. ParFlashRead puts 00012345h lowest
    // byte first, as 45 23 01 00, while SpiFlashRead puts 012345h highest byte first, as 01 23 45.
    // SpiDataIn has its length in bytes 7 and 8, so 300 becomes 01 2C. The DF commands hold the
    // length in bytes 2 to 4 and the address in bytes 8 to 10, and their last byte is FAh for a
    // read and FBh for a write. A WriteFlash without data must switch its direction to None.
    const std::vector<WireCase> cases{
        {"ParFlashEnable", [](auto& p) { return ParFlashEnable(p); },
         {0xFF, 0x04, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 50},
        {"SendVendorCmd01", [](auto& p) { return SendVendorCmd01(p); },
         {0xFF, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 50},
        {"ParFlashBusy", [](auto& p) { return ParFlashBusy(p); },
         {0xFF, 0x04, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, 10},
        {"ParFlashRead", [](auto& p) { std::vector<std::uint8_t> b(16); return ParFlashRead(p, 0x00012345, b); },
         {0xFF, 0x04, 0x03, 0x45, 0x23, 0x01, 0x00, 0, 0, 0, 0, 0}, DataDirection::In, 16, 10},
        {"ParFlashProgram type 1", [](auto& p) { return ParFlashProgram(p, Bytes(4, 0x5A), 1); },
         {0xFF, 0x04, 0x02, 0x55, 0x05, 0xAA, 0x02, 0x55, 0x05, 0xAA, 0x55, 0xA0}, DataDirection::Out, 4, 50,
         Bytes(4, 0x5A)},
        {"ParFlashProgram type 2", [](auto& p) { return ParFlashProgram(p, Bytes(2, 1), 2); },
         {0xFF, 0x04, 0x02, 0x55, 0x55, 0xAA, 0x2A, 0x55, 0x55, 0xAA, 0x55, 0xA0}, DataDirection::Out, 2, 50,
         Bytes(2, 1)},
        {"ParFlashProgram other type", [](auto& p) { return ParFlashProgram(p, Bytes(2, 1), 9); },
         {0xFF, 0x04, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::Out, 2, 50, Bytes(2, 1)},
        {"ParFlashErase type 0", [](auto& p) { return ParFlashErase(p, 0); },
         {0xFF, 0x04, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::Out, 18, 50,
         {0x55, 0x55, 0xAA, 0x2A, 0x55, 0x55, 0x55, 0x55, 0xAA, 0x2A, 0x55, 0x55, 0xAA, 0x55, 0x80, 0xAA, 0x55, 0x10}},
        {"SpiFlashRead", [](auto& p) { std::vector<std::uint8_t> b(8); return SpiFlashRead(p, 0x012345, b); },
         {0xFF, 0x04, 0x10, 0x01, 0x23, 0x45, 0, 0, 0, 0, 0, 0}, DataDirection::In, 8, 10},
        {"SpiFlashWrite", [](auto& p) { return SpiFlashWrite(p, 0x0A0B0C, Bytes(4, 0)); },
         {0xFF, 0x04, 0x11, 0x0A, 0x0B, 0x0C, 0, 0, 0, 0, 0, 0}, DataDirection::Out, 4, 50, Bytes(4, 0)},
        {"SpiFlashStatus", [](auto& p) { std::uint8_t s = 0; return SpiFlashStatus(p, s); },
         {0xFF, 0x04, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, 10},
        {"SpiFlashChipErase", [](auto& p) { return SpiFlashChipErase(p); },
         {0xFF, 0x04, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 100},
        {"SpiFlashBlockErase", [](auto& p) { return SpiFlashBlockErase(p, 0x018000); },
         {0xFF, 0x04, 0x14, 0x01, 0x80, 0x00, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 50},
        {"SpiFlashReadId", [](auto& p) { std::array<std::uint8_t, 4> id{}; return SpiFlashReadId(p, id); },
         {0xFF, 0x04, 0x15, 0x04, 0x00, 0x00, 0, 0, 0, 0, 0, 0}, DataDirection::In, 4, 10},
        {"SpiReadId3 with dummies", [](auto& p) { std::array<std::uint8_t, 3> id{}; return SpiReadId3(p, id, 0xAB, true); },
         {0xFF, 0x04, 0x15, 0x03, 0xAB, 0x03, 0, 0, 0, 0, 0, 0}, DataDirection::In, 3, 10},
        {"SpiReadId4", [](auto& p) { std::array<std::uint8_t, 4> id{}; return SpiReadId4(p, id, 0x9F, false); },
         {0xFF, 0x04, 0x15, 0x04, 0x9F, 0x00, 0, 0, 0, 0, 0, 0}, DataDirection::In, 4, 10},
        {"SpiRawCommand held", [](auto& p) { return SpiRawCommand(p, std::vector<std::uint8_t>{0xAD, 1, 2, 3}, true); },
         {0xFF, 0x04, 0x20, 0x04, 0x01, 0xAD, 0x01, 0x02, 0x03, 0, 0, 0}, DataDirection::None, 0, 50},
        {"SpiRawCommand seven bytes", [](auto& p) { return SpiRawCommand(p, Bytes(7, 0xEE), false); },
         {0xFF, 0x04, 0x20, 0x07, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, DataDirection::None, 0, 50},
        {"SpiDataIn", [](auto& p) { std::vector<std::uint8_t> b(300); return SpiDataIn(p, b); },
         {0xFF, 0x04, 0x21, 0, 0, 0, 0, 0x01, 0x2C, 0, 0, 0}, DataDirection::In, 300, 10},
        {"SpiDataOut", [](auto& p) { return SpiDataOut(p, Bytes(2, 0)); },
         {0xFF, 0x04, 0x22, 0, 0, 0, 0, 0x00, 0x02, 0, 0, 0}, DataDirection::Out, 2, 50, Bytes(2, 0)},
        {"ReadFlashTypeWord", [](auto& p) { std::array<std::uint8_t, 4> w{}; return ReadFlashTypeWord(p, w); },
         {0xFF, 0x04, 0x23, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 4, 10},
        {"SetFlashOpcodes",
         [](auto& p) { return SetFlashOpcodes(p, FlashOpcodes{0x60, 0x52, 0xAF, 0x20, 4}); },
         {0xFF, 0x04, 0x24, 0x02, 0x60, 0x52, 0xAF, 0x02, 0x01, 0, 0, 0}, DataDirection::In, 2, 10},
        {"SendVendorCmd2502", [](auto& p) { return SendVendorCmd2502(p, 32); },
         {0xFF, 0x04, 0x25, 0x02, 0x08, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, 10},
        {"SendVendorCmdC805", [](auto& p) { return SendVendorCmdC805(p, 7); },
         {0xFF, 0x04, 0xC8, 0x05, 0x07, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 50},
        {"ReadFlash", [](auto& p) { std::vector<std::uint8_t> b(0x2000); return ReadFlash(p, 0x01C000, b); },
         {0xDF, 0x10, 0x00, 0x20, 0x00, 0, 0, 0, 0x01, 0xC0, 0x00, 0xFA}, DataDirection::In, 0x2000, 10},
        {"WriteFlash sector erase", [](auto& p) { return WriteFlash(p, 0x001000, Bytes(512, 0), 1); },
         {0xDF, 0x01, 0x00, 0x02, 0x00, 0, 0, 0, 0x00, 0x10, 0x00, 0xFB}, DataDirection::Out, 512, 50, Bytes(512, 0)},
        {"WriteFlash chip erase of an MXIC part",
         [](auto& p) { return WriteFlash(p, 0, Bytes(512, 0), 0x83); },
         {0xDF, 0x83, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0xFB}, DataDirection::Out, 512, 100, Bytes(512, 0)},
        {"WriteFlash erase only", [](auto& p) { return WriteFlash(p, 0, {}, 3); },
         {0xDF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB}, DataDirection::None, 0, 100},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        bench().Log().Clear();
        // The result is dropped on purpose: the parallel flash commands run here against a serial
        // flash, and only their wire form matters.
        c.call(path());
        const auto log = Logged();
        // Must stop the test on a mismatch, since the lines below index the first entry. It also
        // shows that no wrapper adds a command of its own.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].cdb, c.cdb);
        EXPECT_EQ(log[0].direction, c.direction);
        EXPECT_EQ(log[0].requestedLength, c.length);
        EXPECT_EQ(log[0].timeoutSeconds, c.timeout);
        if (!c.dataOut.empty()) {
            EXPECT_EQ(log[0].dataOut, c.dataOut);
        }
    }
}

TEST_F(FlashWire, ArgumentsThatDoNotFitTheCdbFailWithoutACommand) {
    AddSerialFlashBridge("W25X40");
    // 65536 bytes, one more than a 16-bit length can express.
    std::vector<std::uint8_t> big(0x10000);
    // Each row lies just past a limit. Raw bytes start at CDB byte 5, so seven fill the 12-byte
    // block and an eighth has no place. SpiDataOut stops at 255 although its CDB has two length
    // bytes, and 1000000h is the first address that needs more than 24 bits.
    const std::vector<std::pair<const char*, std::function<int()>>> cases{
        {"eight raw bytes", [&] { return SpiRawCommand(path(), Bytes(8, 0), false); }},
        {"no raw bytes", [&] { return SpiRawCommand(path(), {}, false); }},
        {"data out over 255", [&] { return SpiDataOut(path(), Bytes(256, 0)); }},
        {"read past 24 bits", [&] { return ReadFlash(path(), 0x1000000, std::span(big).first(16)); }},
        {"read of 64 KB", [&] { return ReadFlash(path(), 0, big); }},
        {"write of 64 KB", [&] { return WriteFlash(path(), 0, big, 0); }},
        {"SPI read past 24 bits", [&] { return SpiFlashRead(path(), 0x1000000, std::span(big).first(4)); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        bench().Log().Clear();
        EXPECT_EQ(call(), 0);
        // A result of 0 could also come from a command that failed on the bridge; the empty log
        // proves that nothing was sent.
        EXPECT_EQ(bench().Log().Size(), 0u);
    }
}

TEST_F(FlashWire, ParFlashBusyReadsAFailedCommandAsBusy) {
    AddParallelFlashBridge("SST39VF040");
    // Taken before the fault is added, so the 1 below can only come from the failed command.
    EXPECT_EQ(ParFlashBusy(path()), 0);
    bench().Bridge(0).Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x00}, .kind = sim::FaultKind::CheckCondition});
    // A poll loop that waits for 0 therefore keeps waiting after a failed status read and does not
    // take it for a finished operation.
    EXPECT_EQ(ParFlashBusy(path()), 1);
}

TEST_F(FlashWire, SpiCommandReadHoldsChipSelectThenReads) {
    AddSerialFlashBridge("W25X40");
    std::array<std::uint8_t, 3> id{};
    // The opcode and the answer travel in separate commands. Chip select has to stay low between
    // them, because a serial flash drops a command once it is released.
    ASSERT_EQ(SpiCommandRead(path(), 0x9F, id), 1);
    EXPECT_EQ(id, (std::array<std::uint8_t, 3>{0xEF, 0x30, 0x13}));
    const auto log = Logged({0xFF, 0x04});
    ASSERT_EQ(log.size(), 2u);
    // Byte 3 counts the raw bytes and byte 4 is the hold flag. With 00h there, the data read that
    // follows would no longer belong to the 9Fh command.
    EXPECT_EQ(log[0].cdb, (std::vector<std::uint8_t>{0xFF, 0x04, 0x20, 0x01, 0x01, 0x9F, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log[1].cdb, (std::vector<std::uint8_t>{0xFF, 0x04, 0x21, 0, 0, 0, 0, 0x00, 0x03, 0, 0, 0}));
    // A failed first command sends nothing more.
    bench().Log().Clear();
    bench().Bridge(0).Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x20}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(SpiCommandRead(path(), 0x9F, id), 0);
    // The one entry is the failed command itself. Reading on after it would hand the caller bytes
    // that answer no command.
    EXPECT_EQ(bench().Log().Size(), 1u);
}

}  // namespace
}  // namespace kmp
