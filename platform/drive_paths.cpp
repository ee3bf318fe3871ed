/*
 * Parses a Windows drive path purely as text and maps it below a host folder, without asking the
 * disk anything. ParseDrivePath checks the three-character prefix, cuts the rest at separators,
 * then resolves "." and ".." and vets each remaining name through the ASCII-only helpers.
 * JoinBelow relies on that result: with no "..", separator or colon left in a component, the
 * joined path stays below the folder it is given.
 */
#include "platform/drive_paths.h"

#include <array>

namespace kmp::platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension: Windows opens the device.
bool IsDeviceName(std::string_view component) {
    // Cut at the first dot, so "con.tar.gz" is tested as "CON"; without a dot the whole component
    // is the stem.
    const std::string_view stem = component.substr(0, component.find('.'));
    std::string upper;
    for (char c : stem) upper += Upper(c);
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view name : kPlain) {
        if (upper == name) return true;
    }
    if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
        return upper[3] >= '1' && upper[3] <= '9';
    }
    return false;
}

// A name component as Windows and this host would both read it alike.
bool AcceptableName(std::string_view component, bool allowWildcards) {
    for (char c : component) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') return false;
        if ((c == '*' || c == '?') && !allowWildcards) return false;
    }
    // Needs a non-empty component, which the parser ensures by skipping empty pieces first.
    const char last = component.back();
    if (last == '.' || last == ' ') return false;
    return !IsDeviceName(component);
}

bool HasWildcard(std::string_view component) { return component.find_first_of("*?") != std::string_view::npos; }

}  // namespace

std::optional<DrivePath> ParseDrivePath(std::string_view path) {
    if (path.size() < 3 || !IsAsciiLetter(path[0]) || path[1] != ':' || !IsSeparator(path[2])) return std::nullopt;
    DrivePath parsed;
    parsed.drive = Upper(path[0]);

    std::vector<std::string_view> pieces;
    std::size_t start = 3;
    // "<=" lets a trailing separator yield a final empty piece. In "C:\a*\" the "a*" is therefore
    // not the last piece, and its wildcard is refused.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const bool last = i + 1 == pieces.size();
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            // "C:\a\..\b" leaves just "b", while "C:\a\..\..\b" finds nothing left to pop and is
            // refused.
            if (parsed.components.empty()) return std::nullopt;
            parsed.components.pop_back();
            continue;
        }
        if (!AcceptableName(piece, last)) return std::nullopt;
        parsed.components.emplace_back(piece);
        if (last && HasWildcard(piece)) parsed.lastIsPattern = true;
    }
    return parsed;
}

std::filesystem::path JoinBelow(const std::filesystem::path& driveFolder, const DrivePath& path) {
    std::filesystem::path host = driveFolder;
    for (const std::string& component : path.components) host /= component;
    return host;
}

}  // namespace kmp::platform
