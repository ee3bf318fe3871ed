#include "window_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <exception>
#include <fstream>
#include <thread>
#include <vector>

namespace kmp::test::win32 {
namespace {

// The window's pixels as 32-bit top-down rows: drawn by the window itself into memory, or as
// the screen shows it (Wine prints a top-level window without its child windows).
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
};

Capture CaptureWindow(HWND window, bool fromScreen) {
    Capture capture;
    RECT frame;
    if (!GetWindowRect(window, &frame)) return capture;
    capture.width = frame.right - frame.left;
    capture.height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, capture.width, capture.height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (fromScreen) {
        HDC shown = GetWindowDC(window);
        BitBlt(memory, 0, 0, capture.width, capture.height, shown, 0, 0, SRCCOPY);
        ReleaseDC(window, shown);
    } else {
        PrintWindow(window, memory, 0);
    }
    SelectObject(memory, old);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = capture.width;
    info.bmiHeader.biHeight = -capture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    capture.pixels.resize(static_cast<std::size_t>(capture.width) * static_cast<std::size_t>(capture.height));
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(capture.height), capture.pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return capture;
}

}  // namespace

void WindowDriver::Click(HWND control) const { PostMessageA(control, BM_CLICK, 0, 0); }

void WindowDriver::DoubleClickRow(int row) const {
    HWND list = Control(SettingsControl::ListView1);
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM(r.left + 10, (r.top + r.bottom) / 2);
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
}

void WindowDriver::Type(HWND target, std::string_view keys) const {
    for (const char key : keys) {
        WPARAM vk = 0;
        if (key == '\r') vk = VK_RETURN;
        if (key >= '0' && key <= '9') vk = static_cast<WPARAM>(key);
        if (key >= 'a' && key <= 'z') vk = static_cast<WPARAM>(key - 'a' + 'A');
        if (vk == 0) continue;
        const UINT scan = MapVirtualKeyA(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
        PostMessageA(target, WM_KEYDOWN, vk, static_cast<LPARAM>(1 | (scan << 16)));
        PostMessageA(target, WM_KEYUP, vk, static_cast<LPARAM>(1 | (scan << 16) | (3U << 30)));
    }
}

bool WindowDriver::WaitFor(const std::function<bool()>& condition, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string WindowDriver::Text(HWND hwnd) {
    std::array<char, 512> text{};
    const auto n = SendMessageA(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    return std::string(text.data(), static_cast<std::size_t>(n < 0 ? 0 : n));
}

std::string WindowDriver::Cell(int row, int column) const {
    std::array<char, 256> text{};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    SendMessageA(Control(SettingsControl::ListView1), LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return text.data();
}

bool WindowDriver::CellDrawnIn(int row, int column, COLORREF color) const {
    HWND list = Control(SettingsControl::ListView1);
    RECT cell{};
    cell.top = column;
    cell.left = LVIR_LABEL;
    if (!SendMessageA(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell))) return false;
    // The client area's place in the window's own picture.
    RECT frame;
    GetWindowRect(list, &frame);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    const int dx = origin.x - frame.left;
    const int dy = origin.y - frame.top;
    const Capture capture = CaptureWindow(list, false);
    const std::uint32_t wanted = (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
    for (int y = cell.top + dy; y < cell.bottom + dy && y < capture.height; ++y) {
        for (int x = cell.left + dx; x < cell.right + dx && x < capture.width; ++x) {
            if (x < 0 || y < 0) continue;
            if ((capture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(capture.width) +
                                static_cast<std::size_t>(x)] & 0xFFFFFFU) == wanted) {
                return true;
            }
        }
    }
    return false;
}

HWND WindowDriver::FindBox(const char* caption) {
    HWND box = nullptr;
    while ((box = FindWindowExA(nullptr, box, "#32770", caption)) != nullptr) {
        DWORD process = 0;
        GetWindowThreadProcessId(box, &process);
        if (process == GetCurrentProcessId()) return box;
    }
    return nullptr;
}

int DriveProgram(app::win32::Win32Program& program, const std::function<void(WindowDriver&)>& drive) {
    WindowDriver driver(program.Window());
    std::thread thread([&] {
        try {
            drive(driver);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        PostMessageA(driver.Main(), WM_CLOSE, 0, 0);
    });
    const int code = program.Run(SW_SHOWNORMAL);
    thread.join();
    return code;
}

std::filesystem::path ScreenshotFolder() { return KMP_SCREENSHOT_DIR; }

bool SaveScreenshot(HWND window, const std::string& name) {
    // Brought to the front, and given the time to draw, before the screen is read.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    Sleep(1500);
    Capture capture = CaptureWindow(window, true);
    if (capture.pixels.empty()) return false;
    // GDI leaves the fourth byte as it happens to be; a reader of the file takes it for alpha.
    for (std::uint32_t& pixel : capture.pixels) pixel |= 0xFF000000U;
    std::filesystem::create_directories(ScreenshotFolder());
    std::ofstream out(ScreenshotFolder() / (name + ".bmp"), std::ios::binary);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = capture.width;
    header.biHeight = -capture.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    const auto bytes = static_cast<DWORD>(capture.pixels.size() * sizeof(std::uint32_t));
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + bytes;
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(capture.pixels.data()), static_cast<std::streamsize>(bytes));
    return static_cast<bool>(out);
}

}  // namespace kmp::test::win32
