#include "disk/volume_format_texts.h"

#include <gtest/gtest.h>

namespace kmp {
namespace {

// The label is a std::string and not a char pointer so that a row can hold a NUL byte.
struct LabelRuleCase {
    std::string label;
    bool accepted;
};

void PrintTo(const LabelRuleCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.label); }

class FormatLabelRule : public ::testing::TestWithParam<LabelRuleCase> {};

TEST_P(FormatLabelRule, RefusesWhatCouldChangeTheCommand) {
    EXPECT_EQ(FormatLabelAccepted(GetParam().label), GetParam().accepted) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, FormatLabelRule,
    ::testing::Values(LabelRuleCase{"USB Disk", true}, LabelRuleCase{"", true}, LabelRuleCase{"A-B_C.D(1)", true},
                      LabelRuleCase{"Caf\xC3\xA9", true}, LabelRuleCase{"a\"b", false}, LabelRuleCase{"a&b", false},
                      LabelRuleCase{"a|b", false}, LabelRuleCase{"a<b", false}, LabelRuleCase{"a>b", false},
                      LabelRuleCase{"a^b", false}, LabelRuleCase{"50%", false}, LabelRuleCase{"a\rb", false},
                      LabelRuleCase{"a\nb", false}, LabelRuleCase{"tab\t", false},
                      LabelRuleCase{std::string("nul\0", 4), false}, LabelRuleCase{"del\x7F", false},
                      // The label command reads a leading "/" as a switch ("/?" shows its help).
                      LabelRuleCase{"/?", false}, LabelRuleCase{"/X", false}, LabelRuleCase{"A/B", true},
                      LabelRuleCase{"-L", true}));

class Fat32LabelRule : public ::testing::TestWithParam<LabelRuleCase> {};

TEST_P(Fat32LabelRule, RefusesWhatAFatVolumeCannotHold) {
    EXPECT_EQ(Fat32LabelAccepted(GetParam().label), GetParam().accepted) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, Fat32LabelRule,
    ::testing::Values(LabelRuleCase{"USB Disk", true}, LabelRuleCase{"", true}, LabelRuleCase{"-L", true},
                      LabelRuleCase{"A-B_C(1)!#$", true}, LabelRuleCase{"x&y'z^%~", true},
                      LabelRuleCase{"x\"y", false}, LabelRuleCase{"a|b", false}, LabelRuleCase{"a*b", false},
                      LabelRuleCase{"a.b", false}, LabelRuleCase{"a:b", false}, LabelRuleCase{"a+b", false},
                      LabelRuleCase{"a,b", false}, LabelRuleCase{"a/b", false}, LabelRuleCase{"a;b", false},
                      LabelRuleCase{"a<b", false}, LabelRuleCase{"a=b", false}, LabelRuleCase{"a>b", false},
                      LabelRuleCase{"a?b", false}, LabelRuleCase{"a[b", false}, LabelRuleCase{"a\\b", false},
                      LabelRuleCase{"a]b", false}, LabelRuleCase{"a\tb", false}, LabelRuleCase{"a\x01", false},
                      LabelRuleCase{"del\x7F", false}, LabelRuleCase{"Caf\xC3\xA9", false},
                      LabelRuleCase{"\x80", false}, LabelRuleCase{"\xE5X", false}, LabelRuleCase{" lead", false},
                      LabelRuleCase{"in side ", true}));

TEST(FormatTexts, ClusterSizeTexts) {
    const std::pair<std::uint32_t, const char*> known[] = {{512, "512"},  {4096, "4096"}, {8192, "8192"},
                                                           {16384, "16K"}, {32768, "32K"}, {65536, "64K"}};
    // Comparing whole optionals makes a missing text a plain failure instead of reading an empty
    // optional.
    for (const auto& [bytes, text] : known) EXPECT_EQ(ClusterSizeText(bytes), std::optional<std::string>(text));
    // 1024 and 2048 are powers of two like the others but have no text, and neither has 0, which
    // stands for no chosen size.
    for (const std::uint32_t bytes : {0u, 1024u, 2048u, 131072u}) EXPECT_FALSE(ClusterSizeText(bytes)) << bytes;
}

TEST(FormatTexts, BatchLines) {
    EXPECT_EQ(FormatBatchLine('E', "NTFS", 4096, "USB Disk"),
              "echo y | format.com E: /q /fs:NTFS /x /a:4096 && echo. |label E: USB Disk");
    EXPECT_EQ(FormatBatchLine('E', "exFAT", 0, "USB Disk"),
              "echo y | format.com E: /q /fs:exFAT /x && echo. |label E: USB Disk");
    EXPECT_EQ(FormatBatchLine('H', "exFAT", 32768, "X"),
              "echo y | format.com H: /q /fs:exFAT /x /a:32K && echo. |label H: X");
    // A size without a text gives the line without "/a:".
    EXPECT_EQ(FormatBatchLine('E', "NTFS", 1024, "L"), "echo y | format.com E: /q /fs:NTFS /x && echo. |label E: L");
}

TEST(FormatTexts, QuickFormatScripts) {
    EXPECT_EQ(QuickFormatScript(2, "NTFS", "USB Disk", 0, false),
              "rescan\r\n select disk 2\r\nselect partition 1\r\n\r\nformat FS=NTFS label = \"USB Disk \" quick \r\n"
              "assign\r\nrescan\r\n");
    // The script gives the size in plain bytes, 32768, where the batch line writes 32K. Size 0
    // leaves the unit part out, as above.
    EXPECT_EQ(QuickFormatScript(2, "NTFS", "USB Disk", 32768, false),
              "rescan\r\n select disk 2\r\nselect partition 1\r\n\r\nformat FS=NTFS label = \"USB Disk \" quick "
              "unit=32768 \r\nassign\r\nrescan\r\n");
    // The last argument moves the format to partition 2. The label is followed by a space inside
    // the quotes, so an empty one becomes a single space.
    EXPECT_EQ(QuickFormatScript(11, "exFAT", "", 0, true),
              "rescan\r\n select disk 11\r\nselect partition 2\r\n\r\nformat FS=exFAT label = \" \" quick \r\n"
              "assign\r\nrescan\r\n");
}

TEST(FormatTexts, FileSystemNames) {
    EXPECT_EQ(FileSystemName(0), std::optional<std::string>("NTFS"));
    EXPECT_EQ(FileSystemName(1), std::optional<std::string>("FAT32"));
    EXPECT_EQ(FileSystemName(2), std::optional<std::string>("exFAT"));
    // Both ends of the range are checked, since the index is signed.
    EXPECT_FALSE(FileSystemName(3));
    EXPECT_FALSE(FileSystemName(-1));
}

}  // namespace
}  // namespace kmp
