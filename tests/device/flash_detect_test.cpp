// Flash identification over the bench's serial parts, and flashes that answer nothing useful.
#include <gtest/gtest.h>

#include "device/flash_detect.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

// Runs three flash detectors against simulated parts and scripted ID answers, checking the result
// together with the record they fill in. Their rules differ, so one part may get different types
// from each, and the table test compares two of the matchers directly without a device. A result
// of 0 means the probes were answered but nothing matched; a result of 1 with a default record
// means the first probe itself failed. Scripted answers are used up one per ID read, which is how
// a test steers the search to a chosen probe.
constexpr FlashOpcodes Plain(FlashTypeCode t) { return FlashOpcodes{.type = t}; }

// The columns are independent: BG25Q80 is type 16 for DetectSpiFlash but 17 for the other two, and
// ACE25C40 is unknown to the first yet 18 for the others. A change to one detector's rules should
// move only its own column.
struct PartCase {
    const char* part;
    int result;            // of DetectSpiFlash
    FlashOpcodes opcodes;  // of DetectSpiFlash
    FlashTypeCode direct;  // type of DetectSpiFlashDirect (FFh: result 0)
    FlashTypeCode fromId;  // type of DetectSpiFlashFromId (FFh: result 0)
};

class FlashDetect : public test::FlashFixture, public ::testing::WithParamInterface<PartCase> {};

TEST_P(FlashDetect, IdentifiesThePart) {
    const PartCase& c = GetParam();
    AddSerialFlashBridge(c.part);
    FlashOpcodes opcodes;
    EXPECT_EQ(DetectSpiFlash(path(), opcodes), c.result);
    // Compares the whole record, opcodes included; for the other two detectors only the type is
    // checked.
    EXPECT_EQ(opcodes, c.opcodes);

    // Each detector gets a new record, so a type left by the one before cannot pass for its own.
    FlashOpcodes direct;
    EXPECT_EQ(DetectSpiFlashDirect(path(), direct), c.direct == 0xFF ? 0 : 1);
    EXPECT_EQ(direct.type, c.direct);

    FlashOpcodes fromId;
    EXPECT_EQ(DetectSpiFlashFromId(path(), fromId), c.fromId == 0xFF ? 0 : 1);
    EXPECT_EQ(fromId.type, c.fromId);
}

// The function at the end names each test after its part. GoogleTest accepts only letters, digits
// and underscores there and needs the names to be unique, so a part with a hyphen would have to be
// rewritten.
INSTANTIATE_TEST_SUITE_P(
    FlashChips, FlashDetect,
    ::testing::Values(
        PartCase{"PM25LV040", 1, Plain(3), 3, 15}, PartCase{"SST25VF040B", 1, {0x60, 0x52, 0xAF, 0x20, 4}, 4, 0xFF},
        PartCase{"M25P40", 1, Plain(5), 5, 0xFF}, PartCase{"AT25DF041A", 1, Plain(6), 6, 0xFF},
        PartCase{"MX25L4005", 1, Plain(7), 7, 0xFF}, PartCase{"MX25U4033", 1, Plain(7), 7, 0xFF},
        PartCase{"W25X40", 1, Plain(8), 8, 0xFF}, PartCase{"A25L040", 1, Plain(9), 9, 0xFF},
        PartCase{"EN25F40", 1, Plain(10), 10, 0xFF}, PartCase{"F25L04PA", 1, Plain(11), 11, 0xFF},
        PartCase{"LE25FW406", 1, {0xC7, 0xD8, 0x02, 0xD7, 12}, 12, 0xFF},
        PartCase{"GD25Q40", 1, {0xC7, 0x52, 0x02, 0x20, 13}, 13, 13}, PartCase{"FM25F04", 1, Plain(14), 14, 0xFF},
        PartCase{"IS25LQ040", 1, Plain(15), 15, 15}, PartCase{"BY25Q40", 1, Plain(16), 16, 16},
        PartCase{"BG25Q80", 1, Plain(16), 17, 17}, PartCase{"ACE25C40", 0, Plain(0xFF), 18, 18},
        PartCase{"XT25F04", 0, Plain(0xFF), 19, 19}, PartCase{"P25Q40", 0, Plain(0xFF), 20, 20}),
    [](const auto& p) { return std::string(p.param.part); });

TEST(FlashIdTables, DirectTableChecksItsOwnRowsAfterTheBaseOnes) {
    struct Case {
        FlashIdAnswer id;
        std::optional<FlashTypeCode> direct;
        std::optional<FlashTypeCode> fromId;
    };
    // The same ID can mean different things to the two matchers: 7F 9D 13 is type 3 in one and 15
    // in the other, and 0B 40 12 is found by the second only. The rows of all FFh and all 00h make
    // sure that no rule open to any maker catches an answer without content.
    const std::vector<Case> cases{
        {{0xEF, 0x40, 0x13, 0}, 8, std::nullopt},   // a base row wins over "any, 40h, 13h"
        {{0x5E, 0x40, 0x11, 0}, 18, std::nullopt},  // any maker with 40h 11h
        {{0x9D, 0x60, 0x13, 0}, 15, 15},
        {{0x7F, 0x9D, 0x13, 0}, 3, 15},
        {{0x0E, 0x40, 0x11, 0}, 18, 18},
        {{0x0E, 0x40, 0x15, 0}, std::nullopt, std::nullopt},
        {{0x0B, 0x40, 0x12, 0}, std::nullopt, 19},
        {{0x68, 0x40, 0x16, 0}, 18, 18},
        {{0x85, 0x60, 0x00, 0}, 20, 20},
        {{0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt, std::nullopt},
        {{0x00, 0x00, 0x00, 0x00}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.id));
        const auto direct = MatchJedecIdDirect(c.id);
        const auto fromId = MatchFlashIdFromId(c.id);
        // Reduces the matched record to its type but keeps the empty case, so a missing match
        // cannot be confused with a type value.
        EXPECT_EQ(direct ? std::optional(direct->type) : std::nullopt, c.direct);
        EXPECT_EQ(fromId ? std::optional(fromId->type) : std::nullopt, c.fromId);
    }
}

class FlashDetectBadAnswers : public test::FlashFixture {};

TEST_F(FlashDetectBadAnswers, UnusableAnswersGiveNotIdentified) {
    struct Case {
        const char* name;
        // One inner list for each ID read, in the order the reads happen.
        std::vector<std::vector<std::uint8_t>> answers;
    };
    const std::vector<Case> cases{
        {"all FFh", {{0xFF, 0xFF, 0xFF, 0xFF}}},
        {"all 00h", {{0x00, 0x00, 0x00, 0x00}}},
        {"changes between reads", {{0x12, 0x34, 0x56, 0x78}, {0x9A, 0xBC, 0xDE, 0xF0}, {0x00, 0x11, 0x22, 0x33}}},
        {"unknown maker", {{0x4A, 0x20, 0x13, 0x4A}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge("W25X40");
        engine().WithFlash([&](sim::SerialNorFlash& f) { f.SetIdSequence(c.answers); });
        // All three run on the same bridge, so the log is cleared for each to keep the command
        // count its own.
        for (auto detector : {DetectSpiFlash, DetectSpiFlashDirect, DetectSpiFlashFromId}) {
            bench().Log().Clear();
            FlashOpcodes opcodes;
            EXPECT_EQ(detector(path(), opcodes), 0);
            EXPECT_EQ(opcodes, FlashOpcodes{});
            // A full DetectSpiFlash search makes four reads of two commands each and two ID reads
            // of one command, 10 in all, so the limit leaves little room for retries.
            EXPECT_LE(bench().Log().Size(), 12u) << "a bounded number of probes";
        }
    }
}

TEST_F(FlashDetectBadAnswers, NoAnswerToTheFirstProbeReportsUnknownAtOnce) {
    struct Case {
        const char* name;
        int (*detector)(const std::string&, FlashOpcodes&);
        // A CDB prefix that hits the detector's opening command: DetectSpiFlash starts with a raw
        // SPI command, the other two with an ID read.
        std::vector<std::uint8_t> firstCommand;
    };
    const std::vector<Case> cases{
        {"DetectSpiFlash", DetectSpiFlash, {0xFF, 0x04, 0x20}},
        {"DetectSpiFlashDirect", DetectSpiFlashDirect, {0xFF, 0x04, 0x15}},
        {"DetectSpiFlashFromId", DetectSpiFlashFromId, {0xFF, 0x04, 0x15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddSerialFlashBridge("W25X40");
        bridge.Faults().Add({.cdbPrefix = c.firstCommand, .kind = sim::FaultKind::CheckCondition});
        bench().Log().Clear();
        FlashOpcodes opcodes;
        // A default record would pass the comparison below even if the detector never wrote to it;
        // the 3 proves that it is reset.
        opcodes.type = 3;
        // Callers cannot take 1 alone as identified and have to look at the type as well.
        EXPECT_EQ(c.detector(path(), opcodes), 1);
        EXPECT_EQ(opcodes, FlashOpcodes{});
        EXPECT_EQ(bench().Log().Size(), 1u);
    }
}

TEST_F(FlashDetectBadAnswers, AFailedLaterProbePassesTheSearchOn) {
    // An SST part answers 9Fh with an ID no row knows; its 90h probe fails, so ABh and the
    // later probes run, and none of them knows the part either.
    sim::SimBridge& bridge = AddSerialFlashBridge("SST25VF040B");
    // The prefix runs up to the opcode byte, so the 9Fh probe before it and the ABh probe after
    // it, which use the same command, still work.
    bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x20, 0x01, 0x01, 0x90}, .kind = sim::FaultKind::CheckCondition});
    FlashOpcodes opcodes;
    EXPECT_EQ(DetectSpiFlash(path(), opcodes), 0);
    // One raw ABh read and one with dummy bytes show that the search went on to its last probe,
    // unlike a failure of the very first probe, which ends it.
    EXPECT_EQ(Logged({0xFF, 0x04, 0x20, 0x01, 0x01, 0xAB}).size(), 1u);
    EXPECT_EQ(Logged({0xFF, 0x04, 0x15, 0x03, 0xAB, 0x03}).size(), 1u);
}

// Parts that answer only a later probe: every ID read before it gets an answer no rule knows,
// so each probe's own rule and record decide. The ID reads go 9Fh, 90h, ABh, 15h (commands),
// then 15h and ABh with three dummy bytes (three-byte ID reads).
TEST_F(FlashDetectBadAnswers, EachLaterProbeMatchesByItsOwnRuleAndGivesItsRecord) {
    using Answer = std::vector<std::uint8_t>;
    // Matches no rule at any probe, so each x placed in front moves the search on by one read.
    const Answer x{0x4A, 0x4A, 0x4A, 0x4A};
    constexpr FlashOpcodes kSst{.chipErase = 0x60, .blockErase = 0x52, .program = 0xAF, .sectorErase = 0x20, .type = 4};
    constexpr FlashOpcodes kAtmel{.chipErase = 0x62, .blockErase = 0x52, .program = 0x02, .sectorErase = 0x20, .type = 6};
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        int result;
        FlashOpcodes opcodes;
        std::size_t idReads;
    };
    // In the row for ABh with b3 9Dh, the 9Fh and 90h reads each use up an x and the third read
    // matches, giving type 3 after three reads. The raw 90h and ABh probes look at b3, while raw
    // 15h and both ID reads look at b0. The mirrored rows put the same value at the other end and
    // must run through all six reads without a match, which would catch a rule that tests the
    // wrong byte.
    const std::vector<Case> cases{
        {"90h: b3 BFh", {x, {0x00, 0x00, 0x00, 0xBF}}, 1, kSst, 2},
        {"90h: BFh in b0 is no match", {x, {0xBF, 0x4A, 0x4A, 0x4A}, x, x, x, x}, 0, FlashOpcodes{}, 6},
        {"ABh: b3 9Dh", {x, x, {0x4A, 0x4A, 0x4A, 0x9D}}, 1, Plain(3), 3},
        {"ABh: b3 05h", {x, x, {0x4A, 0x4A, 0x4A, 0x05}}, 1, Plain(5), 3},
        {"ABh: 05h in b0 is no match", {x, x, {0x05, 0x4A, 0x4A, 0x4A}, x, x, x}, 0, FlashOpcodes{}, 6},
        {"15h: b0 1Fh", {x, x, x, {0x1F, 0x4A, 0x4A, 0x4A}}, 1, kAtmel, 4},
        {"15h: 1Fh in b3 is no match", {x, x, x, {0x4A, 0x4A, 0x4A, 0x1F}, x, x}, 0, FlashOpcodes{}, 6},
        {"15h as ID read: b0 1Fh", {x, x, x, x, {0x1F, 0x4A, 0x4A, 0x4A}}, 1, kAtmel, 5},
        {"ABh with dummy bytes: b0 05h", {x, x, x, x, x, {0x05, 0x4A, 0x4A, 0x4A}}, 1, Plain(5), 6},
        {"ABh with dummy bytes: 05h in b3 is no match", {x, x, x, x, x, {0x4A, 0x4A, 0x4A, 0x05}}, 0, FlashOpcodes{},
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge("W25X40");
        engine().WithFlash([&](sim::SerialNorFlash& f) { f.SetIdSequence(c.answers); });
        bench().Log().Clear();
        FlashOpcodes opcodes;
        EXPECT_EQ(DetectSpiFlash(path(), opcodes), c.result);
        EXPECT_EQ(opcodes, c.opcodes);
        // Counts the data-in halves only, so a raw probe made of two commands counts as one read.
        const std::size_t commandReads = Logged({0xFF, 0x04, 0x21}).size();  // data-in after 9Fh, 90h, ABh, 15h
        const std::size_t idReads = Logged({0xFF, 0x04, 0x15}).size();
        EXPECT_EQ(commandReads + idReads, c.idReads);
        // The fifth and sixth reads use the same command and differ only in opcode and dummy
        // count, so the total alone would not reveal that they were swapped or repeated.
        if (c.idReads >= 5) {
            EXPECT_EQ(Logged({0xFF, 0x04, 0x15, 0x03, 0x15, 0x00}).size(), 1u);
        }
        if (c.idReads == 6) {
            EXPECT_EQ(Logged({0xFF, 0x04, 0x15, 0x03, 0xAB, 0x03}).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace kmp
