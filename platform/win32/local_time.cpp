#include "platform/local_time.h"

#include "platform/win32/windows_api.h"

namespace kmp::platform {

LocalTime LocalTimeOfUnixSeconds(std::int64_t seconds) {
    // FILETIME counts 100 ns from 1601-01-01; 11644473600 s lie between that and 1970.
    constexpr std::int64_t kEpochDifference = 11644473600;
    constexpr std::int64_t kTicksPerSecond = 10000000;
    if (seconds < -kEpochDifference || seconds > (INT64_MAX / kTicksPerSecond) - kEpochDifference) return {};
    const auto ticks = static_cast<std::uint64_t>((seconds + kEpochDifference) * kTicksPerSecond);
    FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    if (!::FileTimeToSystemTime(&utc, &universal) || !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
        return {};
    }
    return LocalTime{local.wYear, local.wMonth, local.wDay, local.wDayOfWeek, local.wHour, local.wMinute, local.wSecond, 0};
}

}  // namespace kmp::platform
