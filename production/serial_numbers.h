#pragma once
// Serial numbers and the small text tests the EEPROM builder and the workers share. A serial is
// a hexadecimal counter written as text (most significant digit first) whose width never
// changes; a text ends at its terminator or at a line feed, whichever comes first.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "device/eeprom_image.h"
#include "production/fixed_text.h"
#include "production/mp_setting.h"

namespace kmp {

// Stands for a string that is explicitly unset.
inline constexpr std::string_view kNullStringMarker = "<<<< NULL >>>>";

// Characters before the terminator or the first line feed.
[[nodiscard]] std::size_t LineLength(std::string_view text);

// Adds one, from the last character leftwards: each visited character is upper-cased; "F"
// becomes "0" and carries; "0"-"8", "9" and "A"-"E" become the next of 0-9A-F and stop; any other
// character becomes "0" and stops without a carry. A carry past the first character leaves all
// zeros; an empty text stays empty. Nothing after the text's end is touched.
void AutoIncreaseString(std::span<char> text);
template <std::size_t N>
void AutoIncreaseString(FixedText<N>& text) {
    AutoIncreaseString(std::span<char>(text.bytes.data(), N));
}

// The text up to its end without its leading "0" characters.
[[nodiscard]] std::string StripLeadingZeros(std::string_view text);

// Greater than 0 when the serial is beyond the maximum, 0 when equal, less than 0 when below:
// leading zeros do not count, the longer rest is the greater, equal lengths compare byte by byte
// as unsigned characters.
[[nodiscard]] int CompareSerialNumber(std::string_view serial, std::string_view maximum);

// Empty, or the unset marker.
[[nodiscard]] bool IsNullString(std::string_view text);

// IsNullString, or the descriptor at the image offset is empty (its length byte is 2). An offset
// outside the image holds no descriptor.
[[nodiscard]] bool IsStringUnset(std::string_view text, std::size_t offset, const EEPROMImage& image);

// The run's working copies of the texts that advance once per started device. Taken after the
// image is complete (which may pad the serial); each advance stores the copy back in the
// settings, so the worker started just before keeps the value of its own snapshot.
struct SerialWorkingCopies {
    FixedText<70> StringA;
    FixedText<70> StringB;
    FixedText<70> String3;
};

[[nodiscard]] SerialWorkingCopies TakeSerialWorkingCopies(const MPSetting& setting);

// Before a worker start: the serial the next device would receive is beyond the maximum while
// the maximum test and the EEPROM update are on (the maximum itself is still given out).
[[nodiscard]] bool SerialBeyondMaximum(const MPSetting& setting, bool checkMaxSn);

// After a worker start, with the EEPROM update on: each text whose advance switch is set moves
// on by one; the serial not in barcode or Type-C fixture mode, and it is also stored as
// SerialText (its first 20 bytes) with SerialLength following it.
void AdvanceAfterStart(SerialWorkingCopies& copies, MPSetting& setting);

}  // namespace kmp
