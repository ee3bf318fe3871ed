// The Windows program itself on the installed backend with no bridge attached: it starts, shows
// an empty port list with START disabled, and closes cleanly.
#include "window_driver.h"
// After windows.h, which they need.
#include <shellapi.h>
#include <gtest/gtest.h>


#include <string>


namespace kmp::test::win32 {
namespace {

// The program's path as Windows sees the build folder (Wine maps the host's root as Z:).
std::string ProgramPath() {
    std::string path = KMP_WIN32_PROGRAM;
    if (!path.empty() && path.front() == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The program's main window once it shows; message boxes of start-up (a missing settings file)
// are answered with OK, as an operator would, and counted.
HWND WaitForMainWindow(DWORD process, int& boxes) {
    HWND main = nullptr;
    (void)WindowDriver::WaitFor([&] {
        HWND box = nullptr;
        while ((box = FindWindowExA(nullptr, box, "#32770", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(box, &owner);
            if (owner == process && IsWindowVisible(box)) {
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                ++boxes;
            }
        }
        // This process's window: another program's window of the class may be up as well.
        main = nullptr;
        HWND candidate = nullptr;
        while ((candidate = FindWindowExA(nullptr, candidate, "KmpMainWindow", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(candidate, &owner);
            if (owner == process) main = candidate;
        }
        return main != nullptr && IsWindowVisible(main);
    });
    return main;
}

TEST(Win32Program, StartsOnTheInstalledBackendWithAnEmptyListAndClosesCleanly) {
    SHELLEXECUTEINFOA start{};
    start.cbSize = sizeof(start);
    start.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    const std::string program = ProgramPath();
    start.lpFile = program.c_str();
    start.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExA(&start)) << program << " error " << GetLastError();
    ASSERT_NE(start.hProcess, nullptr);
    int boxes = 0;
    HWND main = WaitForMainWindow(GetProcessId(start.hProcess), boxes);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(WindowDriver::Text(main).rfind("Dorvane M.P. Tool", 0), 0U);
    HWND startButton = FindWindowExA(main, nullptr, "Button", "START");
    ASSERT_NE(startButton, nullptr);
    EXPECT_FALSE(IsWindowEnabled(startButton));
    HWND list = FindWindowExA(main, nullptr, WC_LISTVIEWA, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ListView_GetItemCount(list), 16);  // the 16 rows, every one empty: no bridge was found
    HWND tree = FindWindowExA(main, nullptr, WC_TREEVIEWA, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(TreeView_GetCount(tree), 16U);

    PostMessageA(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(start.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(start.hProcess, &code);
    EXPECT_EQ(code, 0U);
    CloseHandle(start.hProcess);
}

}  // namespace
}  // namespace kmp::test::win32
