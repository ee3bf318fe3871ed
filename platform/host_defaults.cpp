/*
 * Answers the platform interfaces from the host itself or with a fixed reply, for use where no
 * backend is installed. None of the classes keeps state between calls, so the calls need no order.
 * The program and temporary folder lookups use the error_code forms and fall back to another path
 * when the first lookup fails. The dialogs never wait for an answer, so a program without an
 * operator keeps running.
 */
#include "platform/host_defaults.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kmp::platform {

std::unique_ptr<DeviceHandle> NullTransport::Open(const std::string& /*path*/, Access /*access*/) {
    return nullptr;
}

// Taken from the steady clock: setting the wall time never moves it back, but its zero point is
// arbitrary, so only differences between readings mean anything.
std::uint64_t HostClock::NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t HostClock::NowUs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void HostClock::SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::optional<VersionRecord> HostSystem::QueryVersion(bool /*extended*/) {
    return VersionRecord{10, 0, 0};
}

std::optional<FileVersion> HostSystem::ProgramFileVersion() { return std::nullopt; }

std::filesystem::path HostSystem::ProgramFolder() {
    std::error_code ec;
    // The link leads to the running executable whatever the working directory is. If it cannot be
    // read, the working directory stands in, and the result is an empty path when that fails too.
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
    // What is left after whole seconds: 1234567 ms gives 567. Taking it from the same reading as
    // tm keeps both parts on one moment.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(ms)};
}

std::int64_t HostSystem::UnixTimeSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool HostSystem::CloseTopLevelWindow(std::string_view /*windowClass*/, std::string_view /*title*/) {
    return false;  // no such dialogs on this host
}

void HostSystem::DebugOutput(std::string_view line) {
    // Looked up on each call; a variable set to an empty value also switches the output on.
    if (std::getenv("KMP_DEBUG_OUTPUT") != nullptr) std::cerr << "[debug] " << line << '\n';
}

MessageAnswer StderrDialogs::ShowMessage(const MessageRequest& request) {
    std::cerr << "[" << (request.caption.empty() ? "Message" : request.caption) << "] " << request.text << '\n';
    // A YesNo question gets Yes without anyone being asked, so the caller goes on as if confirmed;
    // style, icon and taskModal have no effect here.
    switch (request.buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel: return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
        case MessageButtons::RetryCancel: return MessageAnswer::Retry;
    }
    return MessageAnswer::Ok;
}

std::optional<std::string> StderrDialogs::InputBox(const std::string& /*caption*/, const std::string& /*prompt*/,
                                                   const std::string& /*initial*/) {
    return std::nullopt;
}

}  // namespace kmp::platform
