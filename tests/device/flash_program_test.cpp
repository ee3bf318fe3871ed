// The three-attempt program and verify, the protection step by chip code, and the SST
// auto-address-increment write, against AND-programming bench flash.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/firmware_buffer.h"
#include "device/flash_chunked.h"
#include "device/flash_protection.h"
#include "device/flash_sst.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

// Runs the flash-writing code against simulated bridges and judges it by return value, by the
// flash content left behind and by the commands in the bench log. The table-driven tests share one
// order: add a bridge with the chosen part, set up content, type word or fault, clear the log,
// call the code, then read log and flash back. Clearing the log after the setup keeps setup
// traffic out of the counts. The loaded firmware image is state outside the fixtures, so two of
// them drop it when a test ends.
constexpr std::uint32_t K = 1024;

class ProgramVerified : public test::FlashFixture {
protected:
    // The image buffer outlives the fixture object; without this a later test could start with an
    // image it did not load.
    ~ProgramVerified() override { ClearFirmwareImage(); }
    // byte1 of each write that starts at address 0 (one per attempt, plus the MXIC pre-write).
    std::vector<std::uint8_t> FirstPieceErases() {
        // Log order is kept, so the result reads as the sequence of attempts: {2, 3} means the
        // attempt with erase code 2 was followed by one with code 3.
        std::vector<std::uint8_t> out;
        for (const auto& w : DfWrites())
            if (w.address == 0) out.push_back(w.byte1);
        return out;
    }
    bool FlashHolds(std::span<const std::uint8_t> data) {
        const auto flash = engine().Contents(0, static_cast<std::uint32_t>(data.size()));
        // This form of std::equal takes its length from data alone, so flash must hold at least as
        // many bytes; it does because Contents is asked for exactly data.size().
        return std::equal(data.begin(), data.end(), flash.begin());
    }
};

TEST_F(ProgramVerified, WritesAndVerifies) {
    struct Case {
        const char* name;
        const char* part;
        std::optional<std::uint8_t> typeWord;  // default: the part's own
        bool probe;
        bool dirty;  // flash holds zeros before the write
        std::vector<std::uint8_t> firstPieceErases;
    };
    // In these rows byte1 is 2 for the block erase and 3 for the chip erase. A second entry
    // therefore means either a retry ({2, 3}) or the MXIC pre-write followed by the real write
    // ({2, 0x82}).
    const std::vector<Case> cases{
        {"block erase first", "W25X40", std::nullopt, false, true, {2}},
        {"AMIC starts with the chip erase", "A25L040", std::nullopt, false, true, {3}},
        {"MXIC pre-write, then the MXIC flag", "MX25L4005", std::nullopt, false, true, {2, 0x82}},
        {"type word 0 with probe finds the MXIC", "MX25L4005", 0, true, true, {2, 0x82}},
        // A type word that names the flash leaves the probe out, even when it is allowed.
        {"type word names the flash: no probe", "W25X40", std::nullopt, true, true, {2}},
        // Taken for type 2 (32 KB blocks), the second block erase lands in the part's first
        // 64 KB block again and the verify fails; the chip erase attempt then succeeds.
        {"type word 0 without probe", "MX25L4005", 0, false, true, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge(c.part);
        if (c.typeWord) engine().SetTypeWord(*c.typeWord);
        if (c.dirty) {
            // The flash programs by AND, so a zero byte stays zero until it is erased. Any block
            // the code forgets to erase then fails the comparison. 128 KB covers both 64 KB blocks
            // that the image reaches.
            const std::vector<std::uint8_t> zeros(128 * K, 0);
            engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, zeros); });
        }
        bench().Log().Clear();
        // 98,304 + 300 = 98,604 bytes: the image runs past the first 64 KB block and ends off a
        // 256-byte boundary, so a second erase and a partial last piece are exercised.
        const auto image = test::PatternBytes(96 * K + 300, 3);
        const std::uint64_t start = bench().Clock().NowMs();
        EXPECT_EQ(ProgramFlashVerified(path(), image, c.probe), 1);
        EXPECT_TRUE(FlashHolds(image));
        EXPECT_EQ(FirstPieceErases(), c.firstPieceErases);
        // The flag 82h marks the rows with a pre-write. The {2, 3} row also has two entries but is
        // an ordinary retry, so the size alone would not tell them apart.
        if (c.firstPieceErases.size() == 2 && c.firstPieceErases[1] == 0x82) {
            EXPECT_GE(bench().Clock().NowMs() - start, 500u);
            // The pre-write is followed by its 500 ms settle before the next command.
            const auto log = bench().Log().Entries();
            const auto pre = std::find_if(log.begin(), log.end(), [](const sim::LoggedCommand& e) {
                return e.cdb.size() == 12 && e.cdb[0] == 0xDF && e.cdb[11] == 0xFB;
            });
            // Both checks must stop the test, because the next line dereferences pre and its
            // successor.
            ASSERT_NE(pre, log.end());
            ASSERT_NE(std::next(pre), log.end());
            EXPECT_GE(std::next(pre)->atUs - pre->atUs, 500'000u);
        }
        // An unset type word does not compare equal to 0, so the row with the probe allowed but
        // the part's own type word expects no ID command. Of the six rows, one has both the probe
        // and type word 0.
        const bool probed = c.probe && c.typeWord == std::optional<std::uint8_t>(0);
        EXPECT_EQ(Logged({0xFF, 0x04, 0x20, 0x01, 0x01, 0x9F}).size(), probed ? 1u : 0u);
    }
}

TEST_F(ProgramVerified, FailuresAndRetries) {
    struct Case {
        const char* name;
        // Takes the bridge as well as the flash because some rows fail a command on its way
        // through the bridge and others spoil the flash itself.
        std::function<void(sim::SimBridge&, sim::SerialNorFlash&)> fault;
        int result;
        std::vector<std::uint8_t> firstPieceErases;
    };
    // A fault that strikes once costs one attempt, hence {2, 3} and success. A lasting fault uses
    // up the three attempts, whose first writes carry 2, 3 and 1, and the result is 0.
    const std::vector<Case> cases{
        {"first attempt's write fails, chip erase then works",
         [](sim::SimBridge& b, sim::SerialNorFlash&) {
             b.Faults().Add({.cdbPrefix = {0xDF, 0x02}, .when = sim::FaultWhen::Nth, .nth = 1,
                             .kind = sim::FaultKind::CheckCondition});
         },
         1, {2, 3}},
        {"a piece in the middle fails once",
         [](sim::SimBridge& b, sim::SerialNorFlash&) {
             b.Faults().Add({.cdbPrefix = {0xDF, 0x00}, .when = sim::FaultWhen::Nth, .nth = 4,
                             .kind = sim::FaultKind::CheckCondition});
         },
         1, {2, 3}},
        {"verify mismatch every time",
         [](sim::SimBridge&, sim::SerialNorFlash& f) { f.SetUnprogrammable(40 * K + 7); }, 0, {2, 3, 1}},
        {"read-back fails every time",
         [](sim::SimBridge& b, sim::SerialNorFlash&) {
             // No nth is given here, unlike the two rows above, so the read-back keeps failing and
             // no attempt can be confirmed.
             b.Faults().Add({.cdbPrefix = {0xDF, 0x10}, .kind = sim::FaultKind::CheckCondition});
         },
         0, {2, 3, 1}},
        {"stuck busy", [](sim::SimBridge&, sim::SerialNorFlash& f) { f.SetStuckBusy(true); }, 0, {2, 3, 1}},
        {"protection that will not clear",
         [](sim::SimBridge&, sim::SerialNorFlash& f) {
             f.SetStatusBits(0x04);
             f.SetStuckProtection(true);
         },
         0, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddSerialFlashBridge("W25X40");
        const std::vector<std::uint8_t> zeros(64 * K, 0);
        engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, zeros); });
        // The fault goes in after the zeros, so the starting content is written to a flash that
        // still works normally.
        engine().WithFlash([&](sim::SerialNorFlash& f) { c.fault(bridge, f); });
        bench().Log().Clear();
        const auto image = test::PatternBytes(64 * K, 9);
        EXPECT_EQ(ProgramFlashVerified(path(), image, false), c.result);
        EXPECT_EQ(FirstPieceErases(), c.firstPieceErases);
        // After a failure the test makes no claim about the content; the flash may be left partly
        // written.
        if (c.result == 1) {
            EXPECT_TRUE(FlashHolds(image));
        }
    }
}

// The protection step takes no firmware length as an argument, yet its result depends on the
// loaded image. The tests therefore load one, and the destructor removes it again.
class ProtectionStep : public test::FlashFixture {
protected:
    ~ProtectionStep() override { ClearFirmwareImage(); }
};

TEST_F(ProtectionStep, ByChipCode) {
    struct Case {
        const char* name;
        ChipCode chip;
        const char* part;
        // The type in a row's name is this word plus 2: word 3 is type 5, word 5 is type 7 and
        // word 6 is type 8.
        std::optional<std::uint8_t> typeWord;
        std::size_t firmwareLength;
        int result;
        // Whether the raw status-register write with value 0 is expected, exactly once.
        bool cleared;
        std::size_t handOvers;
        std::size_t values2502;
        std::size_t commands0F;
    };
    // Rows come in near pairs that change one input. Chip 7 on W25X40 gives 1 with an empty image
    // and 0 with 40 KB, and the opcode hand-over is still sent in both. Chip 9 with type 7 accepts
    // the same 40 KB. Chips 7 and 18 on the same MXIC part differ only in the 2502 value.
    const std::vector<Case> cases{
        {"chip 7 on Winbond", 7, "W25X40", std::nullopt, 0, 1, false, 1, 0, 0},
        {"chip 7 on MXIC 22h", 7, "MX25U4033", std::nullopt, 0, 1, true, 1, 1, 0},
        {"chip 18 on MXIC 22h: no 2502", 18, "MX25U4033", std::nullopt, 0, 1, true, 1, 0, 0},
        {"chip 16 on an unlisted part", 16, "ACE25C40", std::nullopt, 0, 0, false, 0, 0, 0},
        {"chip 7 with a 40 KB firmware", 7, "W25X40", std::nullopt, 40 * K, 0, false, 1, 0, 0},
        {"chip 4 on MXIC 20h", 4, "MX25L4005", std::nullopt, 0, 1, true, 0, 0, 0},
        {"chip 5 on Winbond", 5, "W25X40", std::nullopt, 0, 1, false, 0, 0, 0},
        {"chip 1, type 5", 1, "W25X40", 3, 0, 1, false, 0, 0, 0},
        {"chip 1, type 7", 1, "MX25L4005", 5, 0, 1, true, 0, 0, 0},
        {"chip 1, type word 0 on ESMT", 1, "F25L04PA", 0, 0, 1, false, 0, 0, 0},
        {"chip 1, type word 0 on Winbond", 1, "W25X40", 0, 0, 0, false, 0, 0, 0},
        {"chip 1, type 5 with a 40 KB firmware", 1, "W25X40", 3, 40 * K, 0, false, 0, 0, 0},
        {"chip 15, type 8", 15, "W25X40", 6, 0, 0, false, 0, 0, 0},
        {"chip 9, type 7", 9, "MX25L4005", 5, 40 * K, 1, true, 0, 0, 0},
        {"chip 13, type word 3 on Winbond", 13, "W25X40", 3, 0, 1, false, 0, 0, 0},
        {"chip 13, type word 3 on MXIC", 13, "MX25L4005", 3, 0, 1, true, 0, 0, 0},
        {"chip 20, type word 5 on MXIC 22h", 20, "MX25U4033", 5, 0, 1, false, 0, 0, 1},
        {"chip 26, type word 5 on MXIC 20h", 26, "MX25L4005", 5, 0, 1, false, 0, 0, 0},
        {"chip 11", 11, "W25X40", std::nullopt, 0, 1, false, 0, 0, 0},
        {"chip 8", 8, "W25X40", std::nullopt, 0, 0, false, 0, 0, 0},
        {"chip 30", 30, "W25X40", std::nullopt, 0, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddSerialFlashBridge(c.part);
        if (c.typeWord) engine().SetTypeWord(*c.typeWord);
        // A length of 0 is a valid load and returns 1. Loading in each pass also replaces the
        // image of the row before, so a 40 KB row cannot affect the next one.
        ASSERT_EQ(LoadFirmwareImage(std::vector<std::uint8_t>(c.firmwareLength, 0x5A)), 1);
        bench().Log().Clear();
        EXPECT_EQ(ClearFlashProtection(c.chip, path()), c.result);
        EXPECT_EQ(Logged({0xFF, 0x04, 0x20, 0x02, 0x00, 0x01, 0x00}).size(), c.cleared ? 1u : 0u);
        EXPECT_EQ(engine().OpcodeHandOvers().size(), c.handOvers);
        EXPECT_EQ(engine().Values2502().size(), c.values2502);
        EXPECT_EQ(bridge.Commands0F().size(), c.commands0F);
        // Guards the index: only the chip 20 row expects this command, and the other rows have no
        // entry to look at.
        if (c.commands0F == 1) {
            EXPECT_EQ(bridge.Commands0F()[0].opcodes, (std::array<std::uint8_t, 4>{0xC7, 0xD8, 0x02, 0x20}));
            EXPECT_EQ(bridge.Commands0F()[0].value, 32);
        }
        // 6 is type 8 less 2, the same relation as in the type word column. The MXIC rows that
        // hand over are checked for the count alone.
        if (c.handOvers == 1 && std::string_view(c.part) == "W25X40") {
            EXPECT_EQ(engine().OpcodeHandOvers()[0].typeMinus2, 6);
        }
    }
}

// The prefix matches the raw commands in general, so the ID read fails with them. Chip 7 gives 1
// on this part in the table above, so its 0 here comes from the missing answer.
TEST_F(ProtectionStep, NoAnswerToTheIdProbeGivesZeroForChips7_16_18) {
    for (ChipCode chip : {7, 16, 18}) {
        SCOPED_TRACE(int{chip});
        sim::SimBridge& bridge = AddSerialFlashBridge("W25X40");
        bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x20}, .kind = sim::FaultKind::CheckCondition});
        EXPECT_EQ(ClearFlashProtection(chip, path()), 0);
    }
}

class SstWrite : public test::FlashFixture {
protected:
    std::vector<sim::LoggedCommand> Raw() { return Logged({0xFF, 0x04, 0x20}); }
    // An empty log gives false, so a write that sent nothing cannot pass as one that ended
    // properly.
    bool LastRawIsWriteDisable() {
        const auto raw = Raw();
        return !raw.empty() && raw.back().cdb[3] == 1 && raw.back().cdb[5] == 0x04;
    }
};

TEST_F(SstWrite, RoundTripSendsTheAddressOnlyAt16KBoundaries) {
    AddSerialFlashBridge("SST25VF040B");
    // Two bytes more than 40 KB leave a single pair after the last full 8 KB piece. It must be
    // written without a new address, since 40 KB is not a 16 KB boundary.
    const auto image = test::PatternBytes(40 * K + 2, 5);
    ASSERT_EQ(SstAaiWriteChunked(path(), 0, image), 1);
    const auto flash = engine().Contents(0, static_cast<std::uint32_t>(image.size()));
    EXPECT_EQ(flash, image);
    std::vector<std::uint32_t> addressed;
    // The address sits in cdb[6] to cdb[8], high byte first: 16 KB arrives as 00 40 00.
    for (const auto& c : Raw())
        if (c.cdb[3] == 4 && c.cdb[5] == 0xAD) addressed.push_back(std::uint32_t{c.cdb[6]} << 16 | c.cdb[7] << 8 | c.cdb[8]);
    EXPECT_EQ(addressed, (std::vector<std::uint32_t>{0, 16 * K, 32 * K}));
    EXPECT_TRUE(LastRawIsWriteDisable());
    // The part must not be left in auto-increment mode, where it would not take ordinary commands.
    EXPECT_FALSE(engine().WithFlash([](sim::SerialNorFlash& f) { return f.InAai(); }));
}

TEST_F(SstWrite, AnyFailedCommandFailsTheWriteAndStillDisablesWrites) {
    struct Case {
        const char* name;
        std::uint32_t failingPair;  // nth ADh command with two data bytes (AD b b')
    };
    // 16 KB: two pieces of 8 KB, each 16 chunks of 255 pairs after the first.
    for (const Case& c : std::vector<Case>{{"first piece", 10}, {"last pair of the last piece", 16 * 255 * 2}}) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddSerialFlashBridge("SST25VF040B");
        // The 03h in the prefix selects the form without an address; the addressed form carries
        // 04h there and does not advance the nth count.
        bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x20, 0x03, 0x00, 0xAD}, .when = sim::FaultWhen::Nth,
                             .nth = c.failingPair, .kind = sim::FaultKind::CheckCondition});
        bench().Log().Clear();
        EXPECT_EQ(SstAaiWriteChunked(path(), 0, test::PatternBytes(16 * K)), 0);
        EXPECT_TRUE(LastRawIsWriteDisable());
    }
}

// Empty input is reported as 0, not as success, and it returns before a single command goes out,
// not even the write disable.
TEST_F(SstWrite, NothingToWrite) {
    AddSerialFlashBridge("SST25VF040B");
    EXPECT_EQ(SstAaiWriteChunked(path(), 0, {}), 0);
    EXPECT_EQ(bench().Log().Size(), 0u);
}

}  // namespace
}  // namespace kmp
