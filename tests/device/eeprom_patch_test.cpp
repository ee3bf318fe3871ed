// The per-port patch from facts already read: option bits per chip code, the block strings,
// standby and optical-drive size, and the chip-19 rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/eeprom_patch.h"
#include "eeprom_test_bytes.h"

namespace kmp {
namespace {

using test::Differences;

// Feeds ApplyEEPROMPatch with facts filled in by hand, so no device or bench takes part. The first
// table compares the image and wants the block untouched, the second compares the block and wants
// the image untouched. Both build the full expected bytes from the row's fill value and its list
// of changes, so a stray write fails as surely as a missing one. Single tests then cover strings
// at their field borders, the disk serial, the chip 19 option rule and the number of write tries.
struct ByteChange {
    int at;
    std::uint8_t value;
};

EEPROMImage Image(std::uint8_t fill) {
    EEPROMImage image{};
    image.fill(fill);
    return image;
}

struct ImageCase {
    const char* name;
    ChipCode chip;
    EEPROMOptions options;
    EEPROMPatchFacts facts;
    std::int32_t oddSize;
    // A fill of 00h shows bits being set, FFh shows bits being cleared. A byte patched to the
    // value it already holds needs no entry in `changes`.
    std::uint8_t fill;  // every image byte before the patch
    std::vector<ByteChange> changes;  // every byte that must differ afterwards, with its value
};

// Facts not named here keep their defaults, so a row depends only on what it states. Revision 0
// stands for a failed read.
EEPROMPatchFacts Rev(int rev, bool large = false) {
    EEPROMPatchFacts f;
    f.chipRevision = rev;
    f.largeSectorDisk = large;
    return f;
}

// `mode703B` is the finished byte that goes to 117, such as B9h, not the raw register content.
EEPROMPatchFacts Regs(std::uint8_t mode703B, int bit70C8) {
    EEPROMPatchFacts f;
    f.reg703BMode = mode703B;
    f.reg70C8Bit3 = bit70C8;
    return f;
}

const EEPROMOptions kNone{};
// EnMultiSec is a number, not a flag: for chip 13 a 2 sets bit 7 of byte 46, 0 clears it and 3
// leaves it, and for chip 20 a 2 clears bit 5 of byte 231 where 1 sets it.
const EEPROMOptions kMultiSec{.EnMultiSec = 1};
const EEPROMOptions kOver2TB{.EnOver2TBMulLun = 1};
const EEPROMOptions kBoth{.EnMultiSec = 1, .EnOver2TBMulLun = 1};

// Bit 4 of byte 83 has opposite senses: chip 16 sets it with its options on, while for chips 17
// and 18 multi-sector clears it. A fill of 5Ah already has that bit, so the chip 18 row with size
// 0 lists nothing. Optical size 700 is stored as 700 * 2048 = 1433600 = 0015E000h, high byte first
// in 118-121, so from 00h only 119 and 120 differ. Sizes 0 and -5 write nothing there. Chip 17
// puts 01h in byte 45 when it was 00h, but keeps 42h or 45h.
const ImageCase kImageCases[] = {
    // Chip 8 with multi-sector: one rule per revision, in order.
    {"8 rev 13", 8, kMultiSec, Rev(13), 0, 0x00, {{117, 0x04}}},
    {"8 rev 14 large takes only the rev 14 rule", 8, kMultiSec, Rev(14, true), 0, 0xFF, {{83, 0x3F}}},
    {"8 rev 49", 8, kMultiSec, Rev(49), 0, 0x00, {{10, 0x01}, {11, 0x10}, {83, 0x10}}},
    {"8 rev 60", 8, kMultiSec, Rev(60), 0, 0x00, {{10, 0x01}, {83, 0x10}}},
    {"8 rev 48 large", 8, kMultiSec, Rev(48, true), 0, 0x00, {{11, 0x10}, {83, 0x10}}},
    {"8 rev 48 small", 8, kMultiSec, Rev(48, false), 0, 0x00, {{11, 0x10}}},
    {"8 rev 30 large", 8, kMultiSec, Rev(30, true), 0, 0x00, {{117, 0x04}}},
    {"8 rev 30 small", 8, kMultiSec, Rev(30, false), 0, 0x00, {}},
    {"8 rev 9 large", 8, kMultiSec, Rev(9, true), 0, 0x00, {}},
    {"8 rev 50 with over-2TB", 8, kBoth, Rev(50), 0, 0x00, {{10, 0x01}, {11, 0x10}, {83, 0x10}}},
    // Chip 8 without multi-sector.
    {"8 rev 13 clears 117 bit 2", 8, kNone, Rev(13), 0, 0xFF, {{117, 0xFB}}},
    {"8 other rev sets 83 top bits", 8, kNone, Rev(30), 0, 0x00, {{83, 0xC0}}},
    {"8 rev 49 no over-2TB", 8, kNone, Rev(49), 0, 0x00, {{11, 0x10}, {83, 0xC0}}},
    {"8 rev 49 with over-2TB", 8, kOver2TB, Rev(49), 0, 0x00, {{83, 0xC0}}},
    {"8 rev 50 no over-2TB", 8, kNone, Rev(50), 0, 0x00, {{83, 0xC0}}},
    {"8 failed revision read", 8, kNone, Rev(0), 0, 0x00, {{83, 0xC0}}},
    // Chip 13.
    {"13 defaults", 13, kNone, {}, 0, 0xFF, {{46, 0x7F}, {47, 0xFD}}},
    {"13 all on", 13, EEPROMOptions{.EnMultiSec = 2, .EnOver2TBMulLun = 1, .DV186PWMode = 1}, {}, 0, 0x00,
     {{46, 0x80}, {47, 0x02}}},
    {"13 multi-sector 3 leaves 46", 13, EEPROMOptions{.EnMultiSec = 3, .EnOver2TBMulLun = 1}, {}, 0, 0x00, {}},
    // Chip 16.
    {"16 all on", 16, kBoth, {}, 0, 0x00, {{10, 0x01}, {11, 0x10}, {83, 0x10}}},
    {"16 all off", 16, kNone, {}, 0, 0xFF, {{10, 0xFE}, {11, 0xEF}, {83, 0xEF}}},
    // Chip 17.
    {"17 register mode and bit", 17, EEPROMOptions{.EnMultiSec = 1, .DVN904KWA = 1, .DVN904VLHDD = 1}, Regs(0xB9, 1),
     0, 0x00, {{45, 0x01}, {117, 0xB9}, {124, 0x01}}},
    {"17 failed register reads", 17, EEPROMOptions{.DVN904KWA = 1}, Regs(0, 0), 0, 0x40, {{83, 0x50}, {117, 0x00}}},
    {"17 bit 3 with a standby value kept", 17, kMultiSec, Regs(0, 1), 0, 0x45, {{83, 0x45}}},
    {"17 bit 3 with other low bits set keeps 45", 17, kMultiSec, Regs(0, 1), 0, 0x42, {}},
    {"17 without KWA keeps 117", 17, kNone, Regs(0xB9, 0), 0, 0x00, {{83, 0x10}}},
    // Chip 18.
    {"18 optical size 700", 18, kNone, {}, 700, 0x00, {{83, 0x10}, {119, 0x15}, {120, 0xE0}}},
    {"18 optical size 0 leaves 118-121", 18, kNone, {}, 0, 0x5A, {}},
    {"18 KWA and multi-sector", 18, EEPROMOptions{.EnMultiSec = 1, .DVN904KWA = 1}, Regs(0x99, 0), -5, 0xFF,
     {{83, 0xEF}, {117, 0x99}}},
    // Chips without a patch of their own.
    {"7 unchanged", 7, kBoth, Rev(49, true), 700, 0x5A, {}},
    {"30 unchanged", 30, kBoth, {}, 700, 0x5A, {}},
};

class ImagePatch : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImagePatch, ChangesExactlyTheNamedBytes) {
    const ImageCase& c = GetParam();
    SCOPED_TRACE(c.name);
    EEPROMPortSettings settings;
    settings.ODDSize = c.oddSize;
    EEPROMImage image = Image(c.fill);
    ConfigBlock block{};
    // A fill other than 00h also reveals a stray write that clears block bytes.
    block.fill(0x33);
    ApplyEEPROMPatch(c.chip, c.facts, settings, c.options, image, block);

    EEPROMImage want = Image(c.fill);
    // An entry may name a byte with its own fill value, as 83 = 45h does, to pin that it stays.
    for (const ByteChange& ch : c.changes) want[static_cast<std::size_t>(ch.at)] = ch.value;
    EXPECT_EQ(image, want) << Differences(image, want);
    ConfigBlock untouched{};
    untouched.fill(0x33);
    EXPECT_EQ(block, untouched) << "the block is not a chip " << int(c.chip) << " output";
}

// GoogleTest wants distinct names within a suite, and CaseName turns everything but letters and
// digits into underscores, so two row texts must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Chips, ImagePatch, ::testing::ValuesIn(kImageCases), test::CaseName<ImageCase>);

// ---- Block chips ----

struct BlockCase {
    const char* name;
    ChipCode chip;
    EEPROMOptions options;
    // Stored times 60, high byte first in 244-247: 5 gives 300 = 0000012Ch, so 246 is 01h and 247
    // is 2Ch. Zero clears those four bytes and bit 3 of byte 242; a negative value leaves them all
    // as they were.
    std::int32_t standby;
    std::int32_t oddSize;
    std::uint8_t fill;
    std::vector<ByteChange> changes;  // beyond bytes 6, 12-43 and 200-223, checked separately
};

// With neither option set chip 19 leaves byte 231 at FFh, whereas chip 20 clears its bit 5. With
// both set the chip 19 rule switches them off first, so 231 stays 00h. For chip 19 an optical size
// of 700 puts 0015E000h in 232-235 and sets bit 2 of 231.
const BlockCase kBlockCases[] = {
    {"19 standby 5", 19, kNone, 5, 0, 0x00, {{45, 0x00}, {242, 0x08}, {246, 0x01}, {247, 0x2C}}},
    {"19 standby 0 clears", 19, kNone, 0, 0, 0xFF, {{242, 0xF7}, {244, 0}, {245, 0}, {246, 0}, {247, 0}}},
    {"19 negative standby leaves it", 19, kNone, -1, 0, 0x11, {}},
    {"19 multi-sector only", 19, kMultiSec, -1, 0, 0x00, {{231, 0x20}}},
    {"19 over-2TB only", 19, kOver2TB, -1, 0, 0x00, {{231, 0x10}}},
    {"19 both: switched off", 19, kBoth, -1, 0, 0x00, {}},
    {"19 optical size 700", 19, kNone, -1, 700, 0x00, {{231, 0x04}, {233, 0x15}, {234, 0xE0}}},
    {"20 multi-sector 1", 20, kMultiSec, -1, 0, 0x00, {{231, 0x20}}},
    {"20 multi-sector 2 clears bit 5", 20, EEPROMOptions{.EnMultiSec = 2}, -1, 0, 0xFF, {{231, 0xDF}}},
    {"20 standby 1", 20, kNone, 1, 0, 0xFF, {{45, 0x00}, {244, 0}, {245, 0}, {246, 0}, {247, 60}, {231, 0xDF}}},
    {"20 ignores optical size", 20, kNone, -1, 700, 0x00, {}},
    {"25 multi-sector", 25, kMultiSec, -1, 0, 0x00, {{231, 0x20}}},
    {"29 standby 5", 29, kNone, 5, 0, 0x00, {{242, 0x08}, {246, 0x01}, {247, 0x2C}}},
};

class BlockPatch : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockPatch, StringsOptionsAndStandby) {
    const BlockCase& c = GetParam();
    SCOPED_TRACE(c.name);
    // TableType and Layout stay at their defaults, which put the String C descriptor at byte 12
    // with one byte per character.
    EEPROMPortSettings settings;
    settings.StringA = "VendorAAProduct Text 123456789";  // 30 characters: only 24 reach 200-223
    settings.StringC = "Maker C";
    settings.StandbyTimer = c.standby;
    settings.ODDSize = c.oddSize;
    EEPROMImage image = Image(0x5A);
    ConfigBlock block{};
    block.fill(c.fill);
    ApplyEEPROMPatch(c.chip, {}, settings, c.options, image, block);

    EXPECT_EQ(image, Image(0x5A)) << "block chips change only the block";
    ConfigBlock want{};
    want.fill(c.fill);
    want[6] = 0x0A;
    // String C at the Type 3 String A position: 14-43 cleared, then the text.
    for (std::size_t i = 14; i < 44; ++i) want[i] = 0;
    // The length counts two bytes per character although the text takes one byte each: 7
    // characters give 16. The 03h after it is the USB string descriptor type.
    want[12] = 2 * 7 + 2;
    want[13] = 0x03;
    const std::string text = "Maker C";
    for (std::size_t i = 0; i < text.size(); ++i) want[14 + i] = static_cast<std::uint8_t>(text[i]);
    const std::string inquiry = "VendorAAProduct Text 123";
    for (std::size_t i = 0; i < 24; ++i) want[200 + i] = static_cast<std::uint8_t>(inquiry[i]);
    // Applied last, so a row's entry would win over the string bytes set above.
    for (const ByteChange& ch : c.changes) want[static_cast<std::size_t>(ch.at)] = ch.value;
    EXPECT_EQ(block, want) << Differences(block, want);
}

INSTANTIATE_TEST_SUITE_P(Chips, BlockPatch, ::testing::ValuesIn(kBlockCases), test::CaseName<BlockCase>);

// Unclipped, 70 characters would run from byte 14 to 83. The field ends at 43, so the length is 2
// * 30 + 2 = 62, and the bytes sampled beyond it must keep EEh.
TEST(BlockStrings, ShortStringAIsZeroPaddedAndLongStringCStaysInItsField) {
    EEPROMPortSettings settings;
    settings.StringA = "Abc";
    settings.StringC = std::string(70, 'C');  // a settings file may hold 70 characters
    ConfigBlock block{};
    block.fill(0xEE);
    EEPROMImage image{};
    ApplyEEPROMPatch(20, {}, settings, kNone, image, block);
    EXPECT_EQ(block[12], 62);
    for (std::size_t i = 14; i < 44; ++i) EXPECT_EQ(block[i], 'C') << i;
    EXPECT_EQ(block[44], 0xEE);
    EXPECT_EQ(block[45], 0xEE);
    EXPECT_EQ(block[48], 0xEE);
    EXPECT_EQ(block[82], 0xEE);
    EXPECT_EQ(block[200], 'A');
    EXPECT_EQ(block[202], 'c');
    // The rest of 200-223 is cleared, so nothing of an earlier, longer text can follow "Abc".
    for (std::size_t i = 203; i < 224; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(block[224], 0xEE);
}

TEST(BlockStrings, TwoByteStringCStaysInsideTheBlockField) {
    struct Case {
        EEPROMLayoutKind kind;
        std::int32_t tableType;
    };
    for (const Case c : {Case{EEPROMLayoutKind::Type1, 1}, Case{EEPROMLayoutKind::Type2, 2}}) {
        SCOPED_TRACE(c.tableType);
        EEPROMPortSettings settings;
        settings.TableType = c.tableType;
        // Layout and TableType have to be set as a pair: the first gives the position, the second
        // selects two bytes per character.
        settings.Layout = EEPROMLayoutFor(c.kind).layout;
        settings.StringC = std::string(70, 'C');
        ConfigBlock block{};
        block.fill(0xEE);
        EEPROMImage image{};
        ApplyEEPROMPatch(20, {}, settings, kNone, image, block);
        const auto at = static_cast<std::size_t>(settings.Layout.StringAOffset);
        // Whole two-byte characters that fit between the two-byte header and byte 44. An offset of
        // 12, for instance, gives (44 - 14) / 2 = 15 characters and a length of 32.
        const std::size_t chars = (44 - (at + 2)) / 2;
        EXPECT_EQ(block[at], 2 * chars + 2) << "the length names only what fits";
        for (std::size_t i = 0; i < chars; ++i) {
            EXPECT_EQ(block[at + 2 + 2 * i], 'C') << i;
            EXPECT_EQ(block[at + 3 + 2 * i], 0) << i;
        }
        // Stops before 200, where the patch writes String A.
        for (std::size_t i = 44; i < 200; ++i) EXPECT_EQ(block[i], 0xEE) << i;
    }
}

// No text gives length 0, not the 2 that 2n + 2 would yield. The type byte is still written and
// the text bytes are still cleared.
TEST(BlockStrings, EmptyStringCGivesAnEmptyDescriptor) {
    EEPROMPortSettings settings;
    ConfigBlock block{};
    block.fill(0xEE);
    EEPROMImage image{};
    ApplyEEPROMPatch(26, {}, settings, kNone, image, block);
    EXPECT_EQ(block[12], 0);
    EXPECT_EQ(block[13], 0x03);
    for (std::size_t i = 14; i < 44; ++i) EXPECT_EQ(block[i], 0) << i;
}

TEST(DiskSerial, ReplacesStringBOnlyWhenAskedAndRead) {
    struct Case {
        bool fromDisk;
        // Without a value it stands for a serial that could not be read, and StringB then keeps
        // its old text even though the option is on.
        std::optional<std::string> serial;
        std::string stringB;
    };
    const Case cases[] = {
        {true, std::string("WD-123"), "WD-123"},
        {true, std::nullopt, "USB"},
        {false, std::string("WD-123"), "USB"},
    };
    for (const Case& c : cases) {
        EEPROMPortSettings settings;
        settings.StringB = "USB";
        settings.StrBFromHDSN = c.fromDisk;
        EEPROMPatchFacts facts;
        facts.diskSerial = c.serial;
        EEPROMImage image{};
        ConfigBlock block{};
        ApplyEEPROMPatch(14, facts, settings, kNone, image, block);
        EXPECT_EQ(settings.StringB, c.stringB);
    }
}

// Set means non-zero: 2 and 5 trigger the rule just as 1 and 1 do. One option alone passes through
// unchanged, and the return value tells whether anything was switched off.
TEST(Chip19Rule, SwitchesBothOffOnlyWhenBothAreSet) {
    struct Case {
        EEPROMOptions in;
        bool changed;
        std::int32_t multiSec, over2TB;
    };
    const Case cases[] = {
        {kBoth, true, 0, 0},
        {EEPROMOptions{.EnMultiSec = 2, .EnOver2TBMulLun = 5, .DV186PWMode = 1}, true, 0, 0},
        {kMultiSec, false, 1, 0},
        {kOver2TB, false, 0, 1},
        {kNone, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The rule edits its argument in place, so it gets a copy and `c.in` remains for the
        // comparison below.
        EEPROMOptions options = c.in;
        EXPECT_EQ(ApplyChip19OptionRule(options), c.changed);
        EXPECT_EQ(options.EnMultiSec, c.multiSec);
        EXPECT_EQ(options.EnOver2TBMulLun, c.over2TB);
        EXPECT_EQ(options.DV186PWMode, c.in.DV186PWMode);
        // A second application changes nothing more.
        EXPECT_FALSE(ApplyChip19OptionRule(options));
    }
}

// Keeps a zero or negative setting from meaning no write at all.
TEST(WriteTries, BelowOneCountsAsOne) {
    EXPECT_EQ(EEPROMWriteTries(-3), 1);
    EXPECT_EQ(EEPROMWriteTries(0), 1);
    EXPECT_EQ(EEPROMWriteTries(1), 1);
    EXPECT_EQ(EEPROMWriteTries(4), 4);
}

}  // namespace
}  // namespace kmp
