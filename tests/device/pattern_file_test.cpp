// The hexadecimal pattern file into its two 64 KB banks, loaded once per program run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/pattern_file.h"
#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using Bank = std::array<std::uint8_t, kPatternBankSize>;

class PatternFileTest : public test::BenchFixture {
protected:
    PatternFileTest() { sim::AddSystemDisk(bench()); }
    std::filesystem::path DriveC() { return *bench().Volumes().VolumeFolder('C'); }
    // Binary mode keeps the line ends and control bytes of a case exactly as written, and trunc
    // lets the cases of one test reuse the same file name.
    std::string Put(const std::string& name, const std::string& text) {
        std::ofstream out(DriveC() / name, std::ios::binary | std::ios::trunc);
        out << text;
        return "C:\\" + name;
    }
    // The tests fill with EEh before a load, so that bytes the loader did not store can be told
    // from stored ones.
    static Bank Filled(std::uint8_t value) {
        Bank bank;
        bank.fill(value);
        return bank;
    }
};

// "%02X" of n & FFh for n = 0, 1, 2, ... as text with a blank after each byte.
std::string CountingText(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes * 3);
    for (std::size_t i = 0; i < bytes; ++i) {
        // The byte is the low eight bits of i * 7 + i / 256. For i = 257 that is 1799 + 1 = 1800 =
        // 708h, written as "08". The second term makes neighbouring 256-byte blocks differ.
        const auto b = static_cast<std::uint8_t>(i * 7 + i / 256);
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
        text += (i % 32 == 31) ? '\n' : ' ';
    }
    return text;
}
// Must stay the same formula as in CountingText, because the tests compare loaded banks with it.
std::uint8_t CountingByte(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + i / 256); }

TEST_F(PatternFileTest, DecodesDigitsAndLettersAndSkipsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::uint8_t> stored;
    };
    // Letters of either case count on from A = 10, so z is 35, and "zz" gives 35 * 16 + 35 = 595 =
    // 253h, stored as 53h. "Gg" gives 272 = 110h, stored as 10h. The split literals end a hex
    // escape before a following digit or letter, and the explicit length 6 keeps the text going
    // past its NUL.
    const Case cases[] = {
        {"letters past F count past 15", "0a 1B zz", {0x0A, 0x1B, 0x53}},
        {"odd digit count drops the last", "12 3", {0x12}},
        {"pairs run across separators", "1-2\r\n3\t4", {0x12, 0x34}},
        {"non-ASCII bytes are skipped", std::string("\xB5" "A\xC1\xE9" "1\xFF"), {0xA1}},
        {"a NUL and a 1Ah byte end nothing", std::string("1\0" "2\x1A" "34", 6), {0x12, 0x34}},
        {"G and g are 16", "Gg", {0x10}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bank bank = Filled(0xEE);
        EXPECT_EQ(LoadHexFile(Put("p.hex", c.text), bank, 0), static_cast<int>(c.stored.size()));
        EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), bank.begin()));
        // Everything behind the decoded bytes must still be EEh.
        EXPECT_TRUE(std::all_of(bank.begin() + static_cast<std::ptrdiff_t>(c.stored.size()), bank.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
    }
}

TEST_F(PatternFileTest, BankOneHoldsTheSecondSixtyFourKilobytes) {
    constexpr std::size_t kExtra = 6000;
    const std::string name = Put("long.hex", CountingText(kPatternBankSize + kExtra));

    Bank first = Filled(0xEE);
    // The count stops at the bank size although the file holds 6000 bytes more.
    EXPECT_EQ(LoadHexFile(name, first, 0), static_cast<int>(kPatternBankSize));
    for (std::size_t i = 0; i < kPatternBankSize; ++i) ASSERT_EQ(first[i], CountingByte(i)) << i;

    // The rest of bank 1 keeps the first-bank bytes that passed through it.
    Bank second = Filled(0xEE);
    // The result counts the bytes that belong to bank 1, not the 65536 that came before them.
    EXPECT_EQ(LoadHexFile(name, second, 1), static_cast<int>(kExtra));
    for (std::size_t i = 0; i < kPatternBankSize; ++i) {
        ASSERT_EQ(second[i], i < kExtra ? CountingByte(kPatternBankSize + i) : CountingByte(i)) << i;
    }

    // A file of more than two banks: each bank stops when full.
    const std::string longer = Put("longer.hex", CountingText(3 * kPatternBankSize));
    EXPECT_EQ(LoadHexFile(longer, second, 1), static_cast<int>(kPatternBankSize));
    EXPECT_EQ(second[0], CountingByte(kPatternBankSize));
    EXPECT_EQ(second[kPatternBankSize - 1], CountingByte(2 * kPatternBankSize - 1));

    // A short file stores nothing of bank 1's own.
    Bank shortSecond = Filled(0xEE);
    // Two bytes pass through the buffer, yet the result is 0 because the file ends before bank 1
    // begins.
    EXPECT_EQ(LoadHexFile(Put("short.hex", "AB CD"), shortSecond, 1), 0);
    EXPECT_EQ(shortSecond[0], 0xAB);
    EXPECT_EQ(shortSecond[1], 0xCD);
    EXPECT_EQ(shortSecond[2], 0xEE);
}

TEST_F(PatternFileTest, UnopenableFilesLeaveTheBufferAsItWas) {
    std::filesystem::create_directories(DriveC() / "dir.hex");
    // The file exists on C:, so the names below that mention it fail because of their form or
    // drive.
    Put("good.hex", "0102");
    for (const char* name : {"C:\\missing.hex", "C:\\dir.hex", "C:\\..\\good.hex", "D:\\good.hex", "good.hex"}) {
        SCOPED_TRACE(name);
        Bank bank = Filled(0xEE);
        EXPECT_EQ(LoadHexFile(name, bank, 0), 0);
        EXPECT_EQ(bank, Filled(0xEE));
    }
    Bank bank = Filled(0xEE);
    EXPECT_EQ(LoadHexFile((DriveC() / "good.hex").string(), bank, 0), 2);
    EXPECT_EQ(bank[1], 0x02);
}

TEST_F(PatternFileTest, BanksLoadOnlyOncePerProgramRun) {
    // The banks belong to the process, not to the fixture. This check needs a process in which
    // nothing has loaded them yet.
    EXPECT_TRUE(std::all_of(PatternBank(0).begin(), PatternBank(0).end(), [](std::uint8_t b) { return b == 0; }));
    // Four bytes beyond bank 0: index 3 is the last one of bank 1's own, and index 4 still shows
    // what bank 0's pass left there.
    const std::string first = Put("first.hex", CountingText(kPatternBankSize + 4));
    EXPECT_TRUE(LoadPatternBanksOnce(first));
    EXPECT_EQ(PatternBank(0)[5], CountingByte(5));
    EXPECT_EQ(PatternBank(1)[3], CountingByte(kPatternBankSize + 3));
    EXPECT_EQ(PatternBank(1)[4], CountingByte(4));

    // The second file is readable, but the call returns false and both banks keep the first file's
    // bytes.
    EXPECT_FALSE(LoadPatternBanksOnce(Put("second.hex", "FFFFFFFF")));
    EXPECT_EQ(PatternBank(0)[0], CountingByte(0));
    EXPECT_EQ(PatternBank(1)[0], CountingByte(kPatternBankSize));
}

}  // namespace
}  // namespace kmp
