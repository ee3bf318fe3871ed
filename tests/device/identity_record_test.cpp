// The 72-byte identity record: layout, time digits, random byte and serial field.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "device/identity_record.h"
#include "platform/services.h"
#include "sim/sim_system.h"
#include "sim/virtual_clock.h"

namespace kmp {
namespace {

// Checks the identity record byte by byte: time digits, a random byte and its successor, and a
// serial field. This sample time feeds the tests of BuildIdentityRecord, which get fixed inputs
// and so have exact expected bytes. IdentityRandomValue is then run over many seeds, and the last
// test installs a simulated clock and system to show that BuildIdentityRecordNow takes its time
// and seed from them.
platform::LocalTime WednesdayNoon() {
    platform::LocalTime t;
    t.year = 2026;
    t.month = 1;
    t.day = 7;
    t.weekday = 3;
    t.hour = 12;
    t.minute = 0;
    t.second = 7;
    t.millisecond = 45;
    return t;
}

// Takes exactly n bytes, so blanks and zero bytes inside a field stay visible in the comparison.
std::string Text(const IdentityRecord& r, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(r.data() + at), n);
}

TEST(IdentityRecordTest, LayoutCarriesTimeDigitsTwiceAndTheRandomPair) {
    const IdentityRecord r = BuildIdentityRecord(WednesdayNoon(), 0x5C, "SN0042");
    EXPECT_EQ(r[0], 'B');
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[4], 'P');
    // Weekday 3, second 07 and millisecond 045, padded with zeros to one, two and three digits.
    // The date, hour and minute do not appear.
    EXPECT_EQ(Text(r, 5, 6), "307045");
    EXPECT_EQ(r[11], 0x5C);
    EXPECT_EQ(r[12], 'P');
    EXPECT_EQ(Text(r, 13, 6), "307045");
    EXPECT_EQ(r[19], 0x5D);
    for (std::size_t i = 20; i < 52; ++i) EXPECT_EQ(r[i], 0) << "byte " << i;
    // The field starts at byte 52 and its 20 bytes end the 72-byte record.
    EXPECT_EQ(Text(r, 52, 20), "SN0042              ");
}

TEST(IdentityRecordTest, TimeDigitsAndRandomEdges) {
    struct Row {
        int weekday, second, millisecond;
        std::uint8_t r;
        const char* digits;
        std::uint8_t byte19;
    };
    const Row rows[] = {
        {0, 0, 0, 1, "000000", 2},      // Sunday, first millisecond
        {6, 59, 999, 254, "659999", 255},
        {3, 7, 45, 255, "307045", 0},   // r + 1 wraps to 0
        {5, 10, 100, 128, "510100", 129},
    };
    for (const Row& row : rows) {
        platform::LocalTime t = WednesdayNoon();
        // The date stays 7 January 2026 while the weekday changes, so the digit must come from the
        // weekday field and not be worked out from the date.
        t.weekday = row.weekday;
        t.second = row.second;
        t.millisecond = row.millisecond;
        const IdentityRecord rec = BuildIdentityRecord(t, row.r, "");
        SCOPED_TRACE(row.digits);
        EXPECT_EQ(Text(rec, 5, 6), row.digits);
        EXPECT_EQ(Text(rec, 13, 6), row.digits);
        EXPECT_EQ(rec[11], row.r);
        EXPECT_EQ(rec[19], row.byte19);
    }
}

// A serial of 20 characters fills the field with no terminator after it; one of 23 loses its last
// three.
TEST(IdentityRecordTest, SerialIsBlankPaddedAndCutToItsField) {
    struct Row {
        std::string serial;
        std::string field;
    };
    const Row rows[] = {
        {"", std::string(20, ' ')},
        {"A", "A" + std::string(19, ' ')},
        {"12345678901234567890", "12345678901234567890"},
        {"12345678901234567890XYZ", "12345678901234567890"},
    };
    for (const Row& row : rows) {
        const IdentityRecord r = BuildIdentityRecord(WednesdayNoon(), 1, row.serial);
        EXPECT_EQ(Text(r, 52, 20), row.field) << row.serial;
    }
}

TEST(IdentityRecordTest, RandomValueStaysInOneTo255AndRepeatsForOneSeed) {
    std::set<int> seen;
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
        const std::uint8_t r = IdentityRandomValue(1'767'000'000 + seed);
        // Zero is outside the range; the upper limit of 255 follows from the byte type.
        ASSERT_GE(r, 1);
        seen.insert(r);
        EXPECT_EQ(r, IdentityRandomValue(1'767'000'000 + seed));
    }
    EXPECT_GT(seen.size(), 100u);  // the seed actually drives it
    EXPECT_EQ(seen.count(255), 1u);  // the top of the range is reached (r + 1 then wraps to 0)
}

TEST(IdentityRecordTest, BuiltNowFromTheInstalledSystemTime) {
    const auto dir = std::filesystem::temp_directory_path() / "kmp_identity_now";
    sim::VirtualClock clock;
    {
        // The inner block ends the simulated system and the installed services before the
        // directory is removed.
        sim::SimSystem system(clock, dir);
        platform::LocalTime base = WednesdayNoon();
        base.year = 2026;
        base.month = 1;
        base.day = 7;  // a Wednesday
        system.SetBaseTime(base);
        platform::Services s;
        s.clock = &clock;
        s.system = &system;
        platform::ScopedServices scope(s);

        const IdentityRecord r = BuildIdentityRecordNow("SER");
        EXPECT_EQ(Text(r, 5, 6), "307045");
        // The seed is the system's Unix time in whole seconds, so this call must see the same
        // second as the build did.
        EXPECT_EQ(r[11], IdentityRandomValue(static_cast<std::uint64_t>(system.UnixTimeSeconds())));
        EXPECT_EQ(Text(r, 52, 3), "SER");
    }
    std::error_code ec;
    // The error code keeps a failed clean-up from throwing and failing the test.
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace kmp
