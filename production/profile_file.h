#pragma once
// The profile (INI) service of the settings file and the yield file. Section and key names
// match without regard to case; the first of duplicate sections or keys wins for reading and
// writing; a write changes only the key's own line (or adds it) and keeps every other line
// byte for byte. Numbers are read and written without regard to the locale.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kmp {

// The longest value text a read returns.
inline constexpr std::size_t kProfileValueMax = 2047;

// A write that the system, or the service itself, refused. what() is "Unable to write to <file>".
class ProfileWriteError : public std::runtime_error {
public:
    explicit ProfileWriteError(const std::string& fileName);
    [[nodiscard]] const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

// The text of a profile file as lines, with its look-ups and its in-place change.
class ProfileText {
public:
    ProfileText() = default;
    explicit ProfileText(std::string_view content);

    // The trimmed value of the first matching key of the first matching section, without one
    // pair of matching double or single quotes around it, at most kProfileValueMax characters;
    // nullopt when the section or the key is missing.
    [[nodiscard]] std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Replaces the key's line, or adds the key at the end of its section, or adds the section
    // at the end. The value ends at its first CR or LF.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    [[nodiscard]] std::string Content() const;

private:
    struct Line {
        std::string text;    // without its line end
        std::string ending;  // "\r\n", "\n" or "" (last line without one)
    };
    [[nodiscard]] std::string NewLineEnding() const;

    std::vector<Line> lines_;
};

// Number forms of the profile values. Each takes the whole (trimmed) text or gives nullopt.
// Integers: decimal with an optional sign, or "0x"/"0X" and 1 to 8 hexadecimal digits taken as
// a 32-bit pattern (an optional sign before it negates it).
[[nodiscard]] std::optional<std::int32_t> ParseProfileInt(std::string_view text);
// A decimal number, exponent allowed; no infinities, NaN or hexadecimal forms.
[[nodiscard]] std::optional<double> ParseProfileNumber(std::string_view text);
// A decimal number (fraction and exponent accepted) truncated toward zero; nullopt when it is
// no number or outside the 64-bit range.
[[nodiscard]] std::optional<std::int64_t> ParseProfileInt64(std::string_view text);
// The float widened to double in general format with 15 significant digits: 1.1f gives
// "1.10000002384186", 1.0f gives "1".
[[nodiscard]] std::string FormatProfileFloat(float value);

// Where a profile name points on this system: an absolute name as it is, any other name in the
// program's folder. nullopt for a Windows-form name (drive letter or backslash) that this
// system cannot open, so that no file is ever made under such a literal name.
[[nodiscard]] std::optional<std::filesystem::path> ResolveProfileName(std::string_view name);

// The file is a regular file that exists.
[[nodiscard]] bool ProfileFileExists(const std::filesystem::path& file);
// The file exists and carries no write permission bit.
[[nodiscard]] bool ProfileFileReadOnly(const std::filesystem::path& file);

// One profile file opened for reading: its content is read once; a missing or unreadable file
// reads as empty, so every look-up gives its default.
class ProfileReader {
public:
    explicit ProfileReader(const std::filesystem::path& file);

    [[nodiscard]] std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    [[nodiscard]] std::string String(std::string_view section, std::string_view key,
                                     std::string_view defaultValue) const;
    [[nodiscard]] std::int32_t Int(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    [[nodiscard]] double Number(std::string_view section, std::string_view key, double defaultValue) const;
    [[nodiscard]] std::int64_t Int64(std::string_view section, std::string_view key,
                                     std::int64_t defaultValue) const;

private:
    ProfileText text_;
};

// Writes one value into the file in place. The whole file is replaced through a uniquely named
// temporary file beside it, flushed before it takes the file's place, so that it is never left
// half-written; the file keeps its mode, owner and group, and a symbolic link stays a link (its
// target is written). Where the folder takes no new file but the file can be written, it is
// written in place and read back (platform/file_replace.h). Writers of this program, in any
// process, take turns from the read to the rename, so that none loses another's change; a
// writer waits up to 10 s for its turn.
// Throws ProfileWriteError when another writer keeps its turn longer, the file is read-only, is no regular file, its folder is
// missing, or the system refuses the write.
void WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace kmp
