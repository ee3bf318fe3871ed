#pragma once
// The system's disk tools: diskpart with a script file, the format batch file, and the format
// library's FormatEx entry with its progress callback. A tool's run waits in host time and is
// no blocking scope: bench time stands while it runs. Where no backend is installed nothing is
// started (every run reports started = false and the library does not load). Whether diskpart.exe
// and format.com are there is a plain-file test in the system folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kmp::platform {

// Host-time limits of one run; past them the process is killed.
inline constexpr std::chrono::milliseconds kDiskpartTimeLimit = std::chrono::minutes(10);
inline constexpr std::chrono::milliseconds kFormatTimeLimit = std::chrono::minutes(30);

// How a tool's run ended. exitCode is meaningful only when started and not timedOut.
struct ToolRun {
    bool started = false;
    bool timedOut = false;
    std::uint32_t exitCode = 0;
};

// FormatEx callback commands.
inline constexpr std::uint32_t kFormatProgress = 0;
inline constexpr std::uint32_t kFormatDone = 11;
inline constexpr std::uint32_t kFormatOutput = 14;

// The argument of a callback: the percentage (progress), the success flag (done) or the text
// (output); the other fields stay at their defaults.
struct FormatArgument {
    std::uint32_t percent = 0;
    bool success = false;
    std::string text;
};

// (command, sub-action, argument); the tool goes on while it returns true.
using FormatCallback = std::function<bool(std::uint32_t command, std::uint32_t subAction, const FormatArgument& argument)>;

// Media types of the FormatEx request.
inline constexpr std::uint32_t kMediaUnknown = 8;
inline constexpr std::uint32_t kMediaRemovable = 11;
inline constexpr std::uint32_t kMediaFixed = 12;

struct FormatExRequest {
    std::string root;            // "X:\"
    std::uint32_t mediaType = kMediaFixed;
    std::string fileSystemName;  // "NTFS", "FAT32", "exFAT"
    std::string label;
    bool quick = true;
    std::uint32_t clusterBytes = 0;  // 0: the file system's default
};

class SystemTools {
public:
    virtual ~SystemTools() = default;

    // diskpart with the script file as one argument (never parsed by a shell); its output
    // is discarded. Waits at most `limit`.
    virtual ToolRun RunDiskpart(const std::filesystem::path& script, std::chrono::milliseconds limit) = 0;

    // The format batch file, elevated when asked. Waits at most `limit`.
    virtual ToolRun RunFormatBatch(const std::filesystem::path& batch, bool elevate,
                                   std::chrono::milliseconds limit) = 0;

    // Loads the format library; true when both of its entries (FormatEx and
    // EnableVolumeCompression) were found. The caller loads once per process.
    virtual bool LoadFormatLibrary() = 0;
    // The FormatEx entry: formats, reporting through the callback; returns when it is done.
    // Only after LoadFormatLibrary answered true.
    virtual void FormatEx(const FormatExRequest& request, const FormatCallback& callback) = 0;
};

// Starts nothing: no diskpart, no format tool, no format library.
class NoSystemTools final : public SystemTools {
public:
    ToolRun RunDiskpart(const std::filesystem::path&, std::chrono::milliseconds) override { return {}; }
    ToolRun RunFormatBatch(const std::filesystem::path&, bool, std::chrono::milliseconds) override { return {}; }
    bool LoadFormatLibrary() override { return false; }
    void FormatEx(const FormatExRequest&, const FormatCallback&) override {}
};

SystemTools& GetSystemTools();

}  // namespace kmp::platform
