/*
 * Increments, trims and compares serial texts and moves the settings on to the next serial.
 * LineLength decides where a text ends, and the increment and the comparison both build on it.
 * SerialBeyondMaximum belongs before a worker start and AdvanceAfterStart after it, using working
 * copies taken beforehand.
 */
#include "production/serial_numbers.h"

#include <algorithm>

namespace kmp {
namespace {

std::string_view Line(std::string_view text) { return text.substr(0, LineLength(text)); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::size_t LineLength(std::string_view text) {
    // The explicit length 2 is needed: without it the view would end at the leading zero byte and
    // search for nothing.
    const std::size_t end = text.find_first_of(std::string_view("\0\n", 2));
    return end == std::string_view::npos ? text.size() : end;
}

// For example "1AF" becomes "1B0", "1f" becomes "20", "FF" wraps to "00" and "12-" becomes "120".
void AutoIncreaseString(std::span<char> text) {
    std::size_t position = LineLength(std::string_view(text.data(), text.size()));
    while (position > 0) {
        char& c = text[--position];
        c = Upper(c);
        if (c == 'F') {
            c = '0';
            continue;
        }
        if ((c >= '0' && c <= '8') || (c >= 'A' && c <= 'E')) {
            ++c;
        } else if (c == '9') {
            c = 'A';
        } else {
            c = '0';
        }
        return;
    }
}

std::string StripLeadingZeros(std::string_view text) {
    const std::string_view line = Line(text);
    const std::size_t first = line.find_first_not_of('0');
    return first == std::string_view::npos ? std::string() : std::string(line.substr(first));
}

// "0100" is beyond "FF" because three digits remain against two. A text of zeros strips to nothing
// and so equals an empty one.
int CompareSerialNumber(std::string_view serial, std::string_view maximum) {
    const std::string a = StripLeadingZeros(serial);
    const std::string b = StripLeadingZeros(maximum);
    if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

bool IsNullString(std::string_view text) { return text.empty() || text == kNullStringMarker; }

bool IsStringUnset(std::string_view text, std::size_t offset, const EEPROMImage& image) {
    if (IsNullString(text)) return true;
    // The length byte of a USB string descriptor counts itself and the type byte, so 2 means no
    // characters follow.
    return offset < image.size() && image[offset] == 2;
}

SerialWorkingCopies TakeSerialWorkingCopies(const MPSetting& setting) {
    return SerialWorkingCopies{setting.StringA, setting.StringB, setting.String3};
}

bool SerialBeyondMaximum(const MPSetting& setting, bool checkMaxSn) {
    if (!checkMaxSn || setting.EnEEPROMUpdate == 0) return false;
    // An empty maximum counts as zero, so a serial with anything left after its leading zeros is
    // beyond it.
    return CompareSerialNumber(setting.String3.View(), setting.StringMaxSn.View()) > 0;
}

void AdvanceAfterStart(SerialWorkingCopies& copies, MPSetting& setting) {
    if (setting.EnEEPROMUpdate == 0) return;
    if (setting.StringAInc != 0) {
        AutoIncreaseString(copies.StringA);
        setting.StringA = copies.StringA;
    }
    if (setting.StringBInc != 0) {
        AutoIncreaseString(copies.StringB);
        setting.StringB = copies.StringB;
    }
    if (setting.String3Inc != 0 && setting.EnBarcodeMode == 0 && setting.EnEPPTypeC == 0) {
        AutoIncreaseString(copies.String3);
        setting.String3 = copies.String3;
        const std::string_view serial = copies.String3.View();
        FillBytes(setting.SerialText, serial);
        // A serial longer than the field is cut, and the length is capped to match.
        setting.SerialLength = static_cast<std::int32_t>(std::min(serial.size(), setting.SerialText.size()));
    }
}

}  // namespace kmp
