#include "platform/win32/process_runs.h"

#include <algorithm>
#include <vector>

#include "platform/win32/windows_api.h"
// After windows.h: ShellExecuteExA needs its types.
#include <shellapi.h>

namespace kmp::platform::win32 {
namespace {

class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    [[nodiscard]] HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

DWORD WaitMs(std::chrono::milliseconds limit) {
    const auto ms = std::max<std::chrono::milliseconds::rep>(limit.count(), 0);
    return static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(ms, INFINITE - 1));
}

// Waits for the process; a time-out ends it (with its job, when it has one).
ToolRun Finish(HANDLE process, HANDLE job, std::chrono::milliseconds limit) {
    ToolRun run;
    run.started = true;
    if (::WaitForSingleObject(process, WaitMs(limit)) != WAIT_OBJECT_0) {
        run.timedOut = true;
        if (job != nullptr) {
            ::TerminateJobObject(job, 1);
        } else {
            ::TerminateProcess(process, 1);
        }
        ::WaitForSingleObject(process, 5000);
        return run;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    run.exitCode = code;
    return run;
}

}  // namespace

std::wstring QuotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

ToolRun RunInJob(const std::filesystem::path& program, const std::wstring& arguments, std::chrono::milliseconds limit) {
    OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.Get() == nullptr) return {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::wstring commandLine = QuotedArgument(program.wstring());
    if (!arguments.empty()) commandLine += L" " + arguments;
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
        return {};
    }
    OwnedHandle process(started.hProcess);
    OwnedHandle thread(started.hThread);
    // In the job before it runs a single instruction, so no child escapes it.
    if (!::AssignProcessToJobObject(job.Get(), process.Get())) {
        ::TerminateProcess(process.Get(), 1);
        return {};
    }
    ::ResumeThread(thread.Get());
    return Finish(process.Get(), job.Get(), limit);
}

ToolRun RunShellExecute(const std::filesystem::path& file, const char* verb, std::chrono::milliseconds limit) {
    const std::string fileText = file.string();
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = fileText.c_str();
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExA(&info) || info.hProcess == nullptr) return {};
    OwnedHandle process(info.hProcess);
    return Finish(process.Get(), nullptr, limit);
}

std::filesystem::path NativeToolFolder() {
    wchar_t folder[MAX_PATH] = {};
    BOOL wow64 = FALSE;
    if (::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64) {
        const UINT length = ::GetWindowsDirectoryW(folder, MAX_PATH);
        if (length > 0 && length < MAX_PATH) return std::filesystem::path(std::wstring(folder, length)) / L"Sysnative";
    }
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::filesystem::path(L"C:\\Windows\\System32");
    return std::filesystem::path(std::wstring(folder, length));
}

}  // namespace kmp::platform::win32
