#pragma once
// Calendar time of a moment in the host's own time zone, as file time stamps are shown.
#include <cstdint>

#include "platform/system.h"

namespace kmp::platform {

// Seconds since 1970-01-01 00:00 UTC to local calendar time (weekday and milliseconds
// included, the latter 0). All fields 0 when the moment cannot be converted.
[[nodiscard]] LocalTime LocalTimeOfUnixSeconds(std::int64_t seconds);

}  // namespace kmp::platform
