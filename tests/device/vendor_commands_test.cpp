// Vendor commands against a simulated bridge: register test, chip operation, value rules of
// the small reads, identity record, standby timer and reset.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "bridge_rig.h"
#include "device/identity_record.h"
#include "device/process_values.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kRead506A = {0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x50, 0x6A};
const Bytes kWrite506A = {0xDF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x50, 0x6A};

TEST(Register506ATest, WriteBackRule) {
    constexpr std::uint8_t kSaved = 0x5C;
    struct Row {
        const char* name;
        std::optional<sim::FaultRule> fault;
        bool readsOneAfterZero;
        int expected;
        std::uint8_t finalValue;
        std::size_t writes;
    };
    const Row rows[] = {
        {"first read fails: nothing written",
         sim::FaultRule{.cdbPrefix = kRead506A, .when = sim::FaultWhen::Nth, .nth = 1,
                        .kind = sim::FaultKind::CheckCondition},
         true, 0, kSaved, 0},
        {"zero write fails: saved value written back",
         sim::FaultRule{.cdbPrefix = kWrite506A, .when = sim::FaultWhen::Nth, .nth = 1,
                        .kind = sim::FaultKind::RequestFails},
         true, 0, kSaved, 2},
        {"reads 01h: saved value with bit 0 inverted", std::nullopt, true, 1, kSaved ^ 0x01, 2},
        {"reads anything else: saved value restored", std::nullopt, false, 0, kSaved, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::BridgeRig rig;
        const std::array<std::uint8_t, 1> saved{kSaved};
        rig.bridge.PokeRegisters(0x506A, saved);
        rig.bridge.SetRegister506AReadsOneAfterZero(row.readsOneAfterZero);
        if (row.fault) rig.bridge.Faults().Add(*row.fault);

        EXPECT_EQ(TestRegister506A(rig.path), row.expected);
        EXPECT_EQ(rig.Count(kWrite506A), row.writes);
        EXPECT_EQ(rig.bridge.PeekRegister(0x506A), row.finalValue);
    }
}

TEST(ChipOperationTest, PollsUntilDoneWithSleepsBetween) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> pollsUntilDone;
        int expected;
        std::size_t polls;
        std::uint64_t benchMs;
        std::size_t finishes;
    };
    const Row rows[] = {
        {"done at the first poll", 1, 1, 1, 0, 1},
        {"done at the 50th poll", 50, 1, 50, 49 * 100, 1},
        {"never done", std::nullopt, 0, 50, 50 * 100, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::BridgeRig rig;
        rig.bridge.SetChipOpPollsUntilDone(row.pollsUntilDone);
        const std::uint64_t start = rig.bench->Clock().NowMs();
        EXPECT_EQ(RunChipOperation(rig.path), row.expected);
        EXPECT_EQ(rig.bench->Clock().NowMs() - start, row.benchMs);
        EXPECT_EQ(rig.Count({0xFF, 0x04, 0xC8, 0x02}), 1u);
        EXPECT_EQ(rig.Count({0xFF, 0x04, 0xC8, 0x03}), row.polls);
        EXPECT_EQ(rig.Count({0xFF, 0x04, 0xC8, 0x01}), row.finishes);
    }
}

TEST(ChipOperationTest, FailedCommandsEndTheSequence) {
    struct Row {
        const char* name;
        sim::FaultRule fault;
        std::size_t polls;
    };
    const Row rows[] = {
        {"start fails", {.cdbPrefix = {0xFF, 0x04, 0xC8, 0x02}, .kind = sim::FaultKind::CheckCondition}, 0},
        {"third status poll fails",
         {.cdbPrefix = {0xFF, 0x04, 0xC8, 0x03}, .when = sim::FaultWhen::Nth, .nth = 3,
          .kind = sim::FaultKind::RequestFails},
         3},
        {"finish fails", {.cdbPrefix = {0xFF, 0x04, 0xC8, 0x01}, .kind = sim::FaultKind::CheckCondition}, 1},
        {"a status answer past its time-out",
         {.cdbPrefix = {0xFF, 0x04, 0xC8, 0x03}, .kind = sim::FaultKind::ServiceTime, .serviceMs = 11000}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::BridgeConfig config;
        config.chipOpPollsUntilDone = row.polls == 1 ? std::optional<std::uint32_t>(1) : std::nullopt;
        test::BridgeRig rig(config);
        rig.bridge.Faults().Add(row.fault);
        EXPECT_EQ(RunChipOperation(rig.path), 0);
        EXPECT_EQ(rig.Count({0xFF, 0x04, 0xC8, 0x03}), row.polls);
    }
}

// Only the 50 polls bound the wait: status answers that take 400 ms each (well inside the
// command's time-out) still let a bridge that finishes at poll 45 pass.
TEST(ChipOperationTest, SlowStatusAnswersCountAsPollsNotAsTime) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> pollsUntilDone;
        int expected;
        std::size_t polls;
    };
    const Row rows[] = {
        {"done at poll 45", 45, 1, 45},
        {"done at poll 50", 50, 1, 50},
        {"never done", std::nullopt, 0, 50},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::BridgeConfig config;
        config.chipOpPollsUntilDone = row.pollsUntilDone;
        test::BridgeRig rig(config);
        rig.bridge.Faults().Add(
            {.cdbPrefix = {0xFF, 0x04, 0xC8, 0x03}, .kind = sim::FaultKind::ServiceTime, .serviceMs = 400});
        const std::uint64_t start = rig.bench->Clock().NowMs();
        EXPECT_EQ(RunChipOperation(rig.path), row.expected);
        EXPECT_EQ(rig.Count({0xFF, 0x04, 0xC8, 0x03}), row.polls);
        EXPECT_EQ(rig.Count({0xFF, 0x04, 0xC8, 0x01}), row.expected == 1 ? 1u : 0u);
        const std::uint64_t sleeps = row.expected == 1 ? row.polls - 1 : row.polls;
        EXPECT_EQ(rig.bench->Clock().NowMs() - start, row.polls * 400 + sleeps * 100);
    }
}

TEST(VendorValueTest, EngineSelectRegisterThreshold) {
    struct Row {
        std::uint8_t byte1;
        bool readFails;
        int expected;
    };
    const Row rows[] = {{0xB3, false, 0}, {0xB4, false, 1}, {0xFF, false, 1}, {0x00, false, 0}, {0xB4, true, 0}};
    for (const Row& row : rows) {
        test::BridgeRig rig;
        const std::array<std::uint8_t, 4> value{0xB4, row.byte1, 0xB4, 0xB4};
        rig.bridge.PokeRegisters(0xFDB0, value);
        if (row.readFails) rig.bridge.Faults().Add({.cdbPrefix = {0xDF}, .kind = sim::FaultKind::RequestFails});
        EXPECT_EQ(CheckRegFDB0(rig.path), row.expected) << int(row.byte1) << " " << row.readFails;
    }
}

TEST(VendorValueTest, SmartStatusAcceptsOnlyThresholdNotExceeded) {
    for (const bool exceeded : {false, true}) {
        sim::BridgeConfig config;
        config.master->smartThresholdExceeded = exceeded;
        test::BridgeRig rig(config);
        EXPECT_EQ(SmartReturnStatus(rig.path), exceeded ? 0 : 1);
    }
    test::BridgeRig rig;
    rig.bridge.Faults().Add({.cdbPrefix = {0xDF}, .kind = sim::FaultKind::ShortTransfer, .bytes = 0});
    EXPECT_EQ(SmartReturnStatus(rig.path), 0);  // nothing came back: not C2h
}

TEST(VendorValueTest, InfoBlockAndRevisionDataOfTheModel) {
    test::BridgeRig rig;
    const sim::ChipModel& model = rig.bridge.Model();

    const auto block = ReadInfoBlock(rig.path);
    ASSERT_EQ(block.has_value(), model.hasInfoBlock);
    if (block) {
        EXPECT_TRUE(block->HasMark());
        EXPECT_EQ(block->VendorId(), model.infoBlock[2] << 8 | model.infoBlock[3]);
        EXPECT_EQ(block->ProductId(), model.infoBlock[4] << 8 | model.infoBlock[5]);
        EXPECT_EQ(block->ModelDigits(), std::string(model.name.substr(1, 3)));
        EXPECT_EQ(CheckInfoBlockMode(rig.path),
                  model.infoBlock[6] == 2 && model.infoBlock[7] == 0 ? 1 : 0);
    }
    EXPECT_EQ(ReadRevisionTagText(rig.path), std::optional<std::string>(std::string(model.revisionTag)));

    std::array<std::uint8_t, 32> revision{};
    EXPECT_EQ(ReadRevisionCode(rig.path, revision), model.revisionCode);
    const auto before = rig.Log().size();
    std::array<std::uint8_t, 8> tooShort{};
    EXPECT_EQ(ReadRevisionCode(rig.path, tooShort), 0);
    EXPECT_EQ(rig.Log().size(), before);
}

TEST(VendorValueTest, RevisionD2IsAskedOnlyOfChipCode8) {
    struct Row {
        const char* model;
        int expected;
    };
    // d784 carries revision bytes ABh and D2h; d904 has B3h; d768 A2h.
    const Row rows[] = {{"d784", 1}, {"d904", 0}, {"d768", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        sim::BridgeConfig config;
        config.model = row.model;
        test::BridgeRig rig(config);
        for (const std::uint8_t code : {0, 7, 9, 17, 35}) EXPECT_EQ(IsRevisionD2(rig.path, code), 0);
        EXPECT_EQ(rig.Log().size(), 0u);
        EXPECT_EQ(IsRevisionD2(rig.path, 8), row.expected);
        EXPECT_EQ(rig.Log().size(), 1u);
    }
    sim::BridgeConfig config;
    config.model = "d784";
    for (const sim::FaultKind kind : {sim::FaultKind::RequestFails, sim::FaultKind::CheckCondition}) {
        test::BridgeRig rig(config);
        rig.bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA0}, .kind = kind});
        EXPECT_EQ(IsRevisionD2(rig.path, 8), 0);
    }
    test::BridgeRig shortAnswer(config);
    shortAnswer.bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA0}, .kind = sim::FaultKind::ShortTransfer, .bytes = 18});
    EXPECT_EQ(IsRevisionD2(shortAnswer.path, 8), 0);  // byte 18 never arrived
}

TEST(VendorValueTest, InfoBlockModeNeedsTheMarkAndVersionTwoZero) {
    using Block = std::array<std::uint8_t, 16>;
    const Block marked{0xF4, 0xE7, 0x3A, 0x9B, 0x5A, 0x01, 2, 0, '3', '4', '0', '1', 2, 10, 5, 1};
    Block unmarked = marked;
    unmarked[0] = 0x00;
    Block halfMarked = marked;
    halfMarked[1] = 0xE6;
    Block version21 = marked;
    version21[7] = 1;
    Block version30 = marked;
    version30[6] = 3;
    struct Row {
        const char* name;
        std::optional<Block> block;  // empty: the model's own (d768: version 1.0)
        int expected;
    };
    const Row rows[] = {
        {"mark and 2.0", marked, 1},       {"2.0 without the mark", unmarked, 0}, {"half the mark", halfMarked, 0},
        {"2.1", version21, 0},             {"3.0", version30, 0},                 {"the model's 1.0", std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::BridgeConfig config;
        config.infoBlock = row.block;
        test::BridgeRig rig(config);
        EXPECT_EQ(CheckInfoBlockMode(rig.path), row.expected);
    }
    sim::BridgeConfig config;
    config.infoBlock = marked;
    for (const sim::FaultRule& fault :
         {sim::FaultRule{.cdbPrefix = {0xE0}, .kind = sim::FaultKind::RequestFails},
          sim::FaultRule{.cdbPrefix = {0xE0}, .kind = sim::FaultKind::ShortTransfer, .bytes = 6}}) {
        test::BridgeRig rig(config);
        rig.bridge.Faults().Add(fault);
        EXPECT_EQ(CheckInfoBlockMode(rig.path), 0);
    }
}

TEST(VendorValueTest, VendorStandbyTimer) {
    struct Row {
        std::int32_t option;
        std::uint32_t minutes;
        std::uint8_t flag;
        std::uint32_t timer;
    };
    const Row rows[] = {{1, 0, 0, 0}, {1, 5, 1, 3000}, {0, 5, 0, 3000}, {2, 5, 1, 3000}, {-1, 5, 1, 3000}};
    for (const Row& row : rows) {
        EnDVR228StandbyTime.store(row.option);
        test::BridgeRig rig;
        EXPECT_EQ(SetStandbyTimerVendor(rig.path, row.minutes), 1);
        EXPECT_EQ(rig.bridge.VendorStandby().flag, row.flag);
        EXPECT_EQ(rig.bridge.VendorStandby().timer, row.timer);  // the timer goes out either way
    }
    EnDVR228StandbyTime.store(0);
}

TEST(VendorValueTest, IdentityRecordReachesTheBridgeWithItsIds) {
    test::BridgeRig rig;
    platform::LocalTime t;
    t.weekday = 3;
    t.second = 7;
    t.millisecond = 45;
    const IdentityRecord record = BuildIdentityRecord(t, 9, "SERIAL-1");
    ASSERT_EQ(WriteIdentityRecord(rig.path, 0x1234, 0xABCD, record), 1);
    const auto written = rig.bridge.IdentityRecord();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->vendorId, 0x1234);
    EXPECT_EQ(written->productId, 0xABCD);
    EXPECT_EQ(written->record, Bytes(record.begin(), record.end()));
}

TEST(VendorValueTest, MemoryRoundTripAndOneByteRead) {
    test::BridgeRig rig;
    const std::array<std::uint8_t, 3> data{0x11, 0x22, 0x33};
    ASSERT_EQ(WriteBridgeMemory(rig.path, data, 0x7054), 1);
    std::array<std::uint8_t, 3> back{};
    ASSERT_EQ(ReadBridgeMemory(rig.path, back, 0x7054), 1);
    EXPECT_EQ(back, data);
    std::array<std::uint8_t, 2> guard{0xEE, 0xEE};
    ASSERT_EQ(ReadBridgeMemory(rig.path, std::span(guard).first(1), 0x7055), 1);
    EXPECT_EQ(guard[0], 0x22);
    EXPECT_EQ(guard[1], 0xEE);
    Bytes tooLong(0x10000);
    EXPECT_EQ(ReadBridgeMemory(rig.path, tooLong, 0), 0);
    EXPECT_EQ(WriteBridgeMemory(rig.path, tooLong, 0), 0);
}

TEST(VendorValueTest, EepromImageRoundTrip) {
    test::BridgeRig rig;
    std::array<std::uint8_t, 128> image{};
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(0xFF - i);
    ASSERT_EQ(WriteEEPROMBuffer(rig.path, image), 1);
    std::array<std::uint8_t, 128> back{};
    ASSERT_EQ(ReadEEPROMBuffer(rig.path, back), 1);
    // Written without erase: programming only clears bits of the erased (FFh) image.
    EXPECT_EQ(back, image);
}

TEST(VendorValueTest, ResetBridgeRestartsIt) {
    test::BridgeRig rig;
    EXPECT_EQ(ResetBridge(rig.path), 1);
    EXPECT_EQ(rig.bridge.RestartCount(), 1u);
    EXPECT_FALSE(rig.bridge.Present());
    EXPECT_EQ(SendCdromVendorCommand(rig.path), 0);  // away
}

TEST(VendorValueTest, CommandsWithNoAnswerReachTheBridge) {
    test::BridgeRig rig;
    SendCdromVendorCommand(rig.path);
    SendVendorCmd25(rig.path);
    EXPECT_EQ(SendVendorCmd0F(rig.path, {0xC7, 0xD8, 0x02, 0x20}, 32), 1);
    EXPECT_EQ(rig.bridge.Command25Count(), 1u);
    ASSERT_EQ(rig.bridge.Commands0F().size(), 1u);
    EXPECT_EQ(rig.bridge.Commands0F()[0].value, 32);
    EXPECT_EQ(rig.bridge.Commands0F()[0].opcodes, (std::array<std::uint8_t, 4>{0xC7, 0xD8, 0x02, 0x20}));
}

}  // namespace
}  // namespace kmp
