#include "platform/local_time.h"

#include <ctime>

namespace kmp::platform {

LocalTime LocalTimeOfUnixSeconds(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (static_cast<std::int64_t>(t) != seconds || localtime_r(&t, &tm) == nullptr) return {};
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

}  // namespace kmp::platform
