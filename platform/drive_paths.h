#pragma once
// The lexical rule for paths as the program writes them ("C:\dir\file.bin"): a drive letter,
// a colon, a backslash, then components. Settings texts and operator choices are outside input,
// so a path that would climb above its drive root, or that holds a component the Windows file
// system would take differently from this host, is refused rather than guessed at.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kmp::platform {

struct DrivePath {
    char drive = 'C';                     // upper case
    std::vector<std::string> components;  // below the drive root; no "." or ".."
    // The last component is a wildcard pattern ("*.*"), not a name.
    bool lastIsPattern = false;

    friend bool operator==(const DrivePath&, const DrivePath&) = default;
};

// "X:\a\b" (either case of letter; "/" separates as well, as the Windows file functions take
// it). Empty components ("a\\b", a trailing "\") and "." are dropped, ".." goes up one level.
// Windows drops trailing dots and blanks of a component; such a component is refused instead,
// as are device names, characters Windows forbids in names, and wildcards anywhere but in the
// last component. nullopt for: no drive letter, a drive-relative "X:dir", UNC and device paths,
// a ".." above the root, any refused component.
[[nodiscard]] std::optional<DrivePath> ParseDrivePath(std::string_view path);

// The host path of a parsed path below the folder that stands for its drive root; the pattern
// component is kept as its text.
[[nodiscard]] std::filesystem::path JoinBelow(const std::filesystem::path& driveFolder, const DrivePath& path);

}  // namespace kmp::platform
