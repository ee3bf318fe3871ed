// Chunked reads fill exactly the caller's length, whatever the piece size on the wire.
#include <gtest/gtest.h>

#include "device/flash_chunked.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

// Runs ReadFlashChunked and SpiReadChunked against a simulated serial flash and checks both ends
// of each read: the bytes that land in the caller's span and the lengths requested on the wire.
// All cases go through the fixture's bench, whose command log is the only record of how a read was
// cut up. The remaining tests make a read command or the wait for ready fail and expect a result
// of 0.
constexpr std::uint32_t K = 1024;

class ChunkedRead : public test::FlashFixture {};

TEST_F(ChunkedRead, ExactLengthIntoAnExactlySizedBuffer) {
    struct Case {
        const char* name;
        int (*read)(const std::string&, std::uint32_t, std::span<std::uint8_t>);
        std::uint32_t address;
        std::size_t length;
        // These exceed the caller's length when a piece is rounded up: the DF path asks for 1024
        // to deliver 1000 bytes, and the SPI path asks for 8 KB even for the last 3 bytes.
        std::vector<std::uint32_t> wireLengths;  // requested length of each read command
    };
    const std::vector<Case> cases{
        {"DF read of 1000 bytes", ReadFlashChunked, 0x1000, 1000, {1024}},
        {"DF read over two pieces", ReadFlashChunked, 0, 8 * K + 1, {8 * K, 512}},
        {"SPI read of 1024 bytes", SpiReadChunked, 0x4000, 1024, {8 * K}},
        {"SPI read over three pieces", SpiReadChunked, 0, 16 * K + 3, {8 * K, 8 * K, 8 * K}},
    };
    AddSerialFlashBridge("W25X40");
    const auto content = test::PatternBytes(64 * K, 4);
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, content); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench().Log().Clear();
        // The buffer sits inside a larger one whose tail must stay untouched.
        std::vector<std::uint8_t> outer(c.length + 16 * K, 0xA5);
        ASSERT_EQ(c.read(path(), c.address, std::span(outer).first(c.length)), 1);
        EXPECT_TRUE(std::equal(outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(c.length),
                               content.begin() + c.address));
        EXPECT_TRUE(std::all_of(outer.begin() + static_cast<std::ptrdiff_t>(c.length), outer.end(),
                                [](std::uint8_t b) { return b == 0xA5; }));
        std::vector<std::uint32_t> wire;
        // Keeps only the two kinds of read command, since status reads share the log and would
        // spoil the comparison.
        for (const auto& cmd : Logged())
            if ((cmd.cdb[0] == 0xDF && cmd.cdb[11] == 0xFA) || (cmd.cdb[0] == 0xFF && cmd.cdb[2] == 0x10))
                wire.push_back(cmd.requestedLength);
        EXPECT_EQ(wire, c.wireLengths);
    }
}

TEST_F(ChunkedRead, FailuresStopTheRead) {
    struct Case {
        const char* name;
        int (*read)(const std::string&, std::uint32_t, std::span<std::uint8_t>);
        sim::FaultRule fault;
    };
    const std::vector<Case> cases{
        {"second DF piece fails", ReadFlashChunked,
         {.cdbPrefix = {0xDF, 0x10}, .when = sim::FaultWhen::Nth, .nth = 2, .kind = sim::FaultKind::CheckCondition}},
        {"second SPI piece fails", SpiReadChunked,
         {.cdbPrefix = {0xFF, 0x04, 0x10}, .when = sim::FaultWhen::Nth, .nth = 2, .kind = sim::FaultKind::CheckCondition}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge("W25X40").Faults().Add(c.fault);
        // 24 KB takes three 8 KB pieces, so a fault on the second leaves one that must not turn
        // the result back into success.
        std::vector<std::uint8_t> buffer(24 * K);
        EXPECT_EQ(c.read(path(), 0, buffer), 0);
    }
}

TEST_F(ChunkedRead, SpiReadEndsWhenTheFlashNeverGetsReady) {
    AddSerialFlashBridge("W25X40");
    engine().WithFlash([](sim::SerialNorFlash& f) { f.SetStuckBusy(true); });
    std::vector<std::uint8_t> buffer(1024);
    EXPECT_EQ(SpiReadChunked(path(), 0, buffer), 0);
    // The wait comes before the first read command, so a flash stuck busy must leave none in the
    // log.
    EXPECT_TRUE(Logged({0xFF, 0x04, 0x10}).empty());
}

}  // namespace
}  // namespace kmp
