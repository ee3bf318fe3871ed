// The bench's flash parts on their own: NOR programming rules, write enable, protection,
// the SST word program, and the parallel part's command sequences.
#include <gtest/gtest.h>

#include <set>

#include "sim/flash_parallel_nor.h"
#include "sim/flash_serial_nor.h"

namespace kmp::sim {
namespace {

TEST(SerialFlashChips, EveryPartIsUsable) {
    std::set<std::string_view> names;
    std::set<int> types;
    for (const SerialFlashChip& c : SerialFlashChips()) {
        SCOPED_TRACE(std::string(c.name));
        // Lookup goes by name, so a repeated name would make one of the parts unreachable.
        EXPECT_TRUE(names.insert(c.name).second);
        types.insert(c.typeCode);
        EXPECT_GE(c.size, 256u * 1024) << "room for a 256 KB image";
        // Compares addresses: the lookup must return the table's own entry, not an equal copy.
        EXPECT_EQ(FindSerialFlashChip(c.name), &c);
    }
    for (int t = 3; t <= 20; ++t) EXPECT_TRUE(types.count(t)) << "no part of flash type " << t;
    EXPECT_EQ(FindSerialFlashChip("none"), nullptr);
}

// The flash is built with the clock, so clock_ has to be declared before it. Send passes raw
// command bytes, and At reads the contents directly, without a read command, so it works while the
// part is busy.
class SerialNor : public ::testing::Test {
protected:
    VirtualClock clock_;
    SerialNorFlash flash_{*FindSerialFlashChip("W25X40"), clock_};

    void Send(std::vector<std::uint8_t> bytes) { flash_.Command(bytes); }
    // Moves the virtual clock ten seconds ahead, more than any operation in these tests takes.
    // Without it the part would still be busy when the next command arrives.
    void WaitIdle() { clock_.AdvanceUs(10'000'000); }
    std::uint8_t At(std::uint32_t a) { return flash_.Contents()[a]; }
};

// A program command is the opcode, three address bytes and the data. Each one uses up its write
// enable, so 0x06 is sent again every time. Programming 0x0F and then 0xF3 leaves 0x03, because
// bits can go from 1 to 0 but not back.
TEST_F(SerialNor, ProgramOnlyClearsBitsAndNeedsWriteEnable) {
    Send({0x02, 0x00, 0x00, 0x10, 0x0F});
    EXPECT_EQ(At(0x10), 0xFF) << "no write enable";
    Send({0x06});
    EXPECT_EQ(flash_.Status() & kSpiWriteEnabled, kSpiWriteEnabled);
    Send({0x02, 0x00, 0x00, 0x10, 0x0F});
    EXPECT_EQ(At(0x10), 0x0F);
    EXPECT_EQ(flash_.Status() & (kSpiBusy | kSpiWriteEnabled), kSpiBusy) << "busy, enable used up";
    WaitIdle();
    Send({0x06});
    Send({0x02, 0x00, 0x00, 0x10, 0xF3});
    EXPECT_EQ(At(0x10), 0x03) << "AND of both programs";
}

// The write starts on the last byte of the 256-byte page. The second byte goes back to 0x00 of the
// same page, and 0x100 stays erased.
TEST_F(SerialNor, PageProgramWrapsInsideItsPage) {
    Send({0x06});
    Send({0x02, 0x00, 0x00, 0xFF, 0x11, 0x22});
    EXPECT_EQ(At(0xFF), 0x11);
    EXPECT_EQ(At(0x00), 0x22);
    EXPECT_EQ(At(0x100), 0xFF);
}

// The changed-byte fault: every write path that reaches the cell leaves it wrong; its
// neighbours and the raw test fill are untouched.
TEST_F(SerialNor, ChangedByteAfterEveryKindOfWrite) {
    flash_.SetChangedAfterWrite(0x21);
    const std::vector<std::uint8_t> bytes = {0x5A, 0x3C, 0x0F};
    flash_.Fill(0x20, bytes);
    EXPECT_EQ(At(0x21), 0x3C) << "the raw fill ignores faults";
    flash_.EraseChip();
    WaitIdle();
    ASSERT_TRUE(flash_.Program(0x20, bytes));
    EXPECT_EQ(At(0x20), 0x5A);
    EXPECT_EQ(At(0x21), 0xC3);
    EXPECT_EQ(At(0x22), 0x0F);
    flash_.Save(0x20, bytes);
    EXPECT_EQ(At(0x21), 0xC3) << "a save too";
    flash_.Save(0x20, std::vector<std::uint8_t>{0x11, 0x22});
    EXPECT_EQ(At(0x20), 0x11);
    EXPECT_EQ(At(0x21), 0xDD);
    flash_.EraseChip();
    WaitIdle();
    Send({0x06});
    Send({0x02, 0x00, 0x00, 0x21, 0x77});
    EXPECT_EQ(At(0x21), 0x88) << "a page program too";
    flash_.SetChangedAfterWrite(std::nullopt);
    flash_.Save(0x21, std::vector<std::uint8_t>{0x77});
    EXPECT_EQ(At(0x21), 0x77);
}

TEST_F(SerialNor, ErasesAndBusyTime) {
    const std::vector<std::uint8_t> zeros(0x30000, 0);
    // Zeros everywhere make an erase visible as 0xFF. The fill reaches past 0x20000 so that the
    // byte after the last erased block can be checked as well.
    flash_.Fill(0, zeros);
    struct Case {
        std::vector<std::uint8_t> command;
        std::uint32_t erasedFrom;
        std::uint32_t erasedTo;
    };
    // The address only selects the unit that contains it: 0x1005 erases from 0x1000, and 0x12345
    // from 0x10000. The order counts, since the second case expects 0x10000 to be still zero and
    // the third one erases it.
    for (const Case& c : std::vector<Case>{{{0x20, 0x00, 0x10, 0x05}, 0x1000, 0x2000},
                                           {{0x52, 0x00, 0x80, 0x00}, 0x8000, 0x10000},
                                           {{0xD8, 0x01, 0x23, 0x45}, 0x10000, 0x20000}}) {
        Send({0x06});
        Send(c.command);
        EXPECT_TRUE(flash_.Busy());
        EXPECT_EQ(At(c.erasedFrom), 0xFF);
        EXPECT_EQ(At(c.erasedTo - 1), 0xFF);
        EXPECT_EQ(At(c.erasedTo), 0x00) << "the next unit stays";
        WaitIdle();
        EXPECT_FALSE(flash_.Busy());
    }
    // None of the unit erases touched address 0; only the chip erase that follows clears it.
    EXPECT_EQ(At(0), 0x00);
    Send({0x06});
    Send({0xC7});
    EXPECT_EQ(At(0), 0xFF);
}

// The commands have their write enable and still do nothing while protection bits are set. Writing
// 0 to the status register clears the bits, and the same program then works.
TEST_F(SerialNor, ProtectionBlocksWritesUntilCleared) {
    flash_.SetStatusBits(0x1C);
    Send({0x06});
    Send({0xC7});
    WaitIdle();
    Send({0x06});
    Send({0x02, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(At(0), 0xFF);
    WaitIdle();
    Send({0x06});
    Send({0x01, 0x00});
    WaitIdle();
    EXPECT_EQ(flash_.Status(), 0x00);
    Send({0x06});
    Send({0x02, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(At(0), 0x00);

    flash_.SetStatusBits(0x04);
    // With stuck protection the same status write leaves the bit set, which models a part that
    // cannot be unlocked by command.
    flash_.SetStuckProtection(true);
    Send({0x06});
    Send({0x01, 0x00});
    WaitIdle();
    EXPECT_EQ(flash_.Status() & kSpiProtectBits, 0x04);
}

// The ID bytes repeat for as long as the caller reads, so a fourth byte after 0x9F is 0xEF again.
// If 0x90 comes without its three address bytes, they are taken from the response phase: three
// bytes of 0xFF come first, then EF 12. An opcode the part does not know reads as 0xFF.
TEST_F(SerialNor, IdAnswersWithAndWithoutAddressBytes) {
    EXPECT_EQ(flash_.Respond(std::vector<std::uint8_t>{0x9F}, 4), (std::vector<std::uint8_t>{0xEF, 0x30, 0x13, 0xEF}));
    EXPECT_EQ(flash_.Respond(std::vector<std::uint8_t>{0x90}, 5),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xEF, 0x12}));
    EXPECT_EQ(flash_.Respond(std::vector<std::uint8_t>{0x90, 0, 0, 0}, 2), (std::vector<std::uint8_t>{0xEF, 0x12}));
    EXPECT_EQ(flash_.Respond(std::vector<std::uint8_t>{0xAB, 0, 0, 0}, 3), (std::vector<std::uint8_t>{0x12, 0x12, 0x12}));
    EXPECT_EQ(flash_.Respond(std::vector<std::uint8_t>{0x15}, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

// The first command of a run carries the address; later ones carry two data bytes only and
// continue behind the last word. Started at 0x100, the run fills 0x100 to 0x103, and the word sent
// after write disable leaves 0x104 and 0x105 erased.
TEST(SstWordProgram, RunsFromItsAddressUntilWriteDisable) {
    VirtualClock clock;
    SerialNorFlash flash(*FindSerialFlashChip("SST25VF040B"), clock);
    flash.Command(std::vector<std::uint8_t>{0xAD, 0x00, 0x00, 0x00, 0x11, 0x22});
    EXPECT_FALSE(flash.InAai()) << "no write enable";
    flash.Command(std::vector<std::uint8_t>{0x06});
    flash.Command(std::vector<std::uint8_t>{0xAD, 0x00, 0x01, 0x00, 0x11, 0x22});
    EXPECT_TRUE(flash.InAai());
    flash.Command(std::vector<std::uint8_t>{0x50});  // ignored during the run
    flash.Command(std::vector<std::uint8_t>{0xAD, 0x33, 0x44});
    flash.Command(std::vector<std::uint8_t>{0x04});
    EXPECT_FALSE(flash.InAai());
    flash.Command(std::vector<std::uint8_t>{0xAD, 0x55, 0x66});  // outside a run: nothing
    const auto c = flash.Contents();
    EXPECT_EQ(std::vector<std::uint8_t>(c.begin() + 0x100, c.begin() + 0x106),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF}));
}

TEST(ParallelNor, SequencesMustMatchThePart) {
    VirtualClock clock;
    const EepromImage eeprom{};
    ParallelNorFlash flash(*FindParallelFlashChip("AM29LV040B"), clock, eeprom);
    std::array<std::uint8_t, 4> data{0x12, 0x34, 0x56, 0x78};
    // Sends one command without data and then the program command with the unlock addresses in it,
    // low byte first, so 0x0555 is passed as 55 05. The first address is given twice, once for
    // each step that uses it.
    auto program = [&](std::uint16_t a1, std::uint16_t a2) {
        std::array<std::uint8_t, 12> cdb{0xFF, 0x04, 0x05};
        flash.Execute(cdb, platform::DataDirection::None, {});
        cdb = {0xFF, 0x04, 0x02, static_cast<std::uint8_t>(a1), static_cast<std::uint8_t>(a1 >> 8),
               static_cast<std::uint8_t>(a2), static_cast<std::uint8_t>(a2 >> 8), static_cast<std::uint8_t>(a1),
               static_cast<std::uint8_t>(a1 >> 8), 0xAA, 0x55, 0xA0};
        flash.Execute(cdb, platform::DataDirection::Out, data);
    };
    // A wrong pair of addresses changes nothing in the flash and is counted once for the whole
    // four-byte transfer.
    program(0x5555, 0x2AAA);  // the other part's addresses
    EXPECT_EQ(flash.Contents(0, 1)[0], 0xFF);
    EXPECT_EQ(flash.IgnoredSequences(), 1u);
    program(0x0555, 0x02AA);
    EXPECT_EQ(flash.Contents(0, 4), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

}  // namespace
}  // namespace kmp::sim
