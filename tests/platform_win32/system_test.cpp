// The system's answers on Windows, read back from this test program's own resources
// (test_program.rc) and from the prefix, which runs as Windows 10.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"
#include "platform/win32/win32_backend.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/windows_api.h"

namespace kmp {
namespace {

using platform::win32::Win32System;

TEST(Win32System, TheManifestLetsTheVersionQueryTellTheTruth) {
    Win32System system;
    const auto extended = system.QueryVersion(true);
    const auto basic = system.QueryVersion(false);
    ASSERT_TRUE(extended && basic);
    // Without the supported-OS list Windows 8.1 and later answer 6.2.
    EXPECT_EQ(extended->major, 10u);
    EXPECT_EQ(extended->minor, 0u);
    EXPECT_EQ(basic->major, 10u);
    EXPECT_EQ(basic->servicePackMajor, 0u);
}

TEST(Win32System, TheProgramFilesVersionComesFromItsVersionRecord) {
    Win32System system;
    EXPECT_EQ(system.ProgramFileVersion(), (platform::FileVersion{3, 14, 159, 26}));
    // A file without a version record has none.
    const auto plain = system.TempFolder() / "kmp-no-version.txt";
    std::ofstream(plain) << "text";
    EXPECT_EQ(platform::win32::FileVersionOf(plain), std::nullopt);
    std::filesystem::remove(plain);
}

TEST(Win32System, FoldersAndAttributesAreTheSystemsOwn) {
    Win32System system;
    EXPECT_TRUE(std::filesystem::exists(system.ProgramFolder() / "kmp_platform_win32_tests.exe"));
    EXPECT_TRUE(std::filesystem::exists(system.SystemFolder() / "kernel32.dll"));
    EXPECT_TRUE(std::filesystem::is_directory(system.TempFolder()));
    const auto attributes = system.FileAttributes(system.TempFolder().string());
    ASSERT_TRUE(attributes);
    EXPECT_NE(*attributes & platform::kFileAttributeDirectory, 0u);
    EXPECT_EQ(system.FileAttributes((system.TempFolder() / "kmp-not-there").string()), std::nullopt);
    const platform::LocalTime now = system.LocalNow();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12 && now.weekday >= 0 && now.weekday <= 6);
    system.DebugOutput("kmp test line");
}

// A top-level window of this thread that counts the close requests it gets.
class CountingWindow {
public:
    CountingWindow(const wchar_t* className, const wchar_t* title) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        ::RegisterClassExW(&windowClass);
        window_ = ::CreateWindowExW(0, className, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
    }
    ~CountingWindow() {
        if (window_ != nullptr) ::DestroyWindow(window_);
    }
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;
    [[nodiscard]] bool Made() const { return window_ != nullptr; }
    static int Closes() { return closes; }
    void Pump() {
        MSG message{};
        while (::PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    static inline int closes = 0;
    HWND window_ = nullptr;
};

TEST(Win32System, AToplevelDialogIsFoundByClassAndTitleAndAskedToClose) {
    CountingWindow window(L"KmpTestDialogClass", L"KMP test dialog");
    ASSERT_TRUE(window.Made());
    Win32System system;
    const int before = CountingWindow::Closes();
    EXPECT_FALSE(system.CloseTopLevelWindow("KmpTestDialogClass", "Another title"));
    EXPECT_FALSE(system.CloseTopLevelWindow("KmpOtherClass", "KMP test dialog"));
    EXPECT_TRUE(system.CloseTopLevelWindow("KmpTestDialogClass", "KMP test dialog"));
    EXPECT_TRUE(system.CloseTopLevelWindow("", "KMP test dialog"));  // any class
    window.Pump();
    EXPECT_EQ(CountingWindow::Closes() - before, 2);
}

// Answers for what the program file does not hold, and counts the questions.
class CountingResources final : public platform::Resources {
public:
    std::optional<std::vector<std::uint8_t>> Load(std::string_view type, std::string_view name) override {
        asked.emplace_back(std::string(type) + "/" + std::string(name));
        return std::vector<std::uint8_t>{0xAB};
    }
    std::vector<std::string> asked;
};

TEST(Win32Resources, ImagesOfTheProgramFileFirstTheFolderProviderForTheRest) {
    CountingResources folder;
    platform::win32::Win32Resources resources(folder);
    const std::string text = "KMP test image\n";
    EXPECT_EQ(resources.Load("FW", "KMPTESTIMAGE"), (std::vector<std::uint8_t>(text.begin(), text.end())));
    EXPECT_TRUE(folder.asked.empty());
    EXPECT_EQ(resources.Load("FW", "DVR228_ROM0_MFG"), (std::vector<std::uint8_t>{0xAB}));
    EXPECT_EQ(resources.Load("XX", "KMPTESTIMAGE"), (std::vector<std::uint8_t>{0xAB}));  // the type counts
    EXPECT_EQ(folder.asked, (std::vector<std::string>{"FW/DVR228_ROM0_MFG", "XX/KMPTESTIMAGE"}));
}

TEST(Win32ThreadPriority, AWorkerRaisesItselfToTimeCritical) {
    std::atomic<int> priority{0};
    std::thread([&] {
        platform::RaiseCurrentThreadToTimeCritical();
        priority = ::GetThreadPriority(::GetCurrentThread());
    }).join();
    EXPECT_EQ(priority.load(), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_NE(::GetThreadPriority(::GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);  // only that thread
}

TEST(Win32Backend, StartUpTurnsTheSystemsNoDiskBoxesOff) {
    const UINT before = ::SetErrorMode(0);
    platform::win32::PrepareProcess();
    const UINT mode = ::GetErrorMode();
    ::SetErrorMode(before);
    EXPECT_EQ(mode & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
              static_cast<UINT>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

}  // namespace
}  // namespace kmp
