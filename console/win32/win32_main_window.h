#pragma once
// The main window in Win32: every control mirrors the console model (after each handler the
// controls are set from it), and the operator's clicks, keys and choices go to the model and
// the window's handlers. The controls keep no state of their own.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "console/console_model.h"
#include "console/main_window.h"
#include "console/win32/win32_layout.h"
#include "platform/win32/windows_api.h"
// After windows.h, which it needs.
#include <commctrl.h>

namespace kmp::console::win32 {

// Window messages of our own.
inline constexpr UINT kTaskMessage = WM_APP + 1;   // a queued task for the window thread
inline constexpr UINT kCallMessage = WM_APP + 2;   // a call sent from another thread (wParam: the call)
inline constexpr UINT kStartMessage = WM_APP + 3;  // the barcode Enter's START

inline constexpr UINT_PTR kBusyTimerId = 20;
inline constexpr UINT_PTR kNoticeTimerId = 21;

class Win32WindowTimers final : public WindowTimers {
public:
    void SetWindow(HWND window) { hwnd_ = window; }
    void SetTimer(std::int32_t id, std::int32_t ms) override;
    void KillTimer(std::int32_t id) override;
    [[nodiscard]] bool Armed(std::int32_t id) const { return armed_.count(id) != 0; }

private:
    HWND hwnd_ = nullptr;
    std::map<std::int32_t, bool> armed_;
};

class Win32MainWindow {
public:
    // The window is made (hidden) at once; `dpi` scales the layout (0: the system's).
    Win32MainWindow(ConsoleModel& model, MainForm& form, std::int32_t dpi = 0);
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    [[nodiscard]] WindowTimers& Timers() { return timers_; }
    [[nodiscard]] const Win32WindowTimers& Win32Timers() const { return timers_; }
    // The handlers need the timers, which need this window: set once after construction.
    void Attach(MainWindow& window);
    // Every control from the model.
    void Sync();
    void Show(int showCommand);

    // One message through the key preview and the dialog keys, then to its window.
    void ProcessMessage(MSG& message);
    // Every message waiting (the run's waits); false once the program was asked to quit.
    bool PumpWaiting();
    // Runs `task` on the window's thread from any thread.
    void Post(std::function<void()> task);
    // Runs `call` on the window's thread and returns when it has run.
    void CallOnWindowThread(const std::function<void()>& call);
    [[nodiscard]] bool OnWindowThread() const { return GetCurrentThreadId() == thread_; }

    [[nodiscard]] HWND Handle() const { return hwnd_; }
    [[nodiscard]] HWND ControlHandle(SettingsControl control) const;
    [[nodiscard]] HWND LabelHandle(SettingsControl control) const;
    [[nodiscard]] HWND StatusBar() const { return statusBar_; }
    [[nodiscard]] HWND ProgressBar() const { return progress_; }
    [[nodiscard]] HWND ResultWindow() const { return result_; }
    [[nodiscard]] HWND ResultLabel(bool pass) const { return pass ? passLabel_ : failLabel_; }
    [[nodiscard]] HWND DeviceInformationWindow() const { return deviceInfo_; }
    [[nodiscard]] HFONT Font() const { return font_; }
    [[nodiscard]] std::int32_t Dpi() const { return dpi_; }

private:
    struct Control {
        const Placement* placement = nullptr;
        HWND hwnd = nullptr;
        HWND label = nullptr;
        bool shown = true;
        bool enabled = true;
        std::uint32_t color = kColorWindowText;
        std::vector<std::string> items;
    };
    static LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ResultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DeviceInfoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR self);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Build();
    void BuildControl(const Placement& placement);
    void BuildPortViews();
    void BuildStatusBar();
    void BuildResultWindow();
    void BuildDeviceInformation();
    HWND Child(const char* windowClass, const char* text, DWORD style, DWORD exStyle, const Rect& rect, int id);
    void Handle(const std::function<void()>& handler);
    void OnCommand(int id, int code);
    LRESULT OnNotify(NMHDR* header);
    LRESULT OnListCustomDraw(NMLVCUSTOMDRAW* draw);
    void OnDrawItem(DRAWITEMSTRUCT* item);
    void DrawBusyBand(HDC dc, const RECT& rect) const;
    void DrawColouredButton(const DRAWITEMSTRUCT& item) const;
    LRESULT OnEditChar(SettingsControl control, HWND edit, WPARAM wParam, LPARAM lParam);
    void SyncControl(Control& control);
    void SyncList();
    void SyncResult();
    void SyncDeviceInformation();
    void FileButton(SettingsControl control);
    void RunTasks();

    ConsoleModel& model_;
    MainForm& form_;
    MainWindow* handlers_ = nullptr;
    Win32WindowTimers timers_;
    std::int32_t dpi_ = kDesignDpi;
    DWORD thread_ = 0;
    HWND hwnd_ = nullptr;
    HWND statusBar_ = nullptr;
    HWND progress_ = nullptr;
    HWND tree_ = nullptr;
    HWND list_ = nullptr;
    HWND result_ = nullptr;
    HWND passLabel_ = nullptr;
    HWND failLabel_ = nullptr;
    HWND deviceInfo_ = nullptr;
    std::vector<HWND> deviceFields_;
    HFONT font_ = nullptr;
    HFONT boldFont_ = nullptr;
    HFONT bigFont_ = nullptr;
    HFONT resultFont_ = nullptr;
    HFONT smallFont_ = nullptr;
    HIMAGELIST images_ = nullptr;
    std::map<SettingsControl, Control> controls_;
    std::map<int, SettingsControl> ids_;
    std::vector<std::vector<std::string>> listTexts_;
    std::vector<std::string> treeTexts_;
    std::vector<int> treeImages_;
    bool syncing_ = false;
    std::int32_t focusMovesSeen_ = 0;
    std::int32_t listRebuildsSeen_ = -1;
    std::int32_t deviceOpensSeen_ = 0;
    std::int32_t deviceRaisesSeen_ = 0;
    bool resultShown_ = false;
    std::string caption_;
    std::string statusText_;
    std::string statusPercent_;
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;
    std::map<SettingsControl, std::string> folders_;  // each file dialog's last folder
};

}  // namespace kmp::console::win32
