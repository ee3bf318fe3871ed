#include "platform/win32/win32_resources.h"

#include <string>

#include "platform/win32/windows_api.h"

namespace kmp::platform::win32 {

std::optional<std::vector<std::uint8_t>> Win32Resources::Load(std::string_view type, std::string_view name) {
    const std::string typeText(type);
    const std::string nameText(name);
    if (HRSRC found = ::FindResourceA(nullptr, nameText.c_str(), typeText.c_str())) {
        const DWORD size = ::SizeofResource(nullptr, found);
        HGLOBAL loaded = ::LoadResource(nullptr, found);
        const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
        if (bytes != nullptr) {
            const auto* first = static_cast<const std::uint8_t*>(bytes);
            return std::vector<std::uint8_t>(first, first + size);
        }
    }
    return fallback_.Load(type, name);
}

}  // namespace kmp::platform::win32
