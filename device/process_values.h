#pragma once
// Process-wide values that device access reads. Their defaults stand until the settings file
// is loaded; they are written on the window thread before workers start and read by workers.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/build_settings.h"

namespace kmp {

// Seconds a data-in command may take (setting "SCSITimeout", section "setting").
inline std::atomic<std::int32_t> SCSITimeout{10};

// EEPROM option "EnDVR228StandbyTime" (section "DVEEPROM"), an integer as the file holds it:
// the standby flag goes out only when it is non-zero.
inline std::atomic<std::int32_t> EnDVR228StandbyTime{0};

// 3 for Windows 8 and 10, 2 for other 6.x, 0 otherwise; set once at start-up.
inline std::atomic<std::uint8_t> OsFamily{0};

// The maker's letters as device data, in their two forms.
inline constexpr std::string_view GuardBytes2 = build::kGuardBytes2;
inline constexpr std::string_view GuardBytes3 = build::kGuardBytes3;

}  // namespace kmp
