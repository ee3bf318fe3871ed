#include "platform/host_defaults.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <thread>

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
