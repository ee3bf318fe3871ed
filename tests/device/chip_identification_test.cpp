// Chip codes, revisions, flash types, version texts and firmware presence, read from bench
// bridges of every model in the bench's table.
#include <gtest/gtest.h>

#include <set>

#include "bridge_rig.h"
#include "device/chip_identification.h"
#include "device/process_values.h"
#include "sim/chip_models.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

// Puts bench bridges of chosen models in front of the identification functions. `path()` and
// `engine()` refer to the bridge added last, which lets one test walk through a table of models on
// one bench.
class ChipIdentification : public test::FlashFixture {
protected:
    // Mind the order: the model comes first here but second in AddSerialFlashBridge. The flash
    // part matters only to tests that probe it.
    sim::SimBridge& AddModel(const std::string& model, std::string_view part = "W25X40") {
        return AddSerialFlashBridge(part, model);
    }
};

TEST_F(ChipIdentification, EveryBenchModel) {
    // The two codes can differ, because GetChipCodeRev reports some variants under another code
    // with a revision. For d768-712C1, GetChipCode gives 3, while the other gives code 1 and
    // revision 2, packed as 0x0201. d790A2 goes from 14 to 15 in the same way.
    struct Case {
        const char* model;
        ChipCode code;     // GetChipCode
        ChipCode revCode;  // GetChipCodeRev, low byte
        std::uint8_t revision;
    };
    const std::vector<Case> cases{
        {"d768", 4, 4, 2},          {"d712", 1, 1, 3},          {"d768-712C1", 3, 1, 2},   {"d768C0", 5, 4, 1},
        {"d768C3", 6, 4, 4},        {"d768E", 7, 7, 1},         {"d784", 8, 8, 50},        {"d823", 9, 9, 0},
        {"d846", 11, 11, 0},        {"d871", 12, 12, 0},        {"d143", 13, 13, 0},       {"d790", 14, 14, 0},
        {"d790A1", 15, 15, 2},      {"d790A2", 14, 15, 3},      {"d790A3", 16, 16, 4},     {"d904", 17, 17, 19},
        {"d917", 18, 18, 0},        {"d186", 19, 19, 0},        {"d318", 20, 20, 0},       {"d228", 21, 21, 0},
        {"d247", 22, 22, 0},        {"d261", 23, 23, 0},        {"d275", 24, 24, 0},       {"d403", 25, 25, 0},
        {"d340", 26, 26, 0},        {"d466", 27, 27, 0},        {"d479", 28, 28, 0},       {"d688", 29, 29, 0},
        {"d745", 30, 30, 0},        {"info403", 25, 25, 1},     {"info871", 12, 12, 3},    {"reg790", 31, 31, 0},
        {"reg751", 32, 32, 0},      {"reg768", 33, 33, 0},      {"reg712", 34, 34, 0},     {"d846-255", 11, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        AddModel(c.model);
        EXPECT_EQ(GetChipCode(path()), c.code);
        // One call returns both values: the code in the low byte and the revision in the high
        // byte. For d768C3 that is 0x0404, code 4 with revision 4.
        const std::uint16_t rev = GetChipCodeRev(path());
        EXPECT_EQ(rev & 0xFF, c.revCode);
        EXPECT_EQ(rev >> 8, c.revision);
    }
}

// Guards the bench's model table and not only the reading code: if the last model reporting some
// code is dropped from the table, this test names the code.
TEST_F(ChipIdentification, TheBenchReportsEveryReachableCode) {
    std::set<int> codes;
    for (const sim::ChipModel& m : sim::ChipModels()) {
        AddModel(std::string(m.name));
        // A set, because several models share a code; d846 and d846-255, for example, both report
        // 11.
        codes.insert(GetChipCode(path()));
    }
    for (int code = 1; code <= 35; ++code) {
        if (code == 2 || code == 10 || code == 35) continue;  // no device reports these
        EXPECT_TRUE(codes.count(code)) << "no bench model reports chip code " << code;
    }
}

// Shows which failures lose the chip code altogether and which only lose the finer variant or the
// revision.
TEST_F(ChipIdentification, FailedCommandsFallBack) {
    struct Case {
        const char* name;
        const char* model;
        sim::FaultRule fault;
        ChipCode code;
        std::uint16_t rev;
    };
    // The rule applies to commands that begin with `prefix`, so a longer prefix picks out one
    // particular register or block read and lets other commands through.
    const auto failing = [](std::vector<std::uint8_t> prefix) {
        return sim::FaultRule{.cdbPrefix = std::move(prefix), .kind = sim::FaultKind::CheckCondition};
    };
    // A failed info block read and a block without its mark are different cases: for info403 the
    // first falls back to the register bits and yields 33, the second yields 0. A failed revision
    // tag on d768C3 gives the plain code 4 instead of 6. In `1 | 1 << 8` the shift binds first, so
    // the value is 0x0101: code 1, revision 1.
    const std::vector<Case> cases{
        {"INQUIRY fails", "d768", failing({0x12}), 0, 0},
        {"chip ID register fails", "info403", failing({0xDF, 0x10, 0x00, 0x00, 0x02}), 0, 0},
        {"info block fails: register bits", "info403", failing({0xE0}), 33, 33},
        {"info block without its mark", "info403",
         {.cdbPrefix = {0xE0}, .kind = sim::FaultKind::ShortTransfer, .bytes = 0}, 0, 0},
        {"revision tag fails keeps the code", "d768C3", failing({0xFF, 0x04, 0x30}), 4, 4},
        {"revision tag fails on chip 1: revision 1", "d712", failing({0xFF, 0x04, 0x30}), 1, 1 | 1 << 8},
        {"revision block fails on chip 8: revision 0", "d784", failing({0xFF, 0x04, 0xA0}), 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is added before either function runs and must affect both, since each sends its
        // own commands.
        AddModel(c.model).Faults().Add(c.fault);
        EXPECT_EQ(GetChipCode(path()), c.code);
        EXPECT_EQ(GetChipCodeRev(path()), c.rev);
    }
}

// Most rows follow byte 8 minus A0h in eight bits: B3h gives 19, and 00h wraps round to 60h. C2h
// and C4h are exceptions that give 13 and 14 instead of 34 and 36. Byte 18 equal to D2h changes
// the result only next to ABh, from 11 to 50; with ACh it still gives 12.
TEST(ChipRevision, FromTheRevisionBlock) {
    struct Case {
        std::uint8_t byte8;
        std::uint8_t byte18;
        std::uint8_t revision;
    };
    const std::vector<Case> cases{{0xA8, 0, 8},    {0xA9, 0, 9},    {0xAA, 0, 10},   {0xAB, 0, 11},
                                  {0xAB, 0xD2, 50}, {0xAC, 0xD2, 12}, {0xC2, 0, 13},  {0xC4, 0, 14},
                                  {0xB3, 0, 19},   {0xA0, 0, 0},    {0x00, 0, 0x60}, {0xFF, 0, 0x5F}};
    for (const Case& c : cases) {
        // Widened to int because the trace would print a std::uint8_t as a character.
        SCOPED_TRACE(int{c.byte8});
        EXPECT_EQ(RevisionFromBlock(c.byte8, c.byte18), c.revision);
    }
}

// Covers three sources for the flash type: the type word, a probe of the part, and the word first
// with a probe after it for certain chips and values.
TEST_F(ChipIdentification, FlashTypeCodes) {
    struct Case {
        const char* name;
        const char* model;
        const char* part;
        std::optional<std::optional<std::uint8_t>> typeWord;  // outer empty: the part's own; inner empty: fails
        FlashTypeCode type;
    };
    // Placed in a row, this empty inner optional makes the outer one hold a value: a type word is
    // configured, and reading it fails. That differs from std::nullopt, which leaves the engine's
    // own word alone.
    const std::optional<std::uint8_t> fails;
    // Where a nonzero type word decides, the code is the word plus 2: 1 gives 3, 3 gives 5 and 6
    // gives 8. Word 0 names no flash, so chip 1 answers FFh while chips 13 and 25 go on to the
    // part itself. GD25Q40 on chip 13 shows the switch: word 3 leads to a probe and 13, word 6
    // stays at 8.
    const std::vector<Case> cases{
        {"chip 7 probes", "d768E", "W25X40", std::nullopt, 8},
        {"chip 7, part no row knows", "d768E", "ACE25C40", std::nullopt, 0xFF},
        {"chip 18 probes", "d917", "MX25L4005", std::nullopt, 7},
        // Chips 7 and 18 never go by the type word, even when it names another flash.
        {"chip 18 ignores the type word", "d917", "MX25L4005", std::optional<std::uint8_t>(6), 7},
        {"chip 7 ignores the type word", "d768E", "ACE25C40", std::optional<std::uint8_t>(6), 0xFF},
        {"chip 1 type word", "d712", "W25X40", std::optional<std::uint8_t>(3), 5},
        {"chip 1 type word 0", "d712", "W25X40", std::optional<std::uint8_t>(0), 0xFF},
        {"chip 1 type word fails", "d712", "W25X40", fails, 0xFF},
        {"chip 8 type word", "d784", "W25X40", std::optional<std::uint8_t>(6), 8},
        {"chip 13 type word 0 probes", "d143", "W25X40", std::optional<std::uint8_t>(0), 8},
        {"chip 13 type word 3 probes", "d143", "GD25Q40", std::optional<std::uint8_t>(3), 13},
        {"chip 13 type word 6 does not probe", "d143", "GD25Q40", std::optional<std::uint8_t>(6), 8},
        {"chip 20 type word 3 probes", "d318", "IS25LQ040", std::optional<std::uint8_t>(3), 15},
        {"chip 21 type 5 probes directly", "d228", "XT25F04", std::optional<std::uint8_t>(3), 19},
        {"chip 21 type 3 keeps it", "d228", "XT25F04", std::optional<std::uint8_t>(1), 3},
        {"chip 21 type word fails, probe finds it", "d228", "P25Q40", fails, 20},
        {"chip 25 type word 0, ID read", "d403", "P25Q40", std::optional<std::uint8_t>(0), 20},
        {"chip 25 type 3, ID read", "d403", "GD25Q40", std::optional<std::uint8_t>(1), 13},
        {"chip 25 type 8 keeps it", "d403", "GD25Q40", std::optional<std::uint8_t>(6), 8},
        {"chip 25, ID read knows nothing", "d403", "W25X40", std::optional<std::uint8_t>(0), 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddModel(c.model, c.part);
        // The test looks at the outer optional only; the dereferenced inner one may be empty,
        // which makes the read fail.
        if (c.typeWord) engine().SetTypeWord(*c.typeWord);
        // The chip code is read from the bridge, so a row also depends on its model being
        // identified correctly.
        EXPECT_EQ(GetFlashTypeCode(GetChipCode(path()), path()), c.type);
    }
}

TEST_F(ChipIdentification, FlashTypeCodeWithAProbeThatMatchesNothing) {
    AddModel("d228", "XT25F04");
    engine().SetTypeWord(3);
    // The ID bytes are replaced by ones the probe does not recognise. The same chip, part and word
    // with the real ID give 19 in the table above; here the 5 from word 3 remains, not FFh.
    engine().WithFlash([](sim::SerialNorFlash& f) { f.SetIdSequence({{0x4A, 0x4A, 0x4A, 0x4A}}); });
    EXPECT_EQ(GetFlashTypeCode(21, path()), 5);
}

// A probe that gets no answer identifies nothing: the type word's code stands. Only a probe
// that names a part replaces it.
TEST_F(ChipIdentification, FlashTypeCodeKeepsTheTypeWordWhenAProbeIdentifiesNothing) {
    // Three ways for a probe to end without a part: the request itself fails, the bus answers with
    // all ones, or an ID arrives that matches no known flash.
    enum class Probe { Fails, AnswersFf, MatchesNothing };
    struct Case {
        const char* name;
        const char* model;
        std::uint8_t typeWord;
        std::vector<std::uint8_t> probePrefix;  // the probe's first command
        Probe probe;
        FlashTypeCode type;
    };
    // The rows for chips 21 and 25 start their probe with FF 04 15, those for chips 13 and 20 with
    // FF 04 20. A Fails row needs the prefix its chip really sends, or the probe would go through.
    const std::vector<std::uint8_t> readId{0xFF, 0x04, 0x15};
    const std::vector<std::uint8_t> raw{0xFF, 0x04, 0x20};
    // The expected type is the type word plus 2 in every row, so 1 stays 3 and 3 stays 5. On chip
    // 21 a successful probe of XT25F04 would give 19, which makes a wrongly accepted answer
    // visible.
    const std::vector<Case> cases{
        {"chip 21 type 5, probe fails", "d228", 3, readId, Probe::Fails, 5},
        {"chip 21 type 5, probe answers FFh", "d228", 3, readId, Probe::AnswersFf, 5},
        {"chip 21 type 5, probe matches nothing", "d228", 3, readId, Probe::MatchesNothing, 5},
        {"chip 25 type 3, ID read fails", "d403", 1, readId, Probe::Fails, 3},
        {"chip 25 type 5, ID read answers FFh", "d403", 3, readId, Probe::AnswersFf, 5},
        {"chip 13 type 5, probe fails", "d143", 3, raw, Probe::Fails, 5},
        {"chip 20 type 5, probe answers FFh", "d318", 3, raw, Probe::AnswersFf, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddModel(c.model, "XT25F04");
        engine().SetTypeWord(c.typeWord);
        // Only the first case breaks the command. In the other two it succeeds and just the ID
        // bytes differ, so the answer has to be rejected by its content.
        switch (c.probe) {
            case Probe::Fails:
                bridge.Faults().Add({.cdbPrefix = c.probePrefix, .kind = sim::FaultKind::RequestFails});
                break;
            case Probe::AnswersFf:
                engine().WithFlash([](sim::SerialNorFlash& f) { f.SetIdSequence({{0xFF, 0xFF, 0xFF, 0xFF}}); });
                break;
            case Probe::MatchesNothing:
                engine().WithFlash([](sim::SerialNorFlash& f) { f.SetIdSequence({{0x4A, 0x4A, 0x4A, 0x4A}}); });
                break;
        }
        EXPECT_EQ(GetFlashTypeCode(GetChipCode(path()), path()), c.type);
    }
}

// A working d745 bridge is present throughout, so an empty log means that the function refused the
// code before sending anything, not that there was no device to ask.
TEST_F(ChipIdentification, FlashTypeCodeOutsideOneToTwentyNineSendsNothing) {
    AddModel("d745");
    // 0 and 30 lie directly outside the accepted range 1 to 29; 255 is the largest value tried.
    for (ChipCode code : {0, 30, 31, 35, 36, 255}) {
        SCOPED_TRACE(int{code});
        // Cleared in every round so that the size below counts only commands sent for this code.
        bench().Log().Clear();
        EXPECT_EQ(GetFlashTypeCode(code, path()), 0xFF);
        EXPECT_EQ(bench().Log().Size(), 0u);
    }
}

TEST(FlashVendorTexts, EveryCode) {
    EXPECT_EQ(FlashVendorText(3), "PMC/ISSI");
    EXPECT_EQ(FlashVendorText(5), "ST/EON/MXIC/ISSI/FUDAN/BERG/BOYA/ACE/BOHONG");
    EXPECT_EQ(FlashVendorText(7), "MXIC/KH");
    EXPECT_EQ(FlashVendorText(14), "VPOWERWINS/SHANGHAI FUDAN");
    EXPECT_EQ(FlashVendorText(20), "PUYA");
    // Walks through every value a one-byte code can take: 3 to 20 have a vendor text, and the
    // values on both sides, FFh included, give "Unknown".
    for (int code = 0; code < 256; ++code) {
        const bool named = code >= 3 && code <= 20;
        EXPECT_EQ(FlashVendorText(static_cast<FlashTypeCode>(code)) != "Unknown", named) << code;
    }
}

// The result and the text are separate answers: a block without its mark returns 1 yet leaves the
// text alone, and only the bridge without an info block returns 0.
TEST_F(ChipIdentification, FirmwareVersionTexts) {
    struct Case {
        const char* name;
        const char* model;
        ChipCode chip;
        std::optional<sim::FaultRule> fault;
        // Makes register 506Ah read as 1 in its test. For chip 13 this flips bit 0 of the last
        // number, so 05 becomes 04.
        bool register506A;
        int result;
        std::string text;  // "unchanged" when left alone
    };
    const std::vector<Case> cases{
        {"no numbers for chip 8", "d784", 8, std::nullopt, false, 1, "  --.--.--"},
        {"five numbers for chip 11", "d846", 11, std::nullopt, false, 1, "1.00.02.10.05"},
        {"widest text, not cut", "d846-255", 11, std::nullopt, false, 1, "255.255.255.255.255"},
        {"chip 13, register test 0", "d143", 13, std::nullopt, false, 1, "1.00.02.10.05"},
        {"chip 13, register test 1 flips bit 0", "d143", 13, std::nullopt, true, 1, "1.00.02.10.04"},
        {"four numbers for chip 21", "d228", 21, std::nullopt, false, 1, "02.10.05.01"},
        {"three numbers with 16 bytes", "d768", 4, std::nullopt, false, 1, "2.10.05"},
        {"two numbers with 12 bytes", "d768", 4,
         sim::FaultRule{.cdbPrefix = {0xE0}, .kind = sim::FaultKind::ShortTransfer, .bytes = 12}, false, 1, "1.00"},
        {"no mark", "d768", 4, sim::FaultRule{.cdbPrefix = {0xE0}, .kind = sim::FaultKind::ShortTransfer, .bytes = 0},
         false, 1, "unchanged"},
        {"no info block", "reg790", 31, std::nullopt, false, 0, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddModel(c.model);
        if (c.fault) bridge.Faults().Add(*c.fault);
        bridge.SetRegister506AReadsOneAfterZero(c.register506A);
        // Preset in every round, so a text the function did not write can be told from one it
        // emptied.
        std::string text = "unchanged";
        EXPECT_EQ(GetFirmwareVersionText(c.chip, path(), text), c.result);
        EXPECT_EQ(text, c.text);
    }
}

// Whether runtime firmware is present is decided by a different rule for each chip: register
// flags, a header with the model's digits, the version text, or state bytes. The rows vary one of
// these at a time.
TEST_F(ChipIdentification, FirmwarePresence) {
    // Builds a flash header of four marker bytes followed by the model's digits. `header("871",
    // false)` gives 55 AA AA 55 38 37 31; with `guard` set, bytes 2 and 3 come from GuardBytes2
    // instead, as the chip 7 rows use it.
    const auto header = [](std::string_view digits, bool guard) {
        std::vector<std::uint8_t> h(4 + digits.size());
        h[0] = 0x55;
        h[1] = 0xAA;
        h[2] = guard ? static_cast<std::uint8_t>(GuardBytes2[0]) : 0xAA;
        h[3] = guard ? static_cast<std::uint8_t>(GuardBytes2[1]) : 0x55;
        for (std::size_t i = 0; i < digits.size(); ++i) h[4 + i] = static_cast<std::uint8_t>(digits[i]);
        return h;
    };
    struct Case {
        const char* name;
        const char* model;
        ChipCode chip;
        std::string version;
        // Runs after the bridge has been added and before the check, so it can change registers,
        // flash contents or command results.
        std::function<void(sim::SimBridge&, sim::BridgeFlashEngine&)> setup;
        int result;
    };
    // Leaves the bridge as the bench made it, so these rows test the model's default state.
    const auto none = [](sim::SimBridge&, sim::BridgeFlashEngine&) {};
    // Zeroes the whole byte at 703Ah, which clears bit 0 and bit 2 together. The chip 9 row with
    // only bit 0 set then tells the two apart.
    const auto clearFlags = [](sim::SimBridge& b, sim::BridgeFlashEngine&) {
        const std::array<std::uint8_t, 1> zero{};
        b.PokeRegisters(0x703A, zero);
    };
    // The returned function is called much later, in the loop below, so it holds copies of `at`
    // and `bytes`; references to these parameters would dangle by then.
    const auto flashAt = [](std::uint32_t at, std::vector<std::uint8_t> bytes) {
        return [at, bytes](sim::SimBridge&, sim::BridgeFlashEngine& e) {
            e.WithFlash([&](sim::SerialNorFlash& f) { f.Fill(at, bytes); });
        };
    };
    // A ROM version text overrules a valid header: chip 12 with the 871 header gives 1 for
    // 1.00.02.10.05 but 0 for 7.07.00.16.00. Chip 12 also accepts the header of 846, while chip 7
    // rejects that of 917. The chip 7 rows place their header at 4000h, those for chips 11 to 13
    // at 1000h.
    const std::vector<Case> cases{
        {"chip 4 with flag and header", "d768", 4, "2.10.05", none, 1},
        {"chip 4 without the flag", "d768", 4, "2.10.05", clearFlags, 0},
        {"chip 9 with flag and header", "d823", 9, "", none, 1},
        {"chip 8 never", "d784", 8, "", none, 0},
        {"chip 7, SPI header", "d768E", 7, "1.00", flashAt(0x4000, header("768", true)), 1},
        {"chip 7, ROM version", "d768E", 7, "2.00.00", flashAt(0x4000, header("768", true)), 0},
        {"chip 7, header of another model", "d768E", 7, "1.00", flashAt(0x4000, header("917", true)), 0},
        {"chip 7, no header", "d768E", 7, "1.00", none, 0},
        {"chip 12, flash header", "d871", 12, "1.00.02.10.05", flashAt(0x1000, header("871", false)), 1},
        {"chip 12, header of 846", "d871", 12, "1.00.02.10.05", flashAt(0x1000, header("846", false)), 1},
        {"chip 12, ROM version", "d871", 12, "7.07.00.16.00", flashAt(0x1000, header("871", false)), 0},
        {"chip 13, flash header", "d143", 13, "1.00.02.10.05", flashAt(0x1000, header("143", false)), 1},
        {"chip 13, ROM version", "d143", 13, "5.13.11.16.00", flashAt(0x1000, header("143", false)), 0},
        // Every ROM version text of chips 11-13 counts as no runtime firmware.
        {"chip 11, ROM 7.07", "d846", 11, "7.07.00.16.00", flashAt(0x1000, header("846", false)), 0},
        {"chip 11, ROM 11.19", "d846", 11, "11.19.02.16.00", flashAt(0x1000, header("846", false)), 0},
        {"chip 12, ROM 4.10", "d871", 12, "4.10.02.16.00", flashAt(0x1000, header("871", false)), 0},
        {"chip 13, ROM 9.18", "d143", 13, "9.18.01.16.00", flashAt(0x1000, header("143", false)), 0},
        {"chip 13, ROM 12.01", "d143", 13, "12.01.02.16.00", flashAt(0x1000, header("143", false)), 0},
        {"chip 13, ROM 2.05", "d143", 13, "2.05.11.16.00", flashAt(0x1000, header("143", false)), 0},
        {"chip 13, ROM 4.08", "d143", 13, "4.08.11.16.00", flashAt(0x1000, header("143", false)), 0},
        {"chip 11, flash header", "d846", 11, "1.00.02.10.05", flashAt(0x1000, header("846", false)), 1},
        {"chip 19, revision flag clear", "d186", 19, "02.10.05.01", none, 0},
        {"chip 19, ROM version", "d186", 19, "49.48.48.49", none, 0},
        {"chip 20, flag set", "d318", 20, "00.00.00.01", none, 1},
        {"chip 20, version other than 00.00.00.01", "d318", 20, "02.10.05.01",
         [](sim::SimBridge& b, sim::BridgeFlashEngine&) {
             b.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA0}, .kind = sim::FaultKind::CheckCondition});
         },
         1},
        {"chip 20, 00.00.00.01 and a failing revision block", "d318", 20, "00.00.00.01",
         [](sim::SimBridge& b, sim::BridgeFlashEngine&) {
             // The same failure as in the row before, now with 00.00.00.01. This version makes the
             // answer depend on the block, so the result drops to 0.
             b.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA0}, .kind = sim::FaultKind::CheckCondition});
         },
         0},
        {"chip 21, state byte 0", "d228", 21, "", none, 1},
        {"chip 23, state byte 3", "d261", 23, "", none, 1},
        {"chip 25, state byte 1", "d403", 25, "", none, 1},
        {"chip 25, no info block", "d403", 25, "",
         [](sim::SimBridge& b, sim::BridgeFlashEngine&) {
             // Without its info block chip 25 has nothing that proves firmware, and the answer is
             // 0 although the default bridge gives 1.
             b.Faults().Add({.cdbPrefix = {0xE0}, .kind = sim::FaultKind::CheckCondition});
         },
         0},
        {"chip 14 always", "d790", 14, "", none, 1},
        // Chip 9 asks 703Ah bit 2, not bit 0.
        {"chip 9, bit 2 clear", "d823", 9, "", clearFlags, 0},
        {"chip 9, only bit 0", "d823", 9, "",
         [](sim::SimBridge& b, sim::BridgeFlashEngine&) {
             // 01h sets bit 0 and leaves bit 2 clear, so a check of the wrong bit would return 1
             // here.
             const std::array<std::uint8_t, 1> bit0{0x01};
             b.PokeRegisters(0x703A, bit0);
         },
         0},
        {"chip 9, header of another model", "d823", 9, "",
         [](sim::SimBridge& b, sim::BridgeFlashEngine&) {
             const std::array<std::uint8_t, 3> digits{'7', '6', '8'};
             // Only the digits change; the flag at 703Ah keeps its default, which is enough for a
             // 1 in the plain chip 9 row. The mismatch alone therefore causes the 0.
             b.PokeRegisters(0xC004, digits);
         },
         0},
        // Chip 19: 70F3h bit 0, then byte 19 of the revision block when its byte 8 is not 0.
        {"chip 19, revision byte 19 set", "d318", 19, "02.10.05.01",
         [](sim::SimBridge& b, sim::BridgeFlashEngine&) {
             // The row passes chip code 19 for a d318 bridge, since the function goes by the code
             // it is given. The next row is the same without this bit and yields 0.
             const std::array<std::uint8_t, 1> bit0{0x01};
             b.PokeRegisters(0x70F3, bit0);
         },
         1},
        {"chip 19, revision byte 19 set but 70F3h bit 0 clear", "d318", 19, "02.10.05.01", none, 0},
        // Without a revision code the flash header at BFF0h decides.
        {"chip 19, no revision code, header at BFF0h", "d186", 19, "02.10.05.01",
         [&](sim::SimBridge& b, sim::BridgeFlashEngine& e) {
             // With the revision block failing there is no revision code, which is what sends chip
             // 19 to the header in flash.
             b.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA0}, .kind = sim::FaultKind::CheckCondition});
             e.WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0xBFF0, header("186", false)); });
         },
         1},
        {"chip 19, no revision code, header one block early", "d186", 19, "02.10.05.01",
         [&](sim::SimBridge& b, sim::BridgeFlashEngine& e) {
             b.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA0}, .kind = sim::FaultKind::CheckCondition});
             // BFE0h is 16 bytes before the expected place. The header is complete, so the 0 shows
             // that the position is checked exactly and not searched for.
             e.WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0xBFE0, header("186", false)); });
         },
         0},
        {"chip 19, no revision code, header of another model", "d186", 19, "02.10.05.01",
         [&](sim::SimBridge& b, sim::BridgeFlashEngine& e) {
             b.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA0}, .kind = sim::FaultKind::CheckCondition});
             // Right place and right markers, but digits of another model: chip 19 takes only its
             // own.
             e.WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0xBFF0, header("318", false)); });
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddModel(c.model);
        c.setup(bridge, engine());
        // The version is the row's text and is not read from the bridge, so rows can pair a device
        // with version texts it would not report itself.
        EXPECT_EQ(HasFlashFirmware(path(), c.chip, c.version), c.result);
    }
}

// The chip codes whose presence rule reads the info block, with a block on each side of the rule.
TEST(FirmwarePresenceByInfoBlock, EachRuleOnBothSides) {
    // Builds a 16-byte info block in which only bytes 6, 7 and 11 vary. The digits 228 in bytes 8
    // to 10 stay the same for every chip, so the results cannot come from them.
    const auto block = [](std::uint8_t b6, std::uint8_t b7, std::uint8_t b11) {
        return std::array<std::uint8_t, 16>{0xF4, 0xE7, 0x3A, 0x9B, 0x5A, 0x01, b6, b7, '2', '2', '8', b11, 2, 10, 5, 1};
    };
    struct Case {
        const char* name;
        const char* model;
        ChipCode chip;
        std::array<std::uint8_t, 16> info;
        int result;
    };
    // Codes 21 to 24 count state 0 or 3 in byte 6 as present and 1 or 2 as absent. Codes 25 and 27
    // to 29 want byte 6 nonzero; the 5 in byte 7 of the 28 row does not help. Code 26 first looks
    // at byte 11: the number 2, not the character, makes byte 7 decide, so (5, FFh, 2) gives 0
    // despite the nonzero byte 6. Any other value tried there leaves the decision to byte 6.
    const std::vector<Case> cases{
        {"21, state 0", "d228", 21, block(0, 0, '1'), 1},
        {"22, state 3", "d247", 22, block(3, 0, '1'), 1},
        {"23, state 1", "d261", 23, block(1, 0, '1'), 0},
        {"24, state 2", "d275", 24, block(2, 0, '1'), 0},
        {"25, byte 6 not 0", "d403", 25, block(1, 0, '1'), 1},
        {"25, byte 6 is 0", "d403", 25, block(0, 0, '1'), 0},
        {"27, byte 6 not 0", "d466", 27, block(2, 0, '1'), 1},
        {"28, byte 6 is 0", "d479", 28, block(0, 5, '1'), 0},
        {"29, byte 6 not 0", "d688", 29, block(9, 0, '1'), 1},
        {"26, byte 11 is 2, byte 7 not FFh", "d340", 26, block(0, 0, 2), 1},
        {"26, byte 11 is 2, byte 7 FFh", "d340", 26, block(5, 0xFF, 2), 0},
        {"26, byte 11 not 2, byte 6 not 0", "d340", 26, block(1, 0xFF, '1'), 1},
        {"26, byte 11 not 2, byte 6 is 0", "d340", 26, block(0, 0, '1'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::BridgeConfig config;
        config.model = c.model;
        config.infoBlock = c.info;
        // A new bench for every row, because the info block is part of the configuration a bridge
        // is created with.
        test::BridgeRig rig(config);
        EXPECT_EQ(HasFlashFirmware(rig.path, c.chip, ""), c.result);
        // Added after the first check, on the same bridge: even a block that has just given 1 must
        // give 0 once it cannot be read.
        rig.bridge.Faults().Add({.cdbPrefix = {0xE0}, .kind = sim::FaultKind::RequestFails});
        EXPECT_EQ(HasFlashFirmware(rig.path, c.chip, ""), 0) << "info block not read";
    }
}

TEST(DeviceIdText, VidAndPid) {
    struct Case {
        std::string_view id;
        std::string vid;
        std::string pid;
    };
    // The last ID contains a zero byte, so its length of 13 is spelled out; built from the bare
    // literal, the view would stop after "vid_12". The zero ends the VID value, yet the PID behind
    // it is still found. A "pid" with no value behind it yields an empty text, which differs from
    // a missing one.
    const std::vector<Case> cases{
        {"usb\\vid_3a9b&pid_5a01\\0000001", "3a9b", "5a01"},
        {"usb\\vid_3a9b&pid_5a", "3a9b", "5a"},   // cut short: only what is there
        {"usb\\vid_3a9b&pid", "3a9b", ""},
        {"usb\\root_hub", "keep", "keep"},        // nothing found: left alone
        {std::string_view("vid_12\0pid_34", 13), "12", "34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id));
        // A preset value separates "left alone" from "set to empty", which an empty string could
        // not do.
        std::string vid = "keep";
        std::string pid = "keep";
        // The result is 1 in every row, even for the root hub with no VID at all, so callers have
        // to look at the text and not at the result.
        EXPECT_EQ(GetVidFromId(c.id, vid), 1);
        EXPECT_EQ(GetPidFromId(c.id, pid), 1);
        EXPECT_EQ(vid, c.vid);
        EXPECT_EQ(pid, c.pid);
    }
}

TEST_F(ChipIdentification, InquiryTextAndDiskRevision) {
    AddModel("d768");  // INQUIRY "Kestrin" / "d768 Bridge", disk firmware "1.00"
    // The expected text is vendor and product joined by one blank. The three lines below show that
    // case, an extra blank and a missing ending each break the match.
    EXPECT_EQ(CompareInquiryText(path(), "Kestrin d768 Bridge"), 1);
    EXPECT_EQ(CompareInquiryText(path(), "kestrin d768 Bridge"), 0);
    EXPECT_EQ(CompareInquiryText(path(), "Kestrin  d768 Bridge"), 0);
    EXPECT_EQ(CompareInquiryText(path(), "Kestrin d768"), 0);
    EXPECT_EQ(CompareDiskFirmwareRev(path(), "1.00", false), 1);
    // Only as many characters as the device reports are compared: "1.00B" agrees with "1.00" in
    // its first four and passes, while "1.0" is too short and fails.
    EXPECT_EQ(CompareDiskFirmwareRev(path(), "1.00B", false), 1);
    EXPECT_EQ(CompareDiskFirmwareRev(path(), "1.0", false), 0);
    EXPECT_EQ(CompareDiskFirmwareRev(path(), "2.00", false), 0);

    // The bridge added last, the one `path()` stands for. Its earlier successful comparison shows
    // that the 0 below comes from the failing INQUIRY.
    bench().Bridge(bench().BridgeCount() - 1).Faults().Add({.cdbPrefix = {0x12}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(CompareInquiryText(path(), "Kestrin d768 Bridge"), 0);
    // The revision comparison depends on the DFh command, so that one must fail as well. The
    // caller sees the same 0 for a failed read as for a different revision.
    bench().Bridge(bench().BridgeCount() - 1).Faults().Add({.cdbPrefix = {0xDF}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(CompareDiskFirmwareRev(path(), "1.00", false), 0);
}

}  // namespace
}  // namespace kmp
