#include "platform/win32/win32_system.h"

#include <ctime>
#include <string>
#include <vector>

#include "platform/host_defaults.h"
#include "platform/win32/windows_api.h"

namespace kmp::platform::win32 {

std::optional<VersionRecord> Win32System::QueryVersion(bool extended) {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXA) : sizeof(OSVERSIONINFOA);
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return std::nullopt;
    return VersionRecord{info.dwMajorVersion, info.dwMinorVersion, extended ? info.wServicePackMajor : std::uint16_t{0}};
}

// The folders, attributes and local time are the host defaults' own on Windows.
std::filesystem::path Win32System::ProgramFolder() { return HostSystem().ProgramFolder(); }
std::filesystem::path Win32System::TempFolder() { return HostSystem().TempFolder(); }
std::filesystem::path Win32System::SystemFolder() { return HostSystem().SystemFolder(); }
std::optional<std::uint32_t> Win32System::FileAttributes(const std::string& path) {
    return HostSystem().FileAttributes(path);
}
LocalTime Win32System::LocalNow() { return HostSystem().LocalNow(); }
std::int64_t Win32System::UnixTimeSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool Win32System::CloseTopLevelWindow(std::string_view windowClass, std::string_view title) {
    const std::string classText(windowClass);
    const std::string titleText(title);
    HWND window = ::FindWindowA(classText.empty() ? nullptr : classText.c_str(), titleText.c_str());
    if (window == nullptr) return false;
    return ::PostMessageA(window, WM_CLOSE, 0, 0) != 0;
}

void Win32System::DebugOutput(std::string_view line) { ::OutputDebugStringA(std::string(line).c_str()); }

std::optional<FileVersion> Win32System::ProgramFileVersion() {
    std::wstring name(MAX_PATH, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0 || length >= name.size()) return std::nullopt;
    name.resize(length);
    return FileVersionOf(name);
}

std::optional<FileVersion> FileVersionOf(const std::filesystem::path& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<std::uint8_t> block(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    wchar_t root[] = L"\\";
    if (!::VerQueryValueW(block.data(), root, reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == nullptr ||
        fixedSize < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BDu) {
        return std::nullopt;
    }
    return FileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                       LOWORD(fixed->dwFileVersionLS)};
}

}  // namespace kmp::platform::win32
