#include "production/profile_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "settings_fixture.h"
#include "support/host_skips.h"

namespace kmp {
namespace {

// Blanks and tabs around the number are dropped, then the rest has to parse to its end: "12abc"
// gives nothing, not 12. Hex needs its prefix, so "1E" is refused while "0x1E" is 30. One sign may
// stand directly before the digits.
TEST(ProfileNumbers, IntegersTakeTheWholeTextAsDecimalOrHex) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> expected;
    };
    // Hex may fill all 32 bits and is taken as a bit pattern, so 0xFFFFFFFF is -1. Decimal stops
    // at the signed range: 2147483648 is refused. 0x123456789 needs 33 bits and is refused too.
    const Case cases[] = {
        {"0x1E", 30},         {" 0X1f\t", 31},     {" 7 ", 7},           {"+7", 7},
        {"-3", -3},           {"1E", std::nullopt}, {"", std::nullopt},   {"0x", std::nullopt},
        {"12abc", std::nullopt}, {"--5", std::nullopt}, {"+-5", std::nullopt}, {"- 5", std::nullopt},
        {"0xFFFFFFFF", -1},   {"0x123456789", std::nullopt}, {"-0x10", -16}, {"0xG1", std::nullopt},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt}, {"99999999999999999999999", std::nullopt}, {"1.5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseProfileInt(c.text), c.expected) << '"' << c.text << '"';
}

// Whole numbers must keep all 64 bits, so they cannot go through a double, which would round
// 9223372036854775807 up to a value out of range. Fractions and exponents are accepted and cut
// towards zero: -12.9 gives -12, not -13. Unlike the 32-bit parser, this one refuses hex.
TEST(ProfileNumbers, SixtyFourBitValuesAreTruncatedDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"123456789012", 123456789012},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"12.9", 12},
        {"-12.9", -12},
        {"1e3", 1000},
        {"+5", 5},
        {"1e30", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"12 34", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseProfileInt64(c.text), c.expected) << '"' << c.text << '"';
}

// The decimal sign is a point, so "1,5" is refused rather than read as 1. A value too large for a
// double, such as 1e999, gives nothing instead of infinity.
TEST(ProfileNumbers, FloatsReadWithAPointAndWriteWithFifteenDigits) {
    EXPECT_EQ(ParseProfileNumber("1.1"), 1.1);
    EXPECT_EQ(ParseProfileNumber("-.5"), -0.5);
    EXPECT_EQ(ParseProfileNumber("2e3"), 2000.0);
    for (const char* bad : {"nan", "inf", "-inf", "0x1p3", "1,5", "abc", "", "1e999"}) {
        EXPECT_EQ(ParseProfileNumber(bad), std::nullopt) << bad;
    }
    // The float nearest to 1.1 is 1.10000002384185791..., and fifteen significant digits of it
    // give this text. Trailing zeros and a bare point are dropped, so 1.0 is written as "1".
    EXPECT_EQ(FormatProfileFloat(1.1F), "1.10000002384186");
    EXPECT_EQ(FormatProfileFloat(1.0F), "1");
    EXPECT_EQ(FormatProfileFloat(0.5F), "0.5");
    EXPECT_EQ(FormatProfileFloat(-250.0F), "-250");
}

TEST(ProfileText, FindsValuesWithoutRegardToCase) {
    // Mixes CRLF and LF endings on purpose. "[broken" has no closing bracket and opens no section,
    // so gamma still belongs to Other; the blanks inside "[  Other ]" are not part of the name.
    const std::string content =
        "orphan=before any section\r\n"
        "[Setting]\r\n"
        "; comment=1\r\n"
        "Alpha = 7 \r\n"
        "empty=\r\n"
        "garbage line without equals\r\n"
        "\x01\x02\xff=binary key\r\n"
        "alpha=second alpha\r\n"
        "  [  Other ]  \r\n"
        "alpha=other section\n"
        "[broken\n"
        "gamma=after broken header\n"
        "[setting]\n"
        "beta=in duplicate section\n";
    // An empty value and a missing key must stay apart: "empty=" is found as "", a key that is not
    // there gives nullopt.
    const ProfileText text(content);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"setting", "ALPHA", "7"},               // names without regard to case, value trimmed
        {"SETTING", "empty", ""},                // present but empty
        {"setting", "missing", std::nullopt},
        {"setting", "; comment", std::nullopt},  // comment lines hold no keys
        {"setting", "orphan", std::nullopt},     // keys before any section belong to none
        {"other", "alpha", "other section"},
        {"setting", "beta", std::nullopt},       // the first of duplicate sections wins
        {"other", "gamma", "after broken header"},
        {"nosuch", "alpha", std::nullopt},
        {"setting", "\x01\x02\xff", "binary key"},
    };
    for (const Case& c : cases) EXPECT_EQ(text.Find(c.section, c.key), c.expected) << c.section << '/' << c.key;
}

// Blanks outside the quotes go first, then one matching pair; blanks inside stay, so padded keeps
// " a b ". Both ends must hold the same quote character, and a lone quote cannot serve as both.
// For twice, one pair goes and "x" keeps the inner one.
TEST(ProfileText, OnePairOfQuotesAroundTheWholeValueIsDropped) {
    const ProfileText text(
        "[s]\n"
        "path=\"C:\\fw\\image.bin\"\n"
        "single='20'\n"
        "padded = \" a b \" \n"
        "empty=\"\"\n"
        "twice=\"\"x\"\"\n"
        "lone=\"\n"
        "open=\"abc\n"
        "close=abc'\n"
        "mixed=\"abc'\n"
        "inner=a\"b\"c\n"
        "partial=\"a\" b\n");
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"path", "C:\\fw\\image.bin"}, {"single", "20"},     {"padded", " a b "},     {"empty", ""},
        {"twice", "\"x\""},            {"lone", "\""},      {"open", "\"abc"},      {"close", "abc'"},
        {"mixed", "\"abc'"},            {"inner", "a\"b\"c"}, {"partial", "\"a\" b"},
    };
    for (const Case& c : cases) EXPECT_EQ(text.Find("s", c.key), c.expected) << c.key;
}

// The 5000-character value comes back as its first kProfileValueMax characters. The line of 100000
// has no equals sign and is skipped, and the key after it is still found.
TEST(ProfileText, LongValuesAreCutAndLongLinesDoNotHurt) {
    const std::string value(5000, 'v');
    const ProfileText text("[s]\nk=" + value + "\n" + std::string(100000, 'x') + "\nnext=1\n");
    EXPECT_EQ(text.Find("s", "k"), std::string(kProfileValueMax, 'v'));
    EXPECT_EQ(text.Find("s", "next"), "1");
}

// Set follows the same rules as Find: names match without regard to case, and the first of
// duplicate keys or sections is the one changed. Otherwise a written value would not be the one
// read back.
TEST(ProfileText, WritesInPlaceAndKeepsEveryOtherLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    // A replaced line takes the caller's spelling of the key (A becomes a), while the section
    // header stays as it was. A new key goes behind the section's last key, ahead of trailing
    // comments and blank lines. New lines use the file's own line break, or CRLF in an empty file.
    // A value ends at its first line break, so it cannot bring in a section of its own.
    const Case cases[] = {
        {"replace in place", "; head\r\n[s]\r\nA=1\r\n;note\r\nb=2\r\n", "S", "a", "9",
         "; head\r\n[s]\r\na=9\r\n;note\r\nb=2\r\n"},
        {"first duplicate key", "[s]\nk=1\nk=2\n", "s", "k", "3", "[s]\nk=3\nk=2\n"},
        {"first duplicate section", "[s]\nx=1\n[t]\n[s]\nk=2\n", "s", "k", "3",
         "[s]\nx=1\nk=3\n[t]\n[s]\nk=2\n"},
        {"added after the last key", "[s]\na=1\n; tail comment\n\n[t]\nb=2\n", "s", "c", "3",
         "[s]\na=1\nc=3\n; tail comment\n\n[t]\nb=2\n"},
        {"added to an empty section", "[s]\n[t]\n", "s", "c", "3", "[s]\nc=3\n[t]\n"},
        {"new section at the end", "[s]\r\na=1", "t", "b", "2", "[s]\r\na=1\r\n[t]\r\nb=2\r\n"},
        {"empty file", "", "setting", "k", "v", "[setting]\r\nk=v\r\n"},
        {"line break cut", "[s]\n", "s", "k", "x\r\n[LoopDebug]\r\nEnLoopDebug=1", "[s]\nk=x\n"},
        {"keys before sections stay", "k=0\n[s]\n", "s", "k", "1", "k=0\n[s]\nk=1\n"},
    };
    for (const Case& c : cases) {
        ProfileText text(c.before);
        text.Set(c.section, c.key, c.value);
        EXPECT_EQ(text.Content(), c.after) << c.name;
    }
}

using ProfileFileTest = test::ProgramFolderTest;

// The first write creates the file and the second adds to it. "0x10" reads as 16, and "v" is no
// number, so Int returns its default of 5.
TEST_F(ProfileFileTest, WriteCreatesTheFileAndReadsBack) {
    const auto file = Program() / "new.ini";
    WriteProfileString(file, "s", "k", "v");
    WriteProfileString(file, "s", "n", "0x10");
    const ProfileReader reader(file);
    EXPECT_EQ(reader.String("S", "K", "d"), "v");
    EXPECT_EQ(reader.Int("s", "n", 0), 16);
    EXPECT_EQ(reader.Int("s", "k", 5), 5);
    EXPECT_EQ(reader.String("s", "missing", "d"), "d");
    EXPECT_EQ(ReadFile(file), "[s]\r\nk=v\r\nn=0x10\r\n");
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Program()), std::filesystem::directory_iterator()),
              1);
}

TEST_F(ProfileFileTest, RefusedWritesRaiseTheErrorAndChangeNothing) {
    const auto readOnly = Program() / "locked.ini";
    WriteFile(readOnly, "[s]\nk=1\n");
    MakeReadOnly(readOnly);
    // Taken after the file is locked, to show that a refused write does not leave it writable.
    const auto perms = std::filesystem::status(readOnly).permissions();
    // Three reasons to refuse: a read-only file, a folder that does not exist, and a path that is
    // itself a folder.
    const std::filesystem::path targets[] = {readOnly, Program() / "no-folder" / "x.ini", Program()};
    for (const auto& target : targets) {
        // Caught by hand rather than with EXPECT_THROW because the message has to name the path as
        // the caller gave it.
        try {
            WriteProfileString(target, "s", "k", "2");
            ADD_FAILURE() << "write accepted: " << target;
        } catch (const ProfileWriteError& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + target.string());
        }
    }
    EXPECT_EQ(ReadFile(readOnly), "[s]\nk=1\n");
    EXPECT_EQ(std::filesystem::status(readOnly).permissions(), perms);
    // A refused write must not create the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(Program() / "no-folder"));
}

TEST_F(ProfileFileTest, WriteKeepsThePermissionBits) {
    KMP_SKIP_ON_WINDOWS("POSIX permission bits (the Windows replace keeps attributes and security)");
    using std::filesystem::perms;
    const auto file = Program() / "shared.ini";
    WriteFile(file, "[s]\n");
    const perms chosen = perms::owner_read | perms::owner_write | perms::group_read;
    std::filesystem::permissions(file, chosen);
    WriteProfileString(file, "s", "k", "1");
    EXPECT_EQ(std::filesystem::status(file).permissions(), chosen);
    EXPECT_EQ(ReadFile(file), "[s]\nk=1\n");
}

TEST_F(ProfileFileTest, WritesThroughSymbolicLinksToTheirTargets) {
    KMP_SKIP_ON_WINDOWS("symbolic links");
    namespace fs = std::filesystem;
    const auto shared = Work() / "shared" / "line.ini";
    WriteFile(shared, "[s]\r\nk=1\r\n; kept\r\n");
    struct Case {
        const char* name;
        fs::path link;
        fs::path target;  // as the link holds it
        fs::path written;
    };
    const Case cases[] = {
        {"absolute link", Program() / "abs.ini", shared, shared},
        {"relative link", Program() / "rel.ini", fs::path("..") / "shared" / "line.ini", shared},
        {"link to a link", Program() / "twice.ini", Program() / "abs.ini", shared},
        {"dangling link", Program() / "dangling.ini", "made-by-write.ini", Program() / "made-by-write.ini"},
    };
    int value = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_symlink(c.target, c.link);
        WriteProfileString(c.link, "s", "k", std::to_string(value));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
        EXPECT_EQ(fs::read_symlink(c.link), c.target);
        EXPECT_EQ(ProfileReader(c.written).Int("s", "k", 0), value);
        ++value;
    }
    EXPECT_EQ(ReadFile(shared), "[s]\r\nk=4\r\n; kept\r\n");

    fs::create_symlink(Program() / "loop-b.ini", Program() / "loop-a.ini");
    fs::create_symlink(Program() / "loop-a.ini", Program() / "loop-b.ini");
    EXPECT_THROW(WriteProfileString(Program() / "loop-a.ini", "s", "k", "1"), ProfileWriteError);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Program() / "loop-a.ini")));
}

TEST_F(ProfileFileTest, NamesResolveInTheProgramFolderOrNotAtAll) {
    KMP_SKIP_ON_WINDOWS("POSIX absolute names; Windows names are drive names");
    EXPECT_EQ(ResolveProfileName("a.ini"), Program() / "a.ini");
    EXPECT_EQ(ResolveProfileName("sub/a.ini"), Program() / "sub/a.ini");
    EXPECT_EQ(ResolveProfileName("/etc/kmp/a.ini"), std::filesystem::path("/etc/kmp/a.ini"));
    // An absolute name of this system stays as it is, whatever characters it holds.
    EXPECT_EQ(ResolveProfileName("/lines/north\\3.ini"), std::filesystem::path("/lines/north\\3.ini"));
    for (const char* foreign : {"C:\\x.ini", "c:x.ini", "\\\\server\\share\\x.ini", "dir\\x.ini", ""}) {
        EXPECT_EQ(ResolveProfileName(foreign), std::nullopt) << foreign;
    }
}

// A reader on a folder or a missing file does not throw; lookups fall through to the caller's
// default. A folder does not count as an existing profile, and a missing file is not read-only,
// since a write may still create it.
TEST_F(ProfileFileTest, ReaderTakesDirectoriesAndMissingFilesAsEmpty) {
    std::filesystem::create_directories(Program() / "folder.ini");
    const ProfileReader directory(Program() / "folder.ini");
    const ProfileReader missing(Program() / "missing.ini");
    EXPECT_EQ(directory.Int("s", "k", 4), 4);
    EXPECT_EQ(missing.String("s", "k", "d"), "d");
    EXPECT_FALSE(ProfileFileExists(Program() / "folder.ini"));
    EXPECT_FALSE(ProfileFileReadOnly(Program() / "missing.ini"));
}

}  // namespace
}  // namespace kmp
