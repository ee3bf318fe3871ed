#pragma once
// Drives the Windows program's window from a test thread as a person would: clicks and keys
// are posted, so they pass through the message loop and the key preview, and what the test
// reads it reads from the controls. The window's own thread runs the message loop meanwhile.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/win32/win32_program.h"
#include "platform/win32/windows_api.h"

namespace kmp::test::win32 {

class WindowDriver {
public:
    explicit WindowDriver(console::win32::Win32MainWindow& window) : window_(window) {}

    [[nodiscard]] HWND Main() const { return window_.Handle(); }
    [[nodiscard]] HWND Control(SettingsControl control) const { return window_.ControlHandle(control); }
    [[nodiscard]] console::win32::Win32MainWindow& Window() const { return window_; }

    // A click on a button or box: BM_CLICK posted to it.
    void Click(HWND control) const;
    void Click(SettingsControl control) const { Click(Control(control)); }
    // A double click on a port list row.
    void DoubleClickRow(int row) const;
    // Keys posted to `target` as key-down and key-up; the loop makes the characters. Digits,
    // lower-case letters and "\r" (Enter).
    void Type(HWND target, std::string_view keys) const;
    // Waits until `condition` holds (checked every 20 ms); false after `ms`.
    [[nodiscard]] static bool WaitFor(const std::function<bool()>& condition, int ms = 60000);

    [[nodiscard]] static std::string Text(HWND hwnd);
    [[nodiscard]] std::string Cell(int row, int column) const;
    [[nodiscard]] static bool Enabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }
    [[nodiscard]] static bool Visible(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }
    // True when the cell, as the list draws it, has text pixels of exactly `color`.
    [[nodiscard]] bool CellDrawnIn(int row, int column, COLORREF color) const;
    // A message box or input box of this process with that caption, or null.
    [[nodiscard]] static HWND FindBox(const char* caption);

private:
    console::win32::Win32MainWindow& window_;
};

// Runs the program's message loop on this thread and `drive` on a test thread; when `drive`
// returns, the window is asked to close. Returns the loop's exit code.
int DriveProgram(app::win32::Win32Program& program, const std::function<void(WindowDriver&)>& drive);

// The window as the system draws it, into `file` (a BMP) below the screenshot folder.
bool SaveScreenshot(HWND window, const std::string& name);
[[nodiscard]] std::filesystem::path ScreenshotFolder();

}  // namespace kmp::test::win32
