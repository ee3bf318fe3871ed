#include "app/win32/win32_backend.h"

#include <array>
#include <filesystem>

#include "platform/win32/windows_api.h"

namespace kmp::app::win32 {
namespace {

std::filesystem::path ProgramFolder() {
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    return std::filesystem::path(std::wstring(path.data(), length)).parent_path();
}

}  // namespace

InstalledBackend::InstalledBackend() : folder_(resources::FirmwareFolder(ProgramFolder())), backend_(folder_) {}

}  // namespace kmp::app::win32
