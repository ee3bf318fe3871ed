// The string descriptor writer: lengths, encodings, clearing, and that no write leaves its
// field or the area.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/eeprom_string_descriptor.h"
#include "eeprom_test_bytes.h"

namespace kmp {
namespace {

using test::HexBytes;

struct DescriptorCase {
    const char* name;
    std::string text;
    std::int32_t max, offset, clear;
    bool eightBit;
    std::int32_t tableType;
    std::string expected;  // bytes 0-15 of a 16-byte area that starts as all FFh
};

const DescriptorCase kCases[] = {
    {"utf16", "Ab", 5, 2, 10, false, 1, "FF FF 06 03 41 00 62 00 00 00 00 00 00 00 FF FF"},
    {"one byte for table type 3", "Ab", 5, 2, 5, false, 3, "FF FF 06 03 41 62 00 00 00 FF FF FF FF FF FF FF"},
    {"one byte for the eight-bit flag", "Ab", 5, 2, 5, true, 1, "FF FF 06 03 41 62 00 00 00 FF FF FF FF FF FF FF"},
    {"empty text: bLength 0, field cleared", "", 5, 2, 5, false, 3, "FF FF 00 03 00 00 00 00 00 FF FF FF FF FF FF FF"},
    {"cut to the maximum", "ABCDEFG", 3, 2, 3, false, 3, "FF FF 08 03 41 42 43 FF FF FF FF FF FF FF FF FF"},
    {"clear shorter than the field", "A", 5, 2, 2, false, 3, "FF FF 04 03 41 00 FF FF FF FF FF FF FF FF FF FF"},
    {"clear longer than the field stops at the field", "A", 3, 2, 12, false, 3,
     "FF FF 04 03 41 00 00 FF FF FF FF FF FF FF FF FF"},
    {"offset 0 writes nothing", "AB", 5, 0, 5, false, 3, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
    {"negative offset writes nothing", "AB", 5, -4, 5, false, 3, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
    {"offset at the end writes nothing", "AB", 5, 15, 5, false, 3, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
    {"header only at the end", "AB", 5, 14, 5, false, 3, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF 06 03"},
    {"field cut at the end of the area", "ABCDEF", 6, 10, 12, false, 1, "FF FF FF FF FF FF FF FF FF FF 0E 03 41 00 42 00"},
    {"negative maximum is no text", "AB", -1, 2, 4, false, 3, "FF FF 00 03 FF FF FF FF FF FF FF FF FF FF FF FF"},
    {"characters above 7Fh are stored as bytes", "\xE9", 2, 2, 4, false, 1, "FF FF 04 03 E9 00 00 00 FF FF FF FF FF FF FF FF"},
};

class DescriptorWriter : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorWriter, WritesWithinItsField) {
    const DescriptorCase& c = GetParam();
    // Exactly 16 bytes on the heap, so the sanitizer sees any write past the area.
    std::vector<std::uint8_t> area(16, 0xFF);
    WriteStringDescriptor(c.text, c.max, area, c.offset, c.clear, c.eightBit, c.tableType);
    EXPECT_EQ(area, HexBytes(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, DescriptorWriter, ::testing::ValuesIn(kCases), test::CaseName<DescriptorCase>);

TEST(DescriptorLength, ThirtyCharactersOneBytePerCharacterGive62) {
    std::vector<std::uint8_t> area(128, 0xFF);
    WriteStringDescriptor(std::string(30, 'x'), 30, area, 12, 30, false, 3);
    EXPECT_EQ(area[12], 62);
    EXPECT_EQ(area[13], 0x03);
    EXPECT_EQ(area[43], 'x');
    EXPECT_EQ(area[44], 0xFF);
}

TEST(DescriptorLength, WrapsAtOneByteForVeryLongFields) {
    // 130 characters give 2n + 2 = 262, stored as 6.
    std::vector<std::uint8_t> area(256, 0x00);
    WriteStringDescriptor(std::string(130, 'y'), 130, area, 2, 130, true, 1);
    EXPECT_EQ(area[2], 6);
    EXPECT_EQ(area[133], 'y');
    EXPECT_EQ(area[134], 0x00);
}

// A settings text of 70 characters as String C at offset 12 of a block: the clear length asks
// for 70 bytes, but bytes from 44 on (option bytes, String B) stay as they are.
TEST(DescriptorBounds, LongStringCClearsOnlyItsThirtyCharacterField) {
    std::vector<std::uint8_t> block(256, 0xAB);
    const std::string stringC(70, 'c');
    WriteStringDescriptor(stringC, 30, block, 12, 70, false, 3);
    EXPECT_EQ(block[12], 62);
    for (std::size_t i = 14; i < 44; ++i) EXPECT_EQ(block[i], 'c') << i;
    for (std::size_t i = 44; i < 256; ++i) EXPECT_EQ(block[i], 0xAB) << i;
}

}  // namespace
}  // namespace kmp
