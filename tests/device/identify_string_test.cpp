// Text fields of IDENTIFY data.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "device/standard_commands.h"

namespace kmp {
namespace {

// Places `text` as an ATA string (first character in the high byte of each word).
void PutAta(std::vector<std::uint8_t>& id, std::size_t offset, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) id[offset + (i ^ 1)] = static_cast<std::uint8_t>(text[i]);
}

TEST(CopyIdentifyStringTest, SwapsWordsAndCutsTrailingBlanks) {
    struct Row {
        const char* name;
        std::size_t offset;
        std::size_t length;
        std::string stored;  // as the drive stores it, before swapping
        std::string expected;
    };
    const Row rows[] = {
        {"firmware", 46, 8, "1.23    ", "1.23"},
        {"model", 54, 40, "KESTRIN DISK" + std::string(28, ' '), "KESTRIN DISK"},
        {"serial with inner blanks", 20, 20, "AB  CD" + std::string(14, ' '), "AB  CD"},
        {"all blanks leave one", 46, 8, std::string(8, ' '), " "},
        {"no blanks", 46, 8, "ABCDEFGH", "ABCDEFGH"},
        {"zero length", 46, 0, "", ""},
        {"NUL ends the text", 46, 8, std::string("AB\0\0CD  ", 8), "AB"},
    };
    for (const Row& row : rows) {
        std::vector<std::uint8_t> id(512, 0);
        PutAta(id, row.offset, row.stored);
        EXPECT_EQ(CopyIdentifyString(id, row.offset, row.length), row.expected) << row.name;
    }
}

TEST(CopyIdentifyStringTest, NeverReadsPastTheData) {
    std::vector<std::uint8_t> id(512, 0);
    PutAta(id, 508, "WXYZ");
    struct Row {
        std::size_t offset, length;
        std::string expected;
    };
    const Row rows[] = {
        {508, 4, "WXYZ"},
        {508, 100, "WXYZ"},          // cut at the end of the data
        {508, 3, "WXZ"},             // odd length: the last byte is taken as it is, unswapped
        {511, 1, "Y"},               // the last byte alone (its word partner is not read)
        {512, 8, ""},                // offset at the end
        {100000, 8, ""},
        {510, SIZE_MAX, "YZ"},       // huge length does not wrap
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CopyIdentifyString(id, row.offset, row.length), row.expected) << row.offset << "+" << row.length;
    }
    // Shorter data than 512 bytes: bounded by what is there.
    std::vector<std::uint8_t> shortId(10, 'a');
    EXPECT_EQ(CopyIdentifyString(shortId, 6, 40), "aaaa");
    EXPECT_EQ(CopyIdentifyString({}, 0, 8), "");
    // Longer data: never beyond the 512 IDENTIFY bytes.
    std::vector<std::uint8_t> longId(600, 'b');
    EXPECT_EQ(CopyIdentifyString(longId, 508, 40).size(), 4u);
}

}  // namespace
}  // namespace kmp
