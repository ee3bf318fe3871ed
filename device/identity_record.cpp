/*
 * Packs a 72-byte record from a local time, a one-byte value and a serial number. The builder is
 * pure, so equal inputs give equal bytes; the clock is read only in the Now form, which seeds the
 * one-byte value with the current second.
 */
#include "device/identity_record.h"

#include <algorithm>
#include <random>

#include "platform/services.h"

namespace kmp {
namespace {

// Adding 10 before the second modulo keeps a negative value a digit: -3 gives 7.
char Digit(int value) { return static_cast<char>('0' + ((value % 10) + 10) % 10); }

// weekday (1 digit), second (2), millisecond (3).
std::array<char, 6> TimeDigits(const platform::LocalTime& t) {
    // Weekday 3, second 7 and millisecond 45 give 307045.
    return {Digit(t.weekday), Digit(t.second / 10), Digit(t.second), Digit(t.millisecond / 100),
            Digit(t.millisecond / 10), Digit(t.millisecond)};
}

}  // namespace

IdentityRecord BuildIdentityRecord(const platform::LocalTime& time, std::uint8_t r, std::string_view serial) {
    IdentityRecord record{};
    const auto digits = TimeDigits(time);
    record[0] = 'B';
    record[4] = 'P';
    std::copy(digits.begin(), digits.end(), record.begin() + 5);
    record[11] = r;
    record[12] = 'P';
    std::copy(digits.begin(), digits.end(), record.begin() + 13);
    // Wraps within one byte: an r of 255 puts 0 here.
    record[19] = static_cast<std::uint8_t>(r + 1);
    const std::size_t kept = std::min(serial.size(), kIdentitySerialSize);
    std::fill_n(record.begin() + kIdentitySerialOffset, kIdentitySerialSize, static_cast<std::uint8_t>(' '));
    std::copy_n(serial.begin(), kept, record.begin() + kIdentitySerialOffset);
    return record;
}

std::uint8_t IdentityRandomValue(std::uint64_t seed) {
    // A generator per call: workers building records at once share nothing.
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(seed));
    // Seed 1 makes the generator yield 48271, whose remainder by 255 is 76, so r is 77.
    return static_cast<std::uint8_t>(generator() % 255 + 1);
}

IdentityRecord BuildIdentityRecordNow(std::string_view serial) {
    platform::System& system = platform::GetSystem();
    const std::uint8_t r = IdentityRandomValue(static_cast<std::uint64_t>(system.UnixTimeSeconds()));
    return BuildIdentityRecord(system.LocalNow(), r, serial);
}

}  // namespace kmp
