// The host-specific answers of HostSystem on a POSIX host.
#include <chrono>
#include <ctime>
#include <system_error>

#include "platform/host_defaults.h"

namespace kmp::platform {

std::filesystem::path HostSystem::ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::filesystem::path HostSystem::TempFolder() {
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : temp;
}

std::filesystem::path HostSystem::SystemFolder() { return "/usr/sbin"; }

std::optional<std::uint32_t> HostSystem::FileAttributes(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return std::nullopt;
    return std::filesystem::is_directory(status) ? kFileAttributeDirectory : 0x80u;  // 80h: normal
}

LocalTime HostSystem::LocalNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(ms)};
}

}  // namespace kmp::platform
