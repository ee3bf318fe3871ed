#pragma once
// The system's disk tools on Windows: diskpart.exe in a job object, the format batch through
// the shell (elevated from Windows 6.0 on when asked), FormatEx from fmifs.dll.
#include <memory>

#include "platform/system_tools.h"

namespace kmp::platform::win32 {

class Win32SystemTools final : public SystemTools {
public:
    Win32SystemTools();
    ~Win32SystemTools() override;
    Win32SystemTools(const Win32SystemTools&) = delete;
    Win32SystemTools& operator=(const Win32SystemTools&) = delete;

    ToolRun RunDiskpart(const std::filesystem::path& script, std::chrono::milliseconds limit) override;
    ToolRun RunFormatBatch(const std::filesystem::path& batch, bool elevate, std::chrono::milliseconds limit) override;
    bool LoadFormatLibrary() override;
    void FormatEx(const FormatExRequest& request, const FormatCallback& callback) override;

private:
    struct Library;
    std::unique_ptr<Library> library_;
};

}  // namespace kmp::platform::win32
