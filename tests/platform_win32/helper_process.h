#pragma once
// The helper program beside the test program, started with CreateProcess as the second
// process of a test, and named events to hand-shake with it.
#include <filesystem>
#include <string>

#include "platform/host_defaults.h"
#include "platform/win32/windows_api.h"

namespace kmp::test {

inline std::filesystem::path HelperProgram() {
    return platform::HostSystem().ProgramFolder() / "kmp_win32_helper.exe";
}

// A name no other test process of the run uses.
inline std::string UniqueName(const std::string& stem) {
    static int counter = 0;
    return "kmp-test-" + stem + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

class NamedEvent {
public:
    explicit NamedEvent(const std::string& name)
        : name_(name), handle_(::CreateEventA(nullptr, TRUE, FALSE, name.c_str())) {}
    ~NamedEvent() {
        if (handle_ != nullptr) ::CloseHandle(handle_);
    }
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    [[nodiscard]] const std::string& Name() const { return name_; }
    void Set() { ::SetEvent(handle_); }
    bool WaitMs(DWORD ms) { return ::WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

private:
    std::string name_;
    HANDLE handle_;
};

class HelperProcess {
public:
    explicit HelperProcess(const std::string& arguments) {
        std::wstring commandLine = L"\"" + HelperProgram().wstring() + L"\" " +
                                   std::filesystem::path(arguments).wstring();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (::CreateProcessW(HelperProgram().c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &started)) {
            ::CloseHandle(started.hThread);
            process_ = started.hProcess;
        }
    }
    ~HelperProcess() {
        if (process_ == nullptr) return;
        if (::WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) ::TerminateProcess(process_, 1);
        ::CloseHandle(process_);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    [[nodiscard]] bool Started() const { return process_ != nullptr; }
    // The exit code; -1 when it did not end within `ms`.
    long ExitCode(DWORD ms = 10000) {
        if (process_ == nullptr || ::WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        return static_cast<long>(code);
    }

private:
    HANDLE process_ = nullptr;
};

}  // namespace kmp::test
