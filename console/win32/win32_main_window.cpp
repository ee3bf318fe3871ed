#include "console/win32/win32_main_window.h"


#include <array>
#include <exception>
#include <utility>

#include <commdlg.h>

#include "console/win32/win32_colors.h"
#include "production/eeprom_builder.h"
#include "production/operator_messages.h"
#include "production/run_events.h"

namespace kmp::console::win32 {
namespace {

using C = SettingsControl;
using K = ControlKind;

constexpr const char* kMainClass = "KmpMainWindow";
constexpr int kFirstControlId = 1000;
constexpr int kStatusBarId = 999;
constexpr int kNoticeMs = 50;

std::string TextOf(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    return text;
}

HFONT MakeFont(const char* face, std::int32_t pixels, std::int32_t dpi, bool bold) {
    return CreateFontA(-Scale(pixels, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

std::int32_t SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDesignDpi;
}

bool IsEditKind(K kind) { return kind == K::Edit || kind == K::ReadOnlyEdit; }

void RegisterClassOnce(const char* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXA wc{};
    if (GetClassInfoExA(GetModuleHandleA(nullptr), name, &wc)) return;
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(GetModuleHandleA(nullptr), MAKEINTRESOURCE(1));
    if (wc.hIcon == nullptr) wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
}

}  // namespace

void Win32WindowTimers::SetTimer(std::int32_t id, std::int32_t ms) {
    // Set again: the system restarts it with the new delay.
    ::SetTimer(hwnd_, static_cast<UINT_PTR>(id), static_cast<UINT>(ms), nullptr);
    armed_[id] = true;
}

void Win32WindowTimers::KillTimer(std::int32_t id) {
    ::KillTimer(hwnd_, static_cast<UINT_PTR>(id));
    armed_.erase(id);
}

Win32MainWindow::Win32MainWindow(ConsoleModel& model, MainForm& form, std::int32_t dpi)
    : model_(model), form_(form), dpi_(dpi > 0 ? dpi : SystemDpi()), thread_(GetCurrentThreadId()) {
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX),
                              ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS |
                                  ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&init);
    font_ = MakeFont("Tahoma", kFontPixels, dpi_, false);
    boldFont_ = MakeFont("Tahoma", kFontPixels, dpi_, true);
    bigFont_ = MakeFont("Tahoma", kStatusFontPixels, dpi_, true);
    resultFont_ = MakeFont("Arial", 96, dpi_, false);
    smallFont_ = MakeFont("Tahoma", kFontPixels, dpi_, false);
    Build();
    model_.onPortListRebuilt = [this] { SyncList(); };
    // The run's waits come here: the window's own messages, and the controls brought up to date.
    model_.onDispatch = [this] {
        Sync();
        PumpWaiting();
    };
    ::SetTimer(hwnd_, kBusyTimerId, kBusyFrameMs, nullptr);
    ::SetTimer(hwnd_, kNoticeTimerId, kNoticeMs, nullptr);
    Sync();
}

Win32MainWindow::~Win32MainWindow() {
    model_.onPortListRebuilt = nullptr;
    model_.onDispatch = nullptr;
    if (deviceInfo_ != nullptr) DestroyWindow(deviceInfo_);
    if (result_ != nullptr) DestroyWindow(result_);
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    for (HFONT font : {font_, boldFont_, bigFont_, resultFont_, smallFont_}) DeleteObject(font);
    if (images_ != nullptr) ImageList_Destroy(images_);
}

void Win32MainWindow::Attach(MainWindow& window) {
    handlers_ = &window;
    window.closeWindow = [this] { PostMessageA(hwnd_, WM_CLOSE, 0, 0); };
    Sync();
}

void Win32MainWindow::Show(int showCommand) {
    ShowWindow(hwnd_, showCommand);
    UpdateWindow(hwnd_);
}

HWND Win32MainWindow::Child(const char* windowClass, const char* text, DWORD style, DWORD exStyle, const Rect& rect,
                            int id) {
    const Rect r = Scale(rect, dpi_);
    HWND hwnd = CreateWindowExA(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, r.x, r.y,
                                r.w, r.h, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleA(nullptr), nullptr);
    SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return hwnd;
}

void Win32MainWindow::Build() {
    RegisterClassOnce(kMainClass, MainProc, GetSysColorBrush(COLOR_BTNFACE));
    // No WS_CLIPCHILDREN: a group box leaves its inside to the window's own background.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, Scale(kClientWidth, dpi_), Scale(kClientHeight, dpi_)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the screen.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    hwnd_ = CreateWindowExA(WS_EX_CONTROLPARENT, kMainClass, std::string(kProgramTitle).c_str(), style,
                              x < 0 ? 0 : x, y < 0 ? 0 : y, width, height, nullptr, nullptr,
                              GetModuleHandleA(nullptr), this);
    timers_.SetWindow(hwnd_);
    for (const Placement& p : MainWindowLayout()) BuildControl(p);
    // The groups below every control, which clip them (each new child window went below the
    // ones before it).
    for (const auto& [c, control] : controls_) {
        if (control.placement->kind == K::Group) {
            SetWindowPos(control.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }
    BuildPortViews();
    BuildStatusBar();
    // Then the other two windows, in the program's order.
    BuildDeviceInformation();
    BuildResultWindow();
}

void Win32MainWindow::BuildControl(const Placement& p) {
    Control control;
    control.placement = &p;
    const int id = kFirstControlId + static_cast<int>(ids_.size());
    const std::string caption(p.caption);
    if (p.labelW > 0) {
        control.label = Child("STATIC", caption.c_str(), SS_LEFT | SS_NOPREFIX, 0, LabelRect(p), 0);
    }
    switch (p.kind) {
        case K::Panel:
        case K::Tree:
        case K::List: break;  // the port views are made with their image list and columns
        case K::Group:
            control.hwnd = Child("BUTTON", caption.c_str(), BS_GROUPBOX, 0, p.rect, id);
            break;
        case K::Button:
            control.hwnd = Child("BUTTON", caption.c_str(), BS_PUSHBUTTON | WS_TABSTOP, 0, p.rect, id);
            break;
        case K::OwnerDrawnButton:
            control.hwnd = Child("BUTTON", caption.c_str(), BS_OWNERDRAW | WS_TABSTOP, 0, p.rect, id);
            break;
        case K::Check:
            // Not an automatic box: the model decides its state, the click only reaches the model.
            control.hwnd = Child("BUTTON", caption.c_str(), BS_CHECKBOX | WS_TABSTOP, 0, p.rect, id);
            break;
        case K::Edit:
        case K::ReadOnlyEdit:
            control.hwnd = Child("EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP | (p.kind == K::ReadOnlyEdit ? ES_READONLY : 0),
                                 WS_EX_CLIENTEDGE, p.rect, id);
            SetWindowSubclass(control.hwnd, EditProc, static_cast<UINT_PTR>(p.control),
                              reinterpret_cast<DWORD_PTR>(this));
            break;
        case K::Combo:
            control.hwnd = Child("COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, p.rect, id);
            break;
        case K::Label: control.hwnd = Child("STATIC", "", SS_LEFT | SS_NOPREFIX, 0, p.rect, id); break;
        case K::BigLabel:
            control.hwnd = Child("STATIC", "", SS_CENTER | SS_NOPREFIX, 0, p.rect, id);
            SendMessageA(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(bigFont_), FALSE);
            break;
        case K::WaitPanel: control.hwnd = Child("STATIC", "", SS_OWNERDRAW, 0, p.rect, id); break;
    }
    if (p.kind == K::Label || p.kind == K::BigLabel) {
        const std::string& initial = model_.State(p.control).caption;
        if (initial.empty() && !caption.empty()) SetWindowTextA(control.hwnd, caption.c_str());
    }
    ids_[id] = p.control;
    controls_[p.control] = std::move(control);
}

HWND Win32MainWindow::ControlHandle(SettingsControl control) const {
    if (control == C::TreeView1) return tree_;
    if (control == C::ListView1) return list_;
    if (control == C::ProgressBar1) return progress_;
    const auto found = controls_.find(control);
    return found == controls_.end() ? nullptr : found->second.hwnd;
}

HWND Win32MainWindow::LabelHandle(SettingsControl control) const {
    const auto found = controls_.find(control);
    return found == controls_.end() ? nullptr : found->second.label;
}

void Win32MainWindow::Handle(const std::function<void()>& handler) {
    // An exception never leaves through the message loop: it is shown, and the window goes on.
    try {
        handler();
    } catch (const std::exception& error) {
        ShowPlainMessage(error.what());
    } catch (...) {
        ShowPlainMessage("");
    }
    Sync();
}

void Win32MainWindow::Post(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    PostMessageA(hwnd_, kTaskMessage, 0, 0);
}

void Win32MainWindow::RunTasks() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> lock(tasksMutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        Handle(task);
    }
}

void Win32MainWindow::CallOnWindowThread(const std::function<void()>& call) {
    if (OnWindowThread()) {
        call();
        return;
    }
    SendMessageA(hwnd_, kCallMessage, reinterpret_cast<WPARAM>(&call), 0);
}

void Win32MainWindow::ProcessMessage(MSG& message) {
    // The window's key preview: each character typed in the window reaches the window's key
    // handler before its control takes it; the key goes on to the control unchanged.
    if (message.message == WM_CHAR && handlers_ != nullptr &&
        (message.hwnd == hwnd_ || IsChild(hwnd_, message.hwnd))) {
        const auto key = static_cast<char>(message.wParam & 0xFF);
        if (message.wParam < 0x80 && key >= 0x20) Handle([this, key] { handlers_->FormKeyPress(key); });
    }
    if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && IsDialogMessageA(hwnd_, &message)) return;
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

bool Win32MainWindow::PumpWaiting() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        ProcessMessage(message);
    }
    return true;
}

LRESULT CALLBACK Win32MainWindow::MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<Win32MainWindow*>(create->lpCreateParams)->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

LRESULT Win32MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: return OnNotify(reinterpret_cast<NMHDR*>(lParam));
        case WM_DRAWITEM: OnDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam)); return TRUE;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            const auto hwnd = reinterpret_cast<HWND>(lParam);
            SetBkMode(dc, TRANSPARENT);
            for (const auto& [id, control] : controls_) {
                if (control.hwnd == hwnd && !IsEditKind(control.placement->kind)) {
                    SetTextColor(dc, ColorRefOf(control.color));
                }
            }
            if (GetWindowLongA(hwnd, GWL_STYLE) & ES_READONLY) {
                SetBkMode(dc, OPAQUE);
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            }
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_TIMER:
            if (wParam == kBusyTimerId) {
                if (model_.Busy().Running()) {
                    model_.Busy().Tick();
                    InvalidateRect(ControlHandle(C::WaitPanel), nullptr, FALSE);
                }
                return 0;
            }
            if (wParam == kNoticeTimerId) {
                // Port-list notices between runs (the refresh's); inside a run the run drains them.
                if (handlers_ != nullptr && !handlers_->RunActive() && !PortListUpdates().Take().empty()) {
                    Handle([this] { handlers_->WMRefreshPortList(); });
                }
                return 0;
            }
            if (handlers_ != nullptr) {
                const auto id = static_cast<std::int32_t>(wParam);
                if (id != kDeviceChangeTimerId && id != kFixtureTimerId) return 0;
                Handle([this, id] { handlers_->WMTimer(id); });
            }
            return 0;
        case kTaskMessage: RunTasks(); return 0;
        case kCallMessage: (*reinterpret_cast<const std::function<void()>*>(wParam))(); return 0;
        case kStartMessage:
            if (handlers_ != nullptr) Handle([this] { handlers_->ExecuteBtnClick(); });
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && handlers_ != nullptr) {
                Handle([this] { handlers_->FormActivate(); });
            }
            break;
        case WM_CLOSE:
            if (handlers_ != nullptr) {
                bool mayClose = true;
                Handle([this, &mayClose] { mayClose = handlers_->FormCloseQuery(); });
                if (!mayClose) return 0;  // closes once START has returned
            }
            DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY:
            ::KillTimer(hwnd_, kBusyTimerId);
            ::KillTimer(hwnd_, kNoticeTimerId);
            PostQuitMessage(0);
            return 0;
        default: break;
    }
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

void Win32MainWindow::OnCommand(int id, int code) {
    const auto found = ids_.find(id);
    if (found == ids_.end() || syncing_ || handlers_ == nullptr) return;
    const C c = found->second;
    const Control& control = controls_.at(c);
    switch (control.placement->kind) {
        case K::Check:
            if (code == BN_CLICKED) Handle([this, c] { model_.Click(c); });
            return;
        case K::Edit:
            if (code == EN_CHANGE) {
                const std::string text = TextOf(control.hwnd);
                Handle([this, c, text] { model_.Type(c, text); });
            }
            return;
        case K::Combo:
            if (code == CBN_SELCHANGE) {
                const auto index = static_cast<std::int32_t>(SendMessageA(control.hwnd, CB_GETCURSEL, 0, 0));
                Handle([this, c, index] { model_.Choose(c, index); });
            }
            return;
        case K::Button:
        case K::OwnerDrawnButton:
            if (code != BN_CLICKED) return;
            switch (c) {
                case C::RefreshBtn: Handle([this] { handlers_->RefreshBtnClick(); }); return;
                case C::ExecuteBtn:
                case C::btnStartTest2: Handle([this] { handlers_->ExecuteBtnClick(); }); return;
                case C::SafeRmBtn: Handle([this] { handlers_->SafeRmBtnClick(); }); return;
                case C::CloseBtn: PostMessageA(hwnd_, WM_CLOSE, 0, 0); return;
                case C::ResetYieldBtn: Handle([this] { handlers_->ResetYieldBtnClick(); }); return;
                case C::BtnStopTest: handlers_->BtnStopTestClick(); return;
                case C::INILoadBtn:
                case C::INISaveBtn:
                case C::LoadFWButton: FileButton(c); return;
                default: return;
            }
        default: return;
    }
}

LRESULT CALLBACK Win32MainWindow::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                           DWORD_PTR self) {
    if (message == WM_CHAR) {
        return reinterpret_cast<Win32MainWindow*>(self)->OnEditChar(static_cast<C>(id), hwnd, wParam, lParam);
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The model's key filters, before the edit takes the key: a key may be dropped or changed
// (the hexadecimal filter raises a-f); the serial edit's Enter may start the run.
LRESULT Win32MainWindow::OnEditChar(SettingsControl control, HWND edit, WPARAM wParam, LPARAM lParam) {
    if (wParam >= 0x80 || handlers_ == nullptr) return DefSubclassProc(edit, WM_CHAR, wParam, lParam);
    const auto key = static_cast<char>(wParam);
    std::optional<char> kept;
    if (control == C::String3Edit) {
        const SerialKeyOutcome outcome = String3EditKeyPress(form_, model_, handlers_->RunActive(), key);
        Sync();
        if (outcome.startRun) {
            PostMessageA(hwnd_, kStartMessage, 0, 0);
            return 0;
        }
        kept = outcome.key;
    } else {
        kept = model_.KeyPress(control, key);
    }
    if (!kept || *kept == '\r') return 0;
    return DefSubclassProc(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(*kept)), lParam);
}

void Win32MainWindow::FileButton(SettingsControl control) {
    const bool save = control == C::INISaveBtn;
    const bool firmware = control == C::LoadFWButton;
    std::array<char, MAX_PATH> file{};
    std::string& folder = folders_[control];
    if (folder.empty()) {
        // A dialog starts in the program's folder until it has a folder of its own.
        std::array<char, MAX_PATH> program{};
        const DWORD n = GetModuleFileNameA(nullptr, program.data(), MAX_PATH);
        folder.assign(program.data(), n);
        const auto slash = folder.find_last_of("\\/");
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = hwnd_;
    dialog.lpstrFilter = firmware ? "BinaryFile\0*.bin\0All Files\0*.*\0" : "EEPROM INI file\0*.ini\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrInitialDir = folder.c_str();
    dialog.lpstrDefExt = firmware ? nullptr : "ini";
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                   (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    const bool chosen = save ? GetSaveFileNameA(&dialog) != 0 : GetOpenFileNameA(&dialog) != 0;
    std::optional<std::string> path;
    if (chosen) {
        path = std::string(file.data());
        const auto slash = path->find_last_of("\\/");
        if (slash != std::string::npos) folder = path->substr(0, slash);
    }
    Handle([this, control, path] {
        if (control == C::INILoadBtn) handlers_->INILoadBtnClick(path);
        if (control == C::INISaveBtn) handlers_->INISaveBtnClick(path);
        if (control == C::LoadFWButton) handlers_->LoadFWButtonClick(path);
    });
}

void Win32MainWindow::SyncControl(Control& control) {
    const Placement& p = *control.placement;
    const ControlState& s = model_.State(p.control);
    const bool shown = model_.EffectivelyVisible(p.control);
    const bool enabled = model_.EffectivelyEnabled(p.control);
    for (HWND hwnd : {control.hwnd, control.label}) {
        if (hwnd == nullptr) continue;
        if (((GetWindowLongA(hwnd, GWL_STYLE) & WS_VISIBLE) != 0) != shown) ShowWindow(hwnd, shown ? SW_SHOWNA : SW_HIDE);
        if ((IsWindowEnabled(hwnd) != FALSE) != enabled) EnableWindow(hwnd, enabled ? TRUE : FALSE);
    }
    HWND hwnd = control.hwnd;
    if (hwnd == nullptr) return;
    switch (p.kind) {
        case K::Check: {
            const WPARAM state = s.checked ? BST_CHECKED : BST_UNCHECKED;
            if (static_cast<WPARAM>(SendMessageA(hwnd, BM_GETCHECK, 0, 0)) != state) {
                SendMessageA(hwnd, BM_SETCHECK, state, 0);
            }
            break;
        }
        case K::Edit:
        case K::ReadOnlyEdit:
            if (TextOf(hwnd) != s.text) SetWindowTextA(hwnd, s.text.c_str());
            SendMessageA(hwnd, EM_SETLIMITTEXT, s.maxLength > 0 ? static_cast<WPARAM>(s.maxLength) : 0, 0);
            break;
        case K::Combo:
            if (control.items != s.items) {
                SendMessageA(hwnd, CB_RESETCONTENT, 0, 0);
                for (const std::string& item : s.items) {
                    SendMessageA(hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
                }
                control.items = s.items;
            }
            if (SendMessageA(hwnd, CB_GETCURSEL, 0, 0) != s.itemIndex) {
                SendMessageA(hwnd, CB_SETCURSEL, static_cast<WPARAM>(s.itemIndex), 0);
            }
            break;
        case K::Label:
        case K::BigLabel:
        case K::Button:
        case K::OwnerDrawnButton:
            if (!s.caption.empty() && TextOf(hwnd) != s.caption) SetWindowTextA(hwnd, s.caption.c_str());
            if (control.color != s.fontColor) {
                control.color = s.fontColor;
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            break;
        default: break;
    }
}

void Win32MainWindow::Sync() {
    if (hwnd_ == nullptr) return;
    syncing_ = true;
    for (auto& [id, control] : controls_) SyncControl(control);
    const std::string caption = handlers_ != nullptr && !handlers_->windowCaption.empty()
                                    ? handlers_->windowCaption
                                    : std::string(kProgramTitle);
    if (caption != caption_) {
        caption_ = caption;
        SetWindowTextA(hwnd_, caption.c_str());
    }
    for (const C view : {C::TreeView1, C::ListView1}) {
        HWND hwnd = ControlHandle(view);
        const bool enabled = model_.EffectivelyEnabled(view);
        if ((IsWindowEnabled(hwnd) != FALSE) != enabled) EnableWindow(hwnd, enabled ? TRUE : FALSE);
    }
    const bool progressShown = model_.EffectivelyVisible(C::ProgressBar1);
    ShowWindow(progress_, progressShown ? SW_SHOWNA : SW_HIDE);
    SendMessageA(progress_, PBM_SETPOS, static_cast<WPARAM>(model_.Progress()), 0);
    const std::string& percent = model_.State(C::StatusBarPercent).text;
    if (percent != statusPercent_) {
        statusPercent_ = percent;
        SendMessageA(statusBar_, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>(percent.c_str()));
    }
    const std::string& text = model_.State(C::StatusBarText).text;
    if (text != statusText_) {
        statusText_ = text;
        SendMessageA(statusBar_, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    if (model_.FocusMoves() != focusMovesSeen_ && model_.Focused()) {
        focusMovesSeen_ = model_.FocusMoves();
        HWND target = ControlHandle(*model_.Focused());
        if (target != nullptr && GetFocus() != target && IsWindowVisible(hwnd_)) SetFocus(target);
    }
    SyncList();
    SyncResult();
    SyncDeviceInformation();
    syncing_ = false;
}

}  // namespace kmp::console::win32
