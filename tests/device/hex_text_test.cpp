// Hexadecimal text of the settings and device records: up to four digits of either case.
#include <gtest/gtest.h>

#include "device/hex_text.h"

namespace kmp {
namespace {

TEST(HexDigitsValue, DigitsOfEitherCaseUpToFour) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> value;
    };
    const Case cases[] = {
        {"", 0},           {"0", 0},        {"9", 9},          {"a", 10},       {"F", 15},
        {"3A9b", 0x3A9B},  {"ffff", 0xFFFF}, {"0100", 0x0100}, {"12345", std::nullopt},
        {"g", std::nullopt}, {"12 3", std::nullopt}, {"-1", std::nullopt}, {"0x1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(HexDigitsValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(HexDigit, NonDigitsAreMinusOne) {
    EXPECT_EQ(HexDigit('0'), 0);
    EXPECT_EQ(HexDigit('f'), 15);
    EXPECT_EQ(HexDigit('A'), 10);
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(HexDigit(c), -1) << int(c);
}

}  // namespace
}  // namespace kmp
