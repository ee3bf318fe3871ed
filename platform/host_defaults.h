#pragma once
// The defaults behind the install point: what the program gets where no backend is installed.
#include "platform/clock.h"
#include "platform/operator_dialogs.h"
#include "platform/system.h"
#include "platform/transport.h"

namespace kmp::platform {

// Opens nothing: every command fails as for a device that is not there.
class NullTransport final : public Transport {
public:
    std::unique_ptr<DeviceHandle> Open(const std::string& path, Access access) override;
};

// Wall-clock time of the host.
class HostClock final : public Clock {
public:
    std::uint64_t NowMs() override;
    std::uint64_t NowUs() override;
    void SleepMs(std::uint32_t ms) override;
};

// The host's folders and time; the version answers come from a settable record (10.0, no
// service pack, unless told otherwise), since this host is no Windows.
class HostSystem final : public System {
public:
    std::optional<VersionRecord> QueryVersion(bool extended) override;
    std::filesystem::path ProgramFolder() override;
    std::filesystem::path TempFolder() override;
    std::filesystem::path SystemFolder() override;
    std::optional<std::uint32_t> FileAttributes(const std::string& path) override;
    LocalTime LocalNow() override;
    std::int64_t UnixTimeSeconds() override;
    bool CloseTopLevelWindow(std::string_view windowClass, std::string_view title) override;
    void DebugOutput(std::string_view line) override;
    // This host's program files carry no version record: nullopt.
    std::optional<FileVersion> ProgramFileVersion() override;
};

// Prints every message to standard error and answers with the first button.
class StderrDialogs final : public OperatorDialogs {
public:
    MessageAnswer ShowMessage(const MessageRequest& request) override;
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
};

}  // namespace kmp::platform
