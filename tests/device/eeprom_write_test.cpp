// The EEPROM write with verify and the presence test, through the bench: a healthy EEPROM,
// failing commands (fault injection), a bridge without an EEPROM and a cell that reads back wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "device/eeprom_write.h"
#include "sim/eeprom_only_flash.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

// Drives EEPROMWriteVerify and TestEEPROMBuffer against simulated bridges and checks the return
// value, the logged commands and what the EEPROM holds afterwards. Bridges start with the bytes of
// Pattern(0x10), so a lost write can be told from a stored one. Trouble comes in two ways: fault
// rules make chosen commands fail, and replacement flash classes let commands succeed with wrong
// data. Rules count commands per CDB, so the tests depend on the order in which reads and writes
// are sent.
const std::vector<std::uint8_t> kWriteCdb = {0xDF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFB};
// Differs from the write command in byte 1 already, so a fault rule for one does not hit the
// other.
const std::vector<std::uint8_t> kReadCdb = {0xDF, 0x10, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFA};

// An EEPROM with one bad cell: byte `at` always reads with `stuckBits` set.
class BadCellFlash final : public sim::FlashSide {
public:
    BadCellFlash(const sim::EepromImage& initial, std::size_t at, std::uint8_t stuckBits)
        : inner_(initial), at_(at), stuck_(stuckBits) {}
    // The inner flash runs first, so the bit is forced into the data it has just delivered. Any
    // inbound transfer long enough to reach `at_` is altered, while writes are stored unchanged.
    sim::SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                           std::span<std::uint8_t> data) override {
        const sim::SimAnswer answer = inner_.Execute(cdb, direction, data);
        if (direction == platform::DataDirection::In && at_ < data.size()) data[at_] |= stuck_;
        return answer;
    }
    // Gives the stored bytes without the stuck bits, which appear only in reads.
    sim::EepromImage Eeprom() const override { return inner_.Eeprom(); }

private:
    sim::EepromOnlyFlash inner_;
    std::size_t at_;
    std::uint8_t stuck_;
};

// A bridge without an EEPROM: writes are taken and lost, reads give FFh.
class NoEepromFlash final : public sim::FlashSide {
public:
    sim::SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                           std::span<std::uint8_t> data) override {
        // The size is tested first, so a short or empty CDB is rejected before its first byte is
        // looked at.
        if (cdb.size() < 12 || cdb[0] != 0xDF) return sim::SimAnswer::Reject();
        if (direction == platform::DataDirection::In) std::fill(data.begin(), data.end(), std::uint8_t{0xFF});
        // Reports the full length for writes too: the host sees success, and only a read-back
        // shows that nothing was kept.
        return sim::SimAnswer::Good(static_cast<std::uint32_t>(data.size()));
    }
    sim::EepromImage Eeprom() const override {
        sim::EepromImage e;
        e.fill(0xFF);
        return e;
    }
};

// Values wrap at one byte: Pattern(0x10) holds 10h + 360 = 178h, stored as 78h, at 120 and 7Bh at
// 121, so neither equals a presence test byte. Two different seeds give images that differ in
// every byte.
EEPROMImage Pattern(std::uint8_t seed) {
    EEPROMImage image{};
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(seed + i * 3);
    return image;
}

sim::EepromImage AsSim(const EEPROMImage& image) {
    sim::EepromImage e{};
    std::copy(image.begin(), image.end(), e.begin());
    return e;
}

class EEPROMWriteTest : public test::BenchFixture {
protected:
    // An empty factory leaves the bridge with its normal flash. A factory that is passed in
    // receives the initial image as its argument.
    sim::SimBridge& AddBridge(sim::FlashSideFactory flash = {}) {
        sim::BridgeConfig config;
        config.usb.serial = "EE0001";
        config.eeprom = AsSim(Pattern(0x10));
        config.flash = std::move(flash);
        return bench().AddBridge(std::move(config));
    }
    // `nth` counts from 1 among the commands that match the prefix, so failing the first two takes
    // two rules.
    void FailNth(sim::SimBridge& bridge, const std::vector<std::uint8_t>& cdb, std::uint32_t nth) {
        sim::FaultRule rule;
        rule.cdbPrefix = cdb;
        rule.when = sim::FaultWhen::Nth;
        rule.nth = nth;
        bridge.Faults().Add(rule);
    }
    void FailEvery(sim::SimBridge& bridge, const std::vector<std::uint8_t>& cdb) {
        sim::FaultRule rule;
        rule.cdbPrefix = cdb;
        bridge.Faults().Add(rule);
    }
    std::size_t Count(const std::vector<std::uint8_t>& cdb) { return bench().Log().Matching(cdb).size(); }
};

TEST_F(EEPROMWriteTest, WritesOnceReadsBackAndCompares) {
    sim::SimBridge& bridge = AddBridge();
    const EEPROMImage image = Pattern(0xA0);
    EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), image, 1), 1);
    EXPECT_EQ(bridge.Flash().Eeprom(), AsSim(image));
    const auto writes = bench().Log().Matching(kWriteCdb);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].dataOut, std::vector<std::uint8_t>(image.begin(), image.end()));
    EXPECT_EQ(Count(kReadCdb), 1u);
}

// A read-back is sent only after a write succeeded, hence no reads in the rows where all writes
// fail. With 3 tries and 2 failures the third write lands and is read once; with 2 tries and 2
// failures the result is 0.
TEST_F(EEPROMWriteTest, TriesUntilAWriteSucceeds) {
    struct Case {
        std::int32_t tries;
        std::uint32_t failingWrites;  // the first writes that fail
        int result;
        std::size_t writes;
        std::size_t reads;
    };
    const Case cases[] = {
        {-2, 0, 1, 1, 1},  // below 1 still writes once
        {0, 0, 1, 1, 1},
        {0, 1, 0, 1, 0},
        {1, 1, 0, 1, 0},
        {3, 2, 1, 3, 1},
        {2, 2, 0, 2, 0},
        {5, 0, 1, 1, 1},  // no write after the first success
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tries " << c.tries << ", failing " << c.failingWrites);
        // The log outlives the bridge of the previous case, and the counts below are meant for
        // this one alone.
        bench().Log().Clear();
        sim::SimBridge& bridge = AddBridge();
        for (std::uint32_t n = 1; n <= c.failingWrites; ++n) FailNth(bridge, kWriteCdb, n);
        const EEPROMImage image = Pattern(static_cast<std::uint8_t>(c.tries + 40));
        EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), image, c.tries), c.result);
        EXPECT_EQ(Count(kWriteCdb), c.writes);
        EXPECT_EQ(Count(kReadCdb), c.reads);
        // A failed write must leave the old bytes. The seeds used, 38 to 45, never equal 10h, so
        // the two images cannot be mistaken for each other.
        EXPECT_EQ(bridge.Flash().Eeprom(), AsSim(c.result == 1 ? image : Pattern(0x10)));
    }
}

TEST_F(EEPROMWriteTest, FailedReadBackFails) {
    sim::SimBridge& bridge = AddBridge();
    FailEvery(bridge, kReadCdb);
    EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), Pattern(0x22), 1), 0);
}

// The device delivers all 128 bytes, equal to what was written, and then the request fails
// (it drops off the bus): a failed read-back is a failure whatever the data.
TEST_F(EEPROMWriteTest, ReadBackWithEqualDataButAFailedRequestFails) {
    sim::SimBridge& bridge = AddBridge();
    // The drop comes only after 128 bytes, so the comparison alone would pass and the request
    // status has to decide.
    bridge.Faults().Add({.cdbPrefix = kReadCdb, .kind = sim::FaultKind::Unplug, .bytes = 128});
    EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), Pattern(0x22), 1), 0);
    EXPECT_EQ(bridge.Flash().Eeprom(), AsSim(Pattern(0x22)));  // the write itself went through
}

TEST_F(EEPROMWriteTest, ReadBackThatDiffersFails) {
    struct Case {
        std::size_t at;
        std::uint8_t stuck;
    };
    // First, middle and last byte, so a comparison that stops short of either end is caught.
    for (const Case& c : {Case{0, 0x01}, Case{77, 0x80}, Case{127, 0x40}}) {
        // Captures the case by value, so the factory does not depend on the loop variable once it
        // is stored in the bridge's configuration.
        sim::SimBridge& bridge = AddBridge([c](const sim::EepromImage& initial) {
            return std::make_unique<BadCellFlash>(initial, c.at, c.stuck);
        });
        EEPROMImage image{};  // all zero, so every stuck bit shows
        EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), image, 3), 0) << c.at;
    }
}

// The write reports success, but the read gives FFh throughout, which Pattern(1) does not match.
TEST_F(EEPROMWriteTest, BridgeWithoutEEPROMFailsTheVerify) {
    sim::SimBridge& bridge = AddBridge([](const sim::EepromImage&) { return std::make_unique<NoEepromFlash>(); });
    EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), Pattern(1), 1), 0);
}

// Covers a device lost after it was found and a path that never existed; both give 0 even with two
// tries.
TEST_F(EEPROMWriteTest, DeviceThatIsGoneFails) {
    sim::SimBridge& bridge = AddBridge();
    bridge.Unplug();
    EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), Pattern(1), 2), 0);
    EXPECT_EQ(EEPROMWriteVerify("\\\\?\\usbstor#no-such-device", Pattern(1), 2), 0);
}

// ---- presence test ----

TEST_F(EEPROMWriteTest, PresenceTestRestoresTheImage) {
    sim::SimBridge& bridge = AddBridge();
    EXPECT_EQ(TestEEPROMBuffer(bridge.InterfacePath()), 1);
    EXPECT_EQ(bridge.Flash().Eeprom(), AsSim(Pattern(0x10)));
    const auto writes = bench().Log().Matching(kWriteCdb);
    ASSERT_EQ(writes.size(), 3u);
    EEPROMImage first = Pattern(0x10);
    first[120] = 0xAA;
    first[121] = 0x55;
    EEPROMImage second = Pattern(0x10);
    second[120] = 0x55;
    second[121] = 0xAA;
    EXPECT_EQ(writes[0].dataOut, std::vector<std::uint8_t>(first.begin(), first.end()));
    EXPECT_EQ(writes[1].dataOut, std::vector<std::uint8_t>(second.begin(), second.end()));
    const EEPROMImage saved = Pattern(0x10);
    EXPECT_EQ(writes[2].dataOut, std::vector<std::uint8_t>(saved.begin(), saved.end()));
}

// The third write is the restore. Its result does not count, since both test patterns have been
// read back by then.
TEST_F(EEPROMWriteTest, PresenceTestPassesWhenOnlyTheRestoreFails) {
    sim::SimBridge& bridge = AddBridge();
    FailNth(bridge, kWriteCdb, 3);
    EXPECT_EQ(TestEEPROMBuffer(bridge.InterfacePath()), 1);
}

// Read 1 saves the image, reads 2 and 3 are the read-backs. A failure ends the test at once with
// no restoring write, as the counts show: when the second read-back fails, two writes have been
// sent and 55 AA stays at 120-121. A failed second write leaves the AA 55 of the first.
TEST_F(EEPROMWriteTest, PresenceTestFailures) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> failCdb;
        std::uint32_t nth;
        std::size_t writes;
        std::uint8_t left120, left121;  // what the EEPROM holds at 120-121 afterwards
    };
    const EEPROMImage original = Pattern(0x10);
    const Case cases[] = {
        {"first read", kReadCdb, 1, 0, original[120], original[121]},
        {"first write", kWriteCdb, 1, 1, original[120], original[121]},
        {"first read-back", kReadCdb, 2, 1, 0xAA, 0x55},
        {"second write", kWriteCdb, 2, 2, 0xAA, 0x55},
        {"second read-back", kReadCdb, 3, 2, 0x55, 0xAA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench().Log().Clear();
        sim::SimBridge& bridge = AddBridge();
        FailNth(bridge, c.failCdb, c.nth);
        EXPECT_EQ(TestEEPROMBuffer(bridge.InterfacePath()), 0);
        EXPECT_EQ(Count(kWriteCdb), c.writes);
        const sim::EepromImage now = bridge.Flash().Eeprom();
        EXPECT_EQ(now[120], c.left120);
        EXPECT_EQ(now[121], c.left121);
    }
}

// The first read-back gives FF FF instead of AA 55, so the second pattern is never written.
TEST_F(EEPROMWriteTest, PresenceTestFindsNoEEPROM) {
    sim::SimBridge& bridge = AddBridge([](const sim::EepromImage&) { return std::make_unique<NoEepromFlash>(); });
    EXPECT_EQ(TestEEPROMBuffer(bridge.InterfacePath()), 0);
    EXPECT_EQ(Count(kWriteCdb), 1u);
}

TEST_F(EEPROMWriteTest, PresenceTestCatchesAStuckTestByte) {
    // Byte 121 keeps bit 7: AA 55 reads back as AA D5 and fails at once.
    sim::SimBridge& bridge = AddBridge([](const sim::EepromImage& initial) {
        return std::make_unique<BadCellFlash>(initial, 121, 0x80);
    });
    EXPECT_EQ(TestEEPROMBuffer(bridge.InterfacePath()), 0);
    EXPECT_EQ(Count(kWriteCdb), 1u);
}

}  // namespace
}  // namespace kmp
