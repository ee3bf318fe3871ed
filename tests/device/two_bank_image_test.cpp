// The two-bank image's checksums, configuration patch and sealing, and the IUP0 block; the
// bench bridge's own reading of the formats judges what we build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/iup0.h"
#include "device/two_bank_image.h"
#include "sim/firmware_banks.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(TwoBankCrc32, CheckValuesAndIgnoredTail) {
    EXPECT_EQ(TwoBankCrc32(Ascii("abcdefgh")), 0x3DCE9C14u);
    EXPECT_EQ(TwoBankCrc32(Ascii("12345678")), 0xC2C16C38u);
    EXPECT_EQ(TwoBankCrc32(Ascii("abcdefghXYZ")), 0x3DCE9C14u) << "1-3 tail bytes are not fed";
    EXPECT_EQ(TwoBankCrc32(Ascii("abc")), 0xFFFFFFFFu);
    const Bytes data = test::PatternBytes(4096, 2);
    EXPECT_EQ(TwoBankCrc32(data), sim::BankCrc32(data)) << "the bridge's reading agrees";
}

TEST(Iup0Crc16, CheckValues) {
    EXPECT_EQ(Iup0Crc16(Ascii("abc")), 0x3BD6);
    EXPECT_EQ(Iup0Crc16(Ascii("123456789")), 0x43AF);
    EXPECT_EQ(Iup0Crc16({}), 0);
}

TEST(Iup0Block, StandbyFlagTimeAndCrcs) {
    struct Case {
        const char* name;
        std::int64_t minutes;
        bool option;
        std::uint8_t flag;
        std::array<std::uint8_t, 4> time;
        std::array<std::uint8_t, 4> crcs;  // bytes 8-11
    };
    const Case cases[] = {
        {"0 minutes", 0, true, 0, {0x00, 0x00, 0x02, 0x58}, {0x72, 0xCC, 0xD9, 0xDE}},
        {"5 minutes, option on", 5, true, 1, {0x00, 0x00, 0x0B, 0xB8}, {0x95, 0xE9, 0x02, 0xBC}},
        {"5 minutes, option off", 5, false, 0, {0x00, 0x00, 0x0B, 0xB8}, {0x07, 0x1A, 0xC6, 0xC3}},
        {"negative is 0", -1, true, 0, {0x00, 0x00, 0x02, 0x58}, {0x72, 0xCC, 0xD9, 0xDE}},
        {"clamped at the top", 4'000'000'000LL, false, 0, {0x7F, 0xFF, 0xFF, 0x08}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Iup0Block block{};
        BuildIup0Block(block, c.minutes, c.option);
        EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "IUP0");
        EXPECT_EQ(block[7], 0x0C);
        EXPECT_EQ(block[16], c.flag);
        EXPECT_EQ((std::array{block[20], block[21], block[22], block[23]}), c.time);
        if (c.crcs != std::array<std::uint8_t, 4>{}) {
            EXPECT_EQ((std::array{block[8], block[9], block[10], block[11]}), c.crcs);
        }
        EXPECT_TRUE(sim::Iup0BlockValid(block));
        EXPECT_TRUE(std::all_of(block.begin() + 24, block.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

class TwoBankPatch : public ::testing::Test {
protected:
    Bytes image = test::PatternBytes(kTwoBankSize, 5);
    std::string Field(std::size_t at, std::size_t n) const {
        return std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                           image.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
};

TEST_F(TwoBankPatch, BothBanksDifferOnlyInTheFill) {
    PatchTwoBankConfig(image, {"VEND", "Product", "Maker Inc", "Disk"}, true, false, false);
    EXPECT_EQ(image[0x600], 0x02);
    EXPECT_EQ(Field(0x610, 8), std::string("VEND\0\0\0\0", 8));
    EXPECT_EQ(Field(0x20610, 8), std::string("VEND\0   ", 8));
    EXPECT_EQ(Field(0x618, 16), std::string("Product\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(Field(0x20618, 16), std::string("Product\0        ", 16));
    EXPECT_EQ(image[0x628], 2 * 9 + 2);
    EXPECT_EQ(image[0x629], 0x03);
    EXPECT_EQ(Field(0x62A, 9), "Maker Inc");
    EXPECT_EQ(Field(0x2062A, 9), "Maker Inc");
    EXPECT_EQ(image[0x633], 0);
    EXPECT_EQ(Field(0x648, 6), std::string("\x0A\x03" "Disk", 6));
    for (const std::size_t base : {std::size_t{0}, kBankSize}) {
        const std::span<const std::uint8_t> bank(image.data() + base, kBankSize);
        EXPECT_EQ(ReadBe32(bank, kConfigCrcAt), TwoBankCrc32(bank.subspan(0x400, 0x3FC)));
        EXPECT_EQ(ReadBe32(bank, kBankCrcAt), TwoBankCrc32(bank.first(0x1FFFC)));
        EXPECT_TRUE(sim::UnsealedBankValid(bank));
    }
}

TEST_F(TwoBankPatch, CloneLeavesBank2Untouched) {
    const Bytes before = image;
    PatchTwoBankConfig(image, {"V", "P", "M", "S"}, true, true, true);
    EXPECT_EQ(image[0x600], 0x03);
    EXPECT_TRUE(std::equal(image.begin() + kBankSize, image.end(), before.begin() + kBankSize));
    EXPECT_FALSE(std::equal(image.begin(), image.begin() + kBankSize, before.begin()));
}

TEST_F(TwoBankPatch, FullFieldsEmptyTextsAndLongStrings) {
    const std::string longText(40, 'x');
    const std::uint8_t past = image[0x668];
    PatchTwoBankConfig(image, {"ABCDEFGHIJ", "0123456789abcdefXYZ", "", longText}, false, true, false);
    EXPECT_EQ(image[0x600], 0x01);
    EXPECT_EQ(Field(0x610, 8), "ABCDEFGH") << "8 bytes and no terminator";
    EXPECT_EQ(Field(0x20610, 8), "ABCDEFGH");
    EXPECT_EQ(Field(0x20618, 16), "0123456789abcdef");
    EXPECT_EQ(Field(0x628, 32), std::string("\x02\x03") + std::string(30, '\0'));
    EXPECT_EQ(image[0x648], 62);
    EXPECT_EQ(Field(0x64A, 30), std::string(30, 'x'));
    EXPECT_EQ(image[0x668], past) << "nothing past the product string area";
}

TEST_F(TwoBankPatch, SealAfterPatch) {
    PatchTwoBankConfig(image, {"V", "P", "M", "S"}, false, false, false);
    SealTwoBankImage(image);
    for (const std::size_t base : {std::size_t{0}, kBankSize}) {
        const std::span<const std::uint8_t> bank(image.data() + base, kBankSize);
        EXPECT_EQ((Bytes(bank.begin() + 0x200, bank.begin() + 0x208)), (Bytes{0x5A, 0xC3, 0x69, 0xE1, 0, 0, 0, 0}));
        EXPECT_EQ(ReadBe32(bank, 0x208), ReadBe32(bank, kBankCrcAt));
        EXPECT_EQ(ReadBe32(bank, kHeaderCrcAt), TwoBankCrc32(bank.first(0x3FC)));
        EXPECT_TRUE(sim::SealedBankValid(bank));
    }
}

}  // namespace
}  // namespace kmp
