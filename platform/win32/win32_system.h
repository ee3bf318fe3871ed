#pragma once
// The operating system's own answers on Windows.
#include "platform/system.h"

namespace kmp::platform::win32 {

class Win32System final : public System {
public:
    // GetVersionExA in its extended or basic record size. Without a manifest that lists the
    // system as supported, Windows 8.1 and later answer 6.2.
    std::optional<VersionRecord> QueryVersion(bool extended) override;
    std::filesystem::path ProgramFolder() override;
    std::filesystem::path TempFolder() override;
    std::filesystem::path SystemFolder() override;
    std::optional<std::uint32_t> FileAttributes(const std::string& path) override;
    LocalTime LocalNow() override;
    std::int64_t UnixTimeSeconds() override;
    // FindWindowA (an empty class matches any), then PostMessageA with WM_CLOSE.
    bool CloseTopLevelWindow(std::string_view windowClass, std::string_view title) override;
    void DebugOutput(std::string_view line) override;
    // The fixed version of the program file's version resource.
    std::optional<FileVersion> ProgramFileVersion() override;
};

// The fixed version in the version resource of the file; nullopt when it has none.
std::optional<FileVersion> FileVersionOf(const std::filesystem::path& file);

}  // namespace kmp::platform::win32
