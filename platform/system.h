#pragma once
// Operating-system answers: version, folders, file attributes, wall time, dialogs, debug output.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kmp::platform {

// The version record as the system reports it. The service-pack number exists only in the
// extended form.
struct VersionRecord {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint16_t servicePackMajor = 0;
};

// The fixed version of a program file: major.minor.build.revision.
struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

struct LocalTime {
    int year = 0;
    int month = 0;       // 1-12
    int day = 0;         // 1-31
    int weekday = 0;     // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;

class System {
public:
    virtual ~System() = default;

    // The version query in its extended (true) or basic (false) form; nullopt when it fails.
    // The basic form carries no service-pack number.
    virtual std::optional<VersionRecord> QueryVersion(bool extended) = 0;

    virtual std::filesystem::path ProgramFolder() = 0;
    virtual std::filesystem::path TempFolder() = 0;
    virtual std::filesystem::path SystemFolder() = 0;

    // Attributes of a path; nullopt when they cannot be read.
    virtual std::optional<std::uint32_t> FileAttributes(const std::string& path) = 0;

    virtual LocalTime LocalNow() = 0;
    // Seconds since the epoch (seeds the pseudo-random generator).
    virtual std::int64_t UnixTimeSeconds() = 0;

    // Finds a top-level window by class and exact title and posts it a close request.
    // True when one was found.
    virtual bool CloseTopLevelWindow(std::string_view windowClass, std::string_view title) = 0;

    virtual void DebugOutput(std::string_view line) = 0;

    // The version of the program's own file; nullopt when the file carries none or it cannot
    // be read.
    virtual std::optional<FileVersion> ProgramFileVersion() { return std::nullopt; }

    // Put before the names of objects shared between processes by name (the named mutex):
    // empty on a real system; each bench has its own, so benches never share them.
    virtual std::string NamedObjectPrefix() { return {}; }
};

}  // namespace kmp::platform
