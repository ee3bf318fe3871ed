#include "production/profile_file.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "device/hex_text.h"
#include "platform/file_replace.h"
#include "platform/file_update_lock.h"
#include "platform/services.h"

namespace kmp {

namespace {

// Links followed before a write gives up, as the system's own limit.
constexpr int kMaxLinks = 40;

// How long a write waits for another writer of the same folder; a save takes milliseconds, so
// a holder beyond this is stuck and the write is refused rather than made over it.
constexpr std::chrono::milliseconds kWriterWait{10000};

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters are folded; other bytes, such as accented letters, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    // Text after the first "]" is ignored, so "[ Main ] x" names "Main"; a "[Main" without it is
    // no header, and KeyOf refuses it too.
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

// Both views point into the line they were cut from and are valid only while that text is
// unchanged.
struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key and value of a "key=value" line; comments, section lines and lines without "=" give
// nullopt.
std::optional<KeyLine> KeyOf(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
    // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
    const auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = Trim(trimmed.substr(0, equals));
    if (key.empty()) return std::nullopt;
    return KeyLine{key, Trim(trimmed.substr(equals + 1))};
}

// One matching pair of double or single quotes around the whole value is dropped; a lone or
// unmatched quote stays.
std::string_view Unquoted(std::string_view value) {
    // The length test keeps a lone quote from matching itself as both ends, which would make the
    // length below wrap around.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Cuts a value at its first CR or LF, so that an entry stays one line of the file.
std::string_view FirstLine(std::string_view value) {
    const auto end = value.find_first_of("\r\n");
    return end == std::string_view::npos ? value : value.substr(0, end);
}

// Takes an optional leading sign off the text; true for "-".
bool TakeSign(std::string_view& text) {
    // False stands for "+" as well as for no sign. Only one sign is taken, so callers that then
    // ask for a digit refuse "+-5".
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
    const bool negative = text.front() == '-';
    text.remove_prefix(1);
    return negative;
}

bool IsDriveName(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

}  // namespace

ProfileWriteError::ProfileWriteError(const std::string& fileName)
    : std::runtime_error("Unable to write to " + fileName), fileName_(fileName) {}

// Splits at LF and keeps each line's own ending, so Content gives a file with mixed endings back
// unchanged. "a\r\nb" becomes "a" with CRLF and "b" with an empty ending; a final newline adds no
// empty line after it.
ProfileText::ProfileText(std::string_view content) {
    while (!content.empty()) {
        const auto lf = content.find('\n');
        Line line;
        if (lf == std::string_view::npos) {
            line.text.assign(content);
            content = {};
        } else {
            std::string_view text = content.substr(0, lf);
            line.ending = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                line.ending = "\r\n";
            }
            line.text.assign(text);
            content.remove_prefix(lf + 1);
        }
        lines_.push_back(std::move(line));
    }
}

// Looks only in the first section of that name; a later one with the same name is not searched. A
// key with nothing after "=" gives an empty string, while nullopt means the key was not found.
std::optional<std::string> ProfileText::Find(std::string_view section, std::string_view key) const {
    bool inSection = false;
    bool sectionSeen = false;
    for (const Line& line : lines_) {
        if (const auto name = SectionOf(line.text)) {
            if (inSection) return std::nullopt;  // the first matching section ended without the key
            inSection = !sectionSeen && SameName(*name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        if (const auto entry = KeyOf(line.text); entry && SameName(entry->key, key)) {
            // Quotes come off before the cut, so they do not count towards kProfileValueMax.
            return std::string(Unquoted(entry->value).substr(0, kProfileValueMax));
        }
    }
    return std::nullopt;
}

// The first line that has an ending decides the style of added lines; empty text or a single
// unended line gets CRLF.
std::string ProfileText::NewLineEnding() const {
    for (const Line& line : lines_) {
        if (!line.ending.empty()) return line.ending;
    }
    return "\r\n";
}

// Replaces the key's first entry in the first section of that name, else adds it to that section,
// else appends a new section at the end. It changes only the lines in memory.
void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string entry = std::string(key) + "=" + std::string(FirstLine(value));
    const std::string ending = NewLineEnding();

    std::optional<std::size_t> header;
    std::size_t insertAfter = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto name = SectionOf(lines_[i].text)) {
            // The next header ends the section, so a same-named key further down is not touched.
            if (header) break;
            if (SameName(*name, section)) {
                header = i;
                insertAfter = i;
            }
            continue;
        }
        if (!header) continue;
        if (const auto found = KeyOf(lines_[i].text)) {
            if (SameName(found->key, key)) {
                // The whole text is replaced, including the old key's spelling, spacing and
                // quotes; the line's ending stays.
                lines_[i].text = entry;
                return;
            }
            // Following the last key line keeps trailing blank lines and comments below the new
            // entry: for "[A]", "x=1", "", "[B]" it ends at 1 and the entry goes in at index 2,
            // before the blank line.
            insertAfter = i;
        }
    }

    // Without this, text added after an unended last line would join it, turning "x=1" and "y=2"
    // into "x=1y=2".
    auto terminateLast = [&](std::size_t index) {
        if (lines_[index].ending.empty()) lines_[index].ending = ending;
    };
    if (header) {
        terminateLast(insertAfter);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter) + 1, Line{entry, ending});
        return;
    }
    if (!lines_.empty()) terminateLast(lines_.size() - 1);
    lines_.push_back(Line{"[" + std::string(section) + "]", ending});
    lines_.push_back(Line{entry, ending});
}

std::string ProfileText::Content() const {
    std::string content;
    for (const Line& line : lines_) {
        content += line.text;
        content += line.ending;
    }
    return content;
}

// Takes a decimal or "0x" number with an optional sign. The whole trimmed text must be used up:
// "12a" and a bare "0x" give nullopt, as does a value outside 32 bits.
std::optional<std::int32_t> ParseProfileInt(std::string_view text) {
    text = Trim(text);
    const bool negative = TakeSign(text);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t magnitude = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        // Eight digits fill the 32 bits; leading zeros count too, so nine digits are refused
        // whatever their value.
        if (digits.size() > 8) return std::nullopt;
        std::uint32_t pattern = 0;
        for (char c : digits) {
            const int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
        }
        // The digits are a bit pattern and not a magnitude: "0xFFFFFFFF" gives -1, and
        // "-0xFFFFFFFF" gives 1.
        const auto value = static_cast<std::int32_t>(pattern);
        // Negating the lowest value keeps the pattern.
        return negative && value != std::numeric_limits<std::int32_t>::min() ? -value : value;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // The sign is applied in 64 bits before the range test, so "-2147483648" passes while
    // "2147483648" is refused.
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<double> ParseProfileNumber(std::string_view text) {
    text = Trim(text);
    const bool negative = TakeSign(text);
    // from_chars would take "inf" and "nan"; a number begins with a digit or the point.
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) return std::nullopt;
    double value = 0.0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // A number too large for a double, such as "1e999", ends here through the error code.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

// Whole numbers are parsed exactly; other forms go through a double and lose their fraction
// towards zero, so "2.9" gives 2, "-2.9" gives -2 and "1e3" gives 1000.
std::optional<std::int64_t> ParseProfileInt64(std::string_view text) {
    text = Trim(text);
    std::string_view digits = text;
    const bool negative = TakeSign(digits);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    // A plain integer is taken exactly (a double would round values above 2^53).
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error == std::errc{} && end == digits.data() + digits.size()) {
        constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
        if (!negative && magnitude <= kMaxPositive) return static_cast<std::int64_t>(magnitude);
        if (negative && magnitude <= kMaxPositive) return -static_cast<std::int64_t>(magnitude);
        // The magnitude 2^63 has no positive int64 to negate, so the lowest value is returned
        // directly.
        if (negative && magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
        // A plain integer out of range stops here rather than being tried again as a rounded
        // double.
        return std::nullopt;
    }
    // Parses the text with its sign still on, since TakeSign shortened only the copy in digits.
    const auto number = ParseProfileNumber(text);
    if (!number) return std::nullopt;
    const double truncated = std::trunc(*number);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // The lower test is strict because -2^63 itself still fits.
    if (truncated >= kLimit || truncated < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

std::string FormatProfileFloat(float value) {
    char buffer[64];
    // Fifteen significant digits of the widened value show the float's own rounding: 0.1f is
    // written as "0.100000001490116", while 0.5f stays "0.5".
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 15);
    if (error != std::errc{}) return "0";
    return std::string(buffer, end);
}

std::optional<std::filesystem::path> ResolveProfileName(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::filesystem::path path{std::string(name)};
    if (path.is_absolute()) return path;
    // A drive or backslash name that the host does not count as absolute is refused instead of
    // being joined to the program folder: "sub\a.ini" gives nullopt, "a.ini" lands in that folder.
    if (IsDriveName(name) || name.find('\\') != std::string_view::npos) return std::nullopt;
    return platform::GetSystem().ProgramFolder() / path;
}

bool ProfileFileExists(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

// Read-only means that no write bit is set for anyone; it does not tell whether this process may
// write. A missing file or a failed query gives false.
bool ProfileFileReadOnly(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec || !std::filesystem::exists(status)) return false;
    using std::filesystem::perms;
    return (status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

// A file that is missing, not a regular file or cannot be opened leaves the text empty, so the
// getters return their defaults and nothing is thrown.
ProfileReader::ProfileReader(const std::filesystem::path& file) {
    if (!ProfileFileExists(file)) return;
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text_ = ProfileText(content);
}

std::optional<std::string> ProfileReader::Value(std::string_view section, std::string_view key) const {
    return text_.Find(section, key);
}

std::string ProfileReader::String(std::string_view section, std::string_view key,
                                  std::string_view defaultValue) const {
    if (auto value = Value(section, key)) return std::move(*value);
    // The default is cut to the same length as a stored value, so callers get at most
    // kProfileValueMax characters either way.
    return std::string(defaultValue.substr(0, kProfileValueMax));
}

// A missing key and a value that does not parse both give the default; Number and Int64 work the
// same way.
std::int32_t ProfileReader::Int(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    const auto value = Value(section, key);
    if (!value) return defaultValue;
    return ParseProfileInt(*value).value_or(defaultValue);
}

double ProfileReader::Number(std::string_view section, std::string_view key, double defaultValue) const {
    const auto value = Value(section, key);
    if (!value) return defaultValue;
    return ParseProfileNumber(*value).value_or(defaultValue);
}

std::int64_t ProfileReader::Int64(std::string_view section, std::string_view key, std::int64_t defaultValue) const {
    const auto value = Value(section, key);
    if (!value) return defaultValue;
    return ParseProfileInt64(*value).value_or(defaultValue);
}

void WriteProfileString(const std::filesystem::path& named, std::string_view section, std::string_view key,
                        std::string_view value) {
    namespace fs = std::filesystem;
    const std::string name = named.string();
    std::error_code ec;
    // A linked file is written where its links point, so that the rename does not put a plain
    // file in a link's place. A loop of links ends as the system ends it.
    fs::path file = named;
    for (int links = 0; fs::is_symlink(fs::symlink_status(file, ec)); ++links) {
        const fs::path target = fs::read_symlink(file, ec);
        if (ec || links == kMaxLinks) throw ProfileWriteError(name);
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    // From the read to the rename no other writer may replace the file, or its change is lost.
    const platform::FileUpdateLock writers(file, kWriterWait);
    if (writers.State() == platform::UpdateLockState::TimedOut) throw ProfileWriteError(name);
    const auto status = fs::status(file, ec);
    const bool exists = !ec && fs::exists(status);
    if (exists && (!fs::is_regular_file(status) || ProfileFileReadOnly(file))) throw ProfileWriteError(name);
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) throw ProfileWriteError(name);

    ProfileText text;
    if (exists) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw ProfileWriteError(name);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw ProfileWriteError(name);
        text = ProfileText(content);
    }
    text.Set(section, key, value);

    if (!platform::ReplaceFileContent(file, text.Content())) throw ProfileWriteError(name);
}

}  // namespace kmp
