#pragma once
// The model's colours as the system draws them. A colour is 00BBGGRRh, the system's own
// order; one with the high bit set names a system colour by its index (80000008h: window text).
#include <cstdint>

#include "platform/win32/windows_api.h"

namespace kmp::console::win32 {

[[nodiscard]] inline COLORREF ColorRefOf(std::uint32_t color) {
    if ((color & 0x80000000U) != 0) return GetSysColor(static_cast<int>(color & 0xFFU));
    return static_cast<COLORREF>(color & 0x00FFFFFFU);
}

}  // namespace kmp::console::win32
