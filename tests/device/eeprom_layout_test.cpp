// The five layouts byte for byte: template, then the three descriptors as the per-port
// writer puts them, against images written by hand from the layout tables.
#include <gtest/gtest.h>

#include <vector>

#include <string_view>

#include "device/eeprom_layout.h"
#include "device/eeprom_string_descriptor.h"
#include "device/eeprom_templates.h"
#include "eeprom_test_bytes.h"

namespace kmp {
namespace {

using test::Differences;
using test::HexArray;

struct GoldenCase {
    EEPROMLayoutKind kind;
    bool eightBit;  // chip codes 30 and 35 write one byte per character
    // Holds 128 space-separated tokens, one per image byte. The last two are names instead of hex
    // digits: G0 G1, or G0 M1 for Chip745Normal.
    std::string_view golden;
};

// Start: 128 bytes of EEh, so every byte the template keeps shows. Strings "AB", "Cd", "12".
const GoldenCase kGoldenCases[] = {
    {EEPROMLayoutKind::Type1, false,
     "12 01 00 02 00 00 00 40 EE EE EE EE EE EE 0A 0B "
     "05 01 00 00 06 03 41 00 42 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "06 03 43 00 64 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 G0 G1"},
    {EEPROMLayoutKind::Type2, false,
     "00 00 00 00 EE EE 0A 0B 03 01 00 00 06 03 41 00 "
     "42 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 EE 00 06 03 43 00 64 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "06 03 31 00 32 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 08 B6 G0 G1"},
    {EEPROMLayoutKind::Type3, false,
     "00 00 00 00 EE EE 0A 0B 03 01 00 00 06 03 41 42 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 EE 00 00 00 "
     "06 03 43 64 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "EE 00 00 00 06 03 31 32 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 EE 00 00 00 00 00 00 00 08 C0 G0 G1"},
    {EEPROMLayoutKind::Chip745Normal, true,
     "12 01 00 02 00 00 00 40 EE EE EE EE EE EE 0A 0B "
     "0C 01 00 00 00 00 00 00 06 03 41 42 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 06 03 43 64 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 06 03 31 32 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 G0 M1"},
    {EEPROMLayoutKind::Chip745Type3, true,
     "00 00 00 00 EE EE 0A 0B 03 01 00 00 06 03 41 42 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "06 03 43 64 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 06 03 31 32 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 08 C0 G0 G1"},
};

class LayoutGolden : public ::testing::TestWithParam<GoldenCase> {};

// The 0xEE background separates three outcomes: a byte still EE was touched by nobody, a zero was
// written by the template or cleared by the descriptor writer, and the rest is fixed data or text.
// In the Type2 image byte 50 stays EE because it lies after the first text field and before the
// descriptor at 52, and the template leaves it free.
TEST_P(LayoutGolden, TemplateAndDescriptorsGiveTheHandWrittenImage) {
    const GoldenCase& c = GetParam();
    const EEPROMLayoutRow& row = EEPROMLayoutFor(c.kind);
    EEPROMImage image{};
    image.fill(0xEE);
    // The template goes in first and the descriptors are laid over it, so the image also shows
    // whether a descriptor's clearing runs into bytes the template has fixed.
    ApplyEEPROMTemplate(image, row.templateKind);
    // The per-port writer's clear length: the maximum, times 2 for a UTF-16 layout.
    const bool oneByte = c.eightBit || row.tableType == 3;
    // Table type 3 is enough to select one byte per character: the Type3 case has eightBit false,
    // yet its image stores "AB" as 41 42. For a maximum of 10 the clear length is 10 there and 20
    // in a UTF-16 layout.
    const auto clear = [&](std::int32_t max) { return oneByte ? max : max * 2; };
    const EEPROMLayout& l = row.layout;
    // The length byte is 06 in both encodings, 2 header bytes plus 2 per character, even where the
    // text takes one byte per character. Two characters are far fewer than a field holds, so the
    // zeros after them show that the old contents were cleared.
    WriteStringDescriptor("AB", l.StringAMax, image, l.StringAOffset, clear(l.StringAMax), c.eightBit, row.tableType);
    WriteStringDescriptor("Cd", l.StringBMax, image, l.StringBOffset, clear(l.StringBMax), c.eightBit, row.tableType);
    // The Type1 image contains no "12" text, so for that layout this call has to leave the image
    // as it is.
    WriteStringDescriptor("12", l.SNMax, image, l.SNOffset, clear(l.SNMax), c.eightBit, row.tableType);

    const auto expected = HexArray<128>(c.golden);
    EXPECT_EQ(image, expected) << row.name << Differences(image, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, LayoutGolden, ::testing::ValuesIn(kGoldenCases));

// Table types are numbered within a family: type 2 selects Type2 in family 1 but Chip745Type3 in
// family 2. The empty results cover the values just outside each range, such as types 0 and 4 for
// family 1, and type 3, which family 2 does not have.
TEST(LayoutSelection, FamilyAndTypeNameOneLayout) {
    struct Case {
        std::int32_t family, tableType;
        std::optional<EEPROMLayoutKind> kind;
    };
    const Case cases[] = {
        {1, 1, EEPROMLayoutKind::Type1},         {1, 2, EEPROMLayoutKind::Type2},
        {1, 3, EEPROMLayoutKind::Type3},         {2, 1, EEPROMLayoutKind::Chip745Normal},
        {2, 2, EEPROMLayoutKind::Chip745Type3},  {2, 3, std::nullopt},
        {0, 1, std::nullopt},                    {1, 0, std::nullopt},
        {1, 4, std::nullopt},                    {3, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelectEEPROMLayout(c.family, c.tableType), c.kind) << c.family << "/" << c.tableType;
    }
}

// The encoding number alone does not settle the character width. Type1 and Chip745Normal both have
// 0, yet the first stores UTF-16 and the second one byte per character, which is why the
// descriptor writer is also given the eight-bit flag.
TEST(LayoutSelection, StringEncodingsOfTheLayouts) {
    EXPECT_EQ(EEPROMLayoutFor(EEPROMLayoutKind::Type1).stringEncoding, 0);
    EXPECT_EQ(EEPROMLayoutFor(EEPROMLayoutKind::Type2).stringEncoding, 2);
    EXPECT_EQ(EEPROMLayoutFor(EEPROMLayoutKind::Type3).stringEncoding, 3);
    EXPECT_EQ(EEPROMLayoutFor(EEPROMLayoutKind::Chip745Normal).stringEncoding, 0);
    EXPECT_EQ(EEPROMLayoutFor(EEPROMLayoutKind::Chip745Type3).stringEncoding, 3);
}

// Every row: the descriptors' text fields fit the image and leave every other field alone, the
// template gives each descriptor its type byte and the index bytes, and never fixes a byte that
// the settings fill (VID, PID, text characters).
TEST(LayoutTable, EveryRowFitsItsTemplate) {
    for (const EEPROMLayoutRow& row : kEEPROMLayouts) {
        SCOPED_TRACE(std::string(row.name));
        const EEPROMLayout& l = row.layout;
        // Table entries are wider than a byte: a value below 256 is a byte the template fixes, and
        // 256 or more marks a position it leaves free.
        const EEPROMByteTable& t = EEPROMTemplateTable(row.templateKind);
        const int width = BytesPerCharacter(row);
        EXPECT_EQ(l.PidOffset, l.VidOffset + 2);
        for (int at : {l.VidOffset, l.VidOffset + 1, l.PidOffset, l.PidOffset + 1}) {
            EXPECT_GE(t[static_cast<std::size_t>(at)], 256) << "VID/PID byte " << at << " fixed";
        }
        for (int at : {l.IndexAPosition, l.IndexBPosition, l.IndexSNPosition}) {
            EXPECT_LT(t[static_cast<std::size_t>(at)], 256) << "index byte " << at << " not in the template";
        }
        // Records which descriptor claims each image byte: 0 for none, otherwise 1 to 3 in the
        // order of the list below.
        std::array<int, 128> owner{};
        const struct {
            std::int32_t offset, max;
        } descriptors[] = {{l.StringAOffset, l.StringAMax}, {l.StringBOffset, l.StringBMax}, {l.SNOffset, l.SNMax}};
        int id = 0;
        for (const auto& d : descriptors) {
            ++id;
            // An offset of 0 means the layout lacks this string. The id has already been advanced,
            // so the remaining descriptors keep their numbers.
            if (d.offset == 0) continue;
            EXPECT_EQ(t[static_cast<std::size_t>(d.offset + 1)], kStringDescriptorType) << "descriptor at " << d.offset;
            // One past the last text byte: 2 header bytes, then the maximum text. A UTF-16
            // descriptor at 96 can hold at most 14 characters, as 96 + 2 + 28 = 126.
            const int end = d.offset + 2 + d.max * width;
            // This has to be an ASSERT, because the loop below uses these offsets to index the
            // 128-entry owner array.
            ASSERT_LE(end, 126) << "descriptor at " << d.offset << " reaches the guard bytes";
            for (int at = d.offset; at < end; ++at) {
                EXPECT_EQ(owner[static_cast<std::size_t>(at)], 0) << "byte " << at << " in two descriptors";
                owner[static_cast<std::size_t>(at)] = id;
                // In UTF-16 only the low byte of each character is text; the high byte may be
                // fixed to zero. For the Type2 descriptor at 12, byte 14 is at an even distance
                // and must be free, while byte 15 is at an odd distance and the template fixes it
                // to 00.
                const bool characterByte = at >= d.offset + 2 && (width == 1 || (at - d.offset) % 2 == 0);
                if (characterByte) {
                    EXPECT_GE(t[static_cast<std::size_t>(at)], 256) << "text byte " << at << " fixed";
                }
            }
        }
        for (int at : {l.VidOffset, l.PidOffset, l.IndexAPosition, l.IndexBPosition, l.IndexSNPosition}) {
            EXPECT_EQ(owner[static_cast<std::size_t>(at)], 0) << "byte " << at << " inside a descriptor";
        }
        // Offset 0 means the layout has no option byte, so there is nothing to compare.
        if (l.OptionOffset != 0) {
            EXPECT_EQ(owner[static_cast<std::size_t>(l.OptionOffset)], 0);
        }
    }
}

// The expected images are written out here byte run by byte run, as the template rows give
// them, not taken from the tables under test.
struct TemplateRun {
    // Image offset of the run's first entry; entry k describes byte from + k.
    int from;
    std::vector<int> bytes;  // -1: a free byte between odd fixed bytes
};

// Builds the high-byte zeros of a UTF-16 field with gaps for the characters. OddZeros(15, 51) has
// 37 entries, beginning 0, -1, 0, so bytes 15 and 17 are fixed and byte 16 is left alone.
std::vector<int> OddZeros(int from, int to) {  // from and to are odd, inclusive
    std::vector<int> bytes;
    for (int at = from; at <= to; ++at) bytes.push_back((at % 2) != 0 ? 0x00 : -1);
    return bytes;
}

std::vector<int> Zeros(int count) { return std::vector<int>(static_cast<std::size_t>(count), 0x00); }

TEST(Templates, ClearBytesZeroToThreeWriteTheFixedBytesAndKeepTheFreeOnes) {
    // Held as int, like the runs, which need -1 as a value that no byte can have.
    const int g0 = kGuardPair[0];
    const int g1 = kGuardPair[1];
    struct Case {
        EEPROMTemplateKind kind;
        std::vector<TemplateRun> runs;
    };
    const Case cases[] = {
        {EEPROMTemplateKind::Type1,
         {{0, {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40}},
          {14, {0x0A, 0x0B, 0x05, 0x01, 0x00, 0x00}},
          {21, {0x03}},
          {23, OddZeros(23, 63)},
          {65, {0x03}},
          {67, OddZeros(67, 105)},
          {107, Zeros(19)},
          {126, {g0, g1}}}},
        {EEPROMTemplateKind::Type2,
         {{6, {0x0A, 0x0B, 0x03, 0x01, 0x00, 0x00}},
          {13, {0x03}},
          {15, OddZeros(15, 51)},
          {53, {0x03}},
          {55, OddZeros(55, 95)},
          {97, {0x03}},
          {99, OddZeros(99, 121)},
          {123, {0x00, 0x08, 0xB6}},
          {126, {g0, g1}}}},
        {EEPROMTemplateKind::Type3,
         {{6, {0x0A, 0x0B, 0x03, 0x01, 0x00, 0x00}},
          {13, {0x03}},
          {45, {0x00, 0x00, 0x00}},
          {49, {0x03}},
          {81, {0x00, 0x00, 0x00}},
          {85, {0x03}},
          {117, Zeros(7)},
          {124, {0x08, 0xC0}},
          {126, {g0, g1}}}},
        {EEPROMTemplateKind::Chip745Normal,
         {{0, {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40}},
          {14, {0x0A, 0x0B, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
          {25, {0x03}},
          {48, Zeros(8)},
          {57, {0x03}},
          {80, Zeros(8)},
          {89, {0x03}},
          {112, Zeros(14)},
          {126, {kChip745Mark[0], kChip745Mark[1]}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EEPROMImage want{};
        want.fill(0x5A);
        // Bytes 0-3 are zeroed for every kind, and this must come before the runs: Type1 and
        // Chip745Normal then put 12 01 00 02 over them, while Type2 and Type3 have no run there
        // and keep the zeros.
        for (std::size_t i = 0; i < 4; ++i) want[i] = 0x00;
        for (const TemplateRun& run : c.runs) {
            for (std::size_t k = 0; k < run.bytes.size(); ++k) {
                // The sign has to be tested before the cast, since -1 converted to a byte would be
                // 0xFF and the free position would be expected to change.
                if (run.bytes[k] >= 0) want[static_cast<std::size_t>(run.from) + k] = static_cast<std::uint8_t>(run.bytes[k]);
            }
        }
        EEPROMImage image{};
        image.fill(0x5A);
        ApplyEEPROMTemplate(image, c.kind);
        // Comparing byte by byte reports each wrong offset, not just that the images differ.
        for (std::size_t i = 0; i < image.size(); ++i) EXPECT_EQ(image[i], want[i]) << "byte " << i;
    }
}

}  // namespace
}  // namespace kmp
