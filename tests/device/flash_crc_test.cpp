// The image CRC against CRC-16/XMODEM values computed by an independent implementation
// (Python's binascii.crc_hqx over each 4-byte group taken last byte first).
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "device/flash_crc.h"

namespace kmp {
namespace {

std::vector<std::uint8_t> Of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(Crc16, BlocksMatchIndependentCheckValues) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
        std::uint16_t initial;
        std::uint16_t crc;
    };
    const auto random64 = FromHex(
        "82b70eee7f1a5039bef07ec2347f066ed08f5dc7512447e3404300026b6e545594a065685d64c4980bb8d4544a8721a9"
        "9a01ad219eb59cf6a15ef6f15a1d830b");
    const std::vector<Case> cases{
        {"abcd", Of("abcd"), 0, 0x40D7},
        {"nine characters feed only eight", Of("123456789"), 0, 0xEA17},
        {"eight characters", Of("12345678"), 0, 0xEA17},
        {"zeros", std::vector<std::uint8_t>(4, 0), 0, 0x0000},
        {"ones", std::vector<std::uint8_t>(8, 0xFF), 0, 0xA6E1},
        {"random 64 bytes", random64, 0, 0xE87F},
        {"random 64 bytes from 1D0Fh", random64, 0x1D0F, 0x3DC9},
        {"fewer than four bytes", Of("abc"), 0x1234, 0x1234},
        {"empty", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Crc16Block(c.data, c.initial), c.crc);
    }
}

TEST(Crc16, WordTakesNibblesFromTheHighest) {
    // The published CRC-16/XMODEM of the bytes "12345678" is 9015h; fed as two words
    // whose highest byte comes first, the word function must give the same.
    EXPECT_EQ(Crc16Word(Crc16Word(0, 0x31323334), 0x35363738), 0x9015);
}

TEST(Crc16, SevenBytesCountAsTheirFirstFour) {
    EXPECT_EQ(Crc16Block(Of("abcdefg"), 0), Crc16Block(Of("abcd"), 0));
}

}  // namespace
}  // namespace kmp
