// The main window's port tree and list, status bar, busy band and the two other windows.

#include <array>
#include <string>

#include "console/win32/win32_colors.h"
#include "console/win32/win32_main_window.h"

namespace kmp::console::win32 {
namespace {

using C = SettingsControl;

constexpr int kTreeId = 900;
constexpr int kListId = 901;
constexpr int kStatusBarId = 999;
constexpr const char* kResultClass = "KmpResultWindow";
constexpr const char* kDeviceInfoClass = "KmpDeviceInformation";

constexpr std::array<const char*, 13> kDeviceLabels = {
    "ChipID ",    "Firmware Ver. ",        "Flash Type", "Vendor ID",    "Product ID",
    "Manufacture String ", "USB Product String ", "Serial Number String ", "Disk Name", "Disk Letter ",
    "HDD Capacity ", "HDD FW Rev.", "Device Type",
};
constexpr std::size_t kSerialField = 7;
constexpr std::size_t kHddRevisionField = 11;
constexpr std::size_t kAddressColumn = 2;  // "VID / PID / SN"
constexpr int kColumnPadding = 14;     // the header's margins around its caption

std::array<const std::string*, 13> TextsOf(const DeviceInformation& info) {
    return {&info.chipId,       &info.firmwareVersion, &info.flashType,    &info.vendorId, &info.productId,
            &info.manufacturer, &info.product,         &info.serialNumber, &info.diskName, &info.diskLetter,
            &info.hddCapacity,  &info.hddFirmwareRev,  &info.deviceType};
}

// A 16 x 16 port picture: grey when the port is free, green when a device is in it.
HBITMAP PortPicture(HDC dc, int size, COLORREF fill) {
    HBITMAP bitmap = CreateCompatibleBitmap(dc, size, size);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, size, size};
    FillRect(memory, &all, GetSysColorBrush(COLOR_WINDOW));
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldBrush = SelectObject(memory, brush);
    HGDIOBJ oldPen = SelectObject(memory, GetStockObject(DC_PEN));
    SetDCPenColor(memory, RGB(96, 96, 96));
    Rectangle(memory, size / 8, size / 4, size - size / 8, size - size / 4);
    Rectangle(memory, size / 3, size / 16, size - size / 3, size / 4 + 1);
    SelectObject(memory, oldPen);
    SelectObject(memory, oldBrush);
    DeleteObject(brush);
    SelectObject(memory, old);
    DeleteDC(memory);
    return bitmap;
}

}  // namespace

void Win32MainWindow::BuildPortViews() {
    const Placement* treeAt = nullptr;
    const Placement* listAt = nullptr;
    for (const Placement& p : MainWindowLayout()) {
        if (p.control == C::TreeView1) treeAt = &p;
        if (p.control == C::ListView1) listAt = &p;
    }
    tree_ = Child(WC_TREEVIEWA, "", TVS_SHOWSELALWAYS | WS_TABSTOP, WS_EX_CLIENTEDGE, treeAt->rect, kTreeId);
    const int icon = Scale(16, dpi_);
    images_ = ImageList_Create(icon, icon, ILC_COLOR24, 2, 0);
    HDC dc = GetDC(hwnd_);
    for (const COLORREF fill : {RGB(200, 200, 200), RGB(0, 160, 0)}) {
        HBITMAP picture = PortPicture(dc, icon, fill);
        ImageList_Add(images_, picture, nullptr);
        DeleteObject(picture);
    }
    ReleaseDC(hwnd_, dc);
    TreeView_SetImageList(tree_, images_, TVSIL_NORMAL);
    for (std::size_t i = 0; i < kTreeNodeCount; ++i) {
        TVINSERTSTRUCTA insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        insert.item.pszText = const_cast<char*>("Port");
        insert.item.lParam = static_cast<LPARAM>(i);
        SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert));
    }
    treeTexts_.assign(kTreeNodeCount, "Port");
    treeImages_.assign(kTreeNodeCount, 0);

    list_ = Child(WC_LISTVIEWA, "", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP,
                  WS_EX_CLIENTEDGE, listAt->rect, kListId);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    // Each column as wide as the table says, or as its caption needs; the address column gives
    // up what the others took, so that all 14 fit the list.
    std::array<int, kPortListColumns> widths{};
    int extra = 0;
    HDC listDc = GetDC(list_);
    HGDIOBJ oldFont = SelectObject(listDc, font_);
    for (std::size_t c = 0; c < kPortListColumns; ++c) {
        const std::string_view caption = kPortListColumnsTable[c].caption;
        SIZE extent{};
        GetTextExtentPoint32A(listDc, caption.data(), static_cast<int>(caption.size()), &extent);
        const int wanted = Scale(kPortListColumnsTable[c].width, dpi_);
        const int needed = extent.cx + Scale(kColumnPadding, dpi_);
        widths[c] = wanted < needed ? needed : wanted;
        extra += widths[c] - wanted;
    }
    SelectObject(listDc, oldFont);
    ReleaseDC(list_, listDc);
    widths[kAddressColumn] -= extra;
    for (std::size_t c = 0; c < kPortListColumns; ++c) {
        const std::string caption(kPortListColumnsTable[c].caption);
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.fmt = c == 0 ? LVCFMT_LEFT : LVCFMT_CENTER;
        column.cx = widths[c];
        column.pszText = const_cast<char*>(caption.c_str());
        SendMessageA(list_, LVM_INSERTCOLUMNA, c, reinterpret_cast<LPARAM>(&column));
    }
    for (std::size_t r = 0; r < kPortSlotCount; ++r) {
        LVITEMA item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(r);
        item.pszText = const_cast<char*>("");
        SendMessageA(list_, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    listTexts_.assign(kPortSlotCount, std::vector<std::string>(kPortListColumns));
}

void Win32MainWindow::BuildStatusBar() {
    statusBar_ = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)),
                                 GetModuleHandleA(nullptr), nullptr);
    SendMessageA(statusBar_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    std::array<int, 3> edges{};
    int right = 0;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        right += Scale(kStatusPanelWidths[i], dpi_);
        edges[i] = right;
    }
    SendMessageA(statusBar_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    // The middle panel is drawn by the window: the progress bar is placed over it.
    SendMessageA(statusBar_, SB_SETTEXTA, 1 | SBT_OWNERDRAW, 0);
    SendMessageA(statusBar_, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>("0%"));
    progress_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, 0, 0, 0, 0, statusBar_,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    SendMessageA(progress_, PBM_SETRANGE32, 0, 100);
    SendMessageA(progress_, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(ColorRefOf(kColorBlue)));
    RECT panel;
    SendMessageA(statusBar_, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&panel));
    MoveWindow(progress_, panel.left, panel.top, panel.right - panel.left, panel.bottom - panel.top, FALSE);
}

void Win32MainWindow::BuildResultWindow() {
    WNDCLASSEXA wc{};
    if (!GetClassInfoExA(GetModuleHandleA(nullptr), kResultClass, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ResultProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = kResultClass;
        RegisterClassExA(&wc);
    }
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    RECT frame{0, 0, Scale(308, dpi_), Scale(146, dpi_)};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
    result_ = CreateWindowExA(WS_EX_DLGMODALFRAME, kResultClass, "Result", style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, hwnd_, nullptr,
                              GetModuleHandleA(nullptr), this);
    const auto label = [this](const char* text, int x, int width) {
        const Rect r = Scale(Rect{x, 16, width, 107}, dpi_);
        HWND hwnd = CreateWindowExA(0, "STATIC", text, WS_CHILD | SS_CENTER, r.x, r.y, r.w, r.h, result_, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        SendMessageA(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(resultFont_), FALSE);
        return hwnd;
    };
    passLabel_ = label("PASS", 8, 292);
    failLabel_ = label("FAIL", 8, 292);
}

void Win32MainWindow::BuildDeviceInformation() {
    WNDCLASSEXA wc{};
    if (!GetClassInfoExA(GetModuleHandleA(nullptr), kDeviceInfoClass, &wc)) {
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DeviceInfoProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = kDeviceInfoClass;
        RegisterClassExA(&wc);
    }
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, Scale(575, dpi_), Scale(298, dpi_)};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    deviceInfo_ = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kDeviceInfoClass, "Device Information", style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  hwnd_, nullptr, GetModuleHandleA(nullptr), this);
    // Labels above their edits, in three columns of 185 pixels.
    std::size_t shown = 0;
    for (std::size_t i = 0; i < kDeviceLabels.size(); ++i) {
        const bool hidden = i == kSerialField;
        const std::size_t at = hidden ? 0 : shown++;
        const int x = 8 + static_cast<int>(at % 3) * 188;
        const int y = 6 + static_cast<int>(at / 3) * 48;
        const Rect lr = Scale(Rect{x, y, 180, 15}, dpi_);
        const Rect er = Scale(Rect{x, y + 17, 180, 22}, dpi_);
        const DWORD visible = hidden ? 0 : WS_VISIBLE;
        HWND label = CreateWindowExA(0, "STATIC", kDeviceLabels[i], WS_CHILD | visible | SS_NOPREFIX, lr.x, lr.y, lr.w,
                                     lr.h, deviceInfo_, nullptr, GetModuleHandleA(nullptr), nullptr);
        HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | visible | ES_READONLY | ES_AUTOHSCROLL,
                                    er.x, er.y, er.w, er.h, deviceInfo_, nullptr, GetModuleHandleA(nullptr), nullptr);
        SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(smallFont_), FALSE);
        SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(smallFont_), FALSE);
        deviceFields_.push_back(edit);
    }
}

LRESULT CALLBACK Win32MainWindow::ResultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, reinterpret_cast<HWND>(lParam) == self->passLabel_ ? ColorRefOf(kColorGreen)
                                                                             : ColorRefOf(kColorRed));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    if (self != nullptr && message == WM_CLOSE) {
        // The operator closed it: the window's close handler moves the focus.
        if (self->handlers_ != nullptr && self->model_.Result().Visible()) {
            self->Handle([self] { self->handlers_->PassFormClose(); });
        }
        ShowWindow(hwnd, SW_HIDE);
        self->resultShown_ = false;
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK Win32MainWindow::DeviceInfoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == WM_CLOSE) {
        self->model_.DeviceInfo().Close();
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT Win32MainWindow::OnNotify(NMHDR* header) {
    if (header->hwndFrom == list_) {
        if (header->code == NM_CUSTOMDRAW) return OnListCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        if (header->code == NM_DBLCLK && handlers_ != nullptr) Handle([this] { handlers_->DblClickBtnClick(); });
        return 0;
    }
    if (header->hwndFrom == tree_ && handlers_ != nullptr) {
        // A click or a key that chooses a node: the selected node is the port picked.
        if (header->code == NM_CLICK || header->code == NM_DBLCLK || header->code == TVN_SELCHANGEDA ||
            header->code == TVN_SELCHANGEDW) {
            std::optional<std::size_t> node;
            if (HTREEITEM item = TreeView_GetSelection(tree_); item != nullptr) {
                TVITEMA data{};
                data.mask = TVIF_PARAM;
                data.hItem = item;
                SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
                node = static_cast<std::size_t>(data.lParam);
            }
            Handle([this, node] { handlers_->TreeView1Click(node); });
            if (header->code == NM_DBLCLK) Handle([this] { handlers_->DblClickBtnClick(); });
        }
    }
    return 0;
}

// Each cell in its own colour and weight, as the model styled it.
LRESULT Win32MainWindow::OnListCustomDraw(NMLVCUSTOMDRAW* draw) {
    switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const std::size_t row = draw->nmcd.dwItemSpec;
            const auto column = static_cast<std::size_t>(draw->iSubItem);
            if (row >= kPortSlotCount || column >= kPortListColumns) return CDRF_DODEFAULT;
            const CellStyle& style = model_.PortList().rows[row].styles[column];
            draw->clrText = style.color == kColorBlack ? GetSysColor(COLOR_WINDOWTEXT) : ColorRefOf(style.color);
            SelectObject(draw->nmcd.hdc, style.bold ? boldFont_ : font_);
            return CDRF_NEWFONT;
        }
        default: return CDRF_DODEFAULT;
    }
}

void Win32MainWindow::OnDrawItem(DRAWITEMSTRUCT* item) {
    if (item->hwndItem == statusBar_) {
        // The owner-drawn panel: the progress bar lies over it.
        const RECT& r = item->rcItem;
        MoveWindow(progress_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        return;
    }
    if (item->hwndItem == ControlHandle(C::WaitPanel)) {
        DrawBusyBand(item->hDC, item->rcItem);
        return;
    }
    if (item->hwndItem == ControlHandle(C::SafeRmBtn)) DrawColouredButton(*item);
}

// The wait panel's band: a yellow-orange-yellow picture 240 pixels wide, repeated, drawn from
// the animation's position.
void Win32MainWindow::DrawBusyBand(HDC dc, const RECT& rect) const {
    const int period = Scale(kBusyBandPeriod, dpi_);
    const int start = Scale(model_.Busy().LastDrawnX(), dpi_);
    for (int x = rect.left; x < rect.right; ++x) {
        int phase = (x - rect.left - start) % period;
        if (phase < 0) phase += period;
        const int half = period / 2;
        const int distance = phase < half ? phase : period - phase;  // 0 at the edges, half in the middle
        const int green = 0xFF - (0xFF - 0x6E) * distance / (half == 0 ? 1 : half);
        const int blue = 0x02 * distance / (half == 0 ? 1 : half);
        HBRUSH brush = CreateSolidBrush(RGB(0xFF, green, blue));
        RECT column{x, rect.top, x + 1, rect.bottom};
        FillRect(dc, &column, brush);
        DeleteObject(brush);
    }
}

// A push button whose caption has the model's colour; disabled, it draws greyed as any button.
void Win32MainWindow::DrawColouredButton(const DRAWITEMSTRUCT& item) const {
    RECT r = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    DrawFrameControl(item.hDC, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));
    std::array<char, 64> text{};
    GetWindowTextA(item.hwndItem, text.data(), static_cast<int>(text.size()));
    SetBkMode(item.hDC, TRANSPARENT);
    HGDIOBJ old = SelectObject(item.hDC, font_);
    std::uint32_t color = kColorWindowText;
    const auto found = controls_.find(C::SafeRmBtn);
    if (found != controls_.end()) color = found->second.color;
    if (disabled) {
        RECT shadow = r;
        OffsetRect(&shadow, 1, 1);
        SetTextColor(item.hDC, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextA(item.hDC, text.data(), -1, &shadow, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(item.hDC, GetSysColor(COLOR_GRAYTEXT));
    } else {
        SetTextColor(item.hDC, color == kColorWindowText ? GetSysColor(COLOR_BTNTEXT) : ColorRefOf(color));
    }
    DrawTextA(item.hDC, text.data(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if ((item.itemState & ODS_FOCUS) != 0) {
        RECT focus = r;
        InflateRect(&focus, -4, -4);
        DrawFocusRect(item.hDC, &focus);
    }
    SelectObject(item.hDC, old);
}

void Win32MainWindow::SyncList() {
    for (std::size_t i = 0; i < kTreeNodeCount; ++i) {
        const std::string& text = model_.TreeText(i);
        const int image = model_.TreeImage(i) == 1 ? 1 : 0;
        if (text == treeTexts_[i] && image == treeImages_[i]) continue;
        treeTexts_[i] = text;
        treeImages_[i] = image;
        HTREEITEM item = TreeView_GetRoot(tree_);
        for (std::size_t n = 0; n < i && item != nullptr; ++n) item = TreeView_GetNextSibling(tree_, item);
        if (item == nullptr) continue;
        TVITEMA data{};
        data.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        data.hItem = item;
        data.pszText = const_cast<char*>(text.c_str());
        data.iImage = image;
        data.iSelectedImage = image;
        SendMessageA(tree_, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&data));
    }
    const PortListView& view = model_.PortList();
    bool changed = false;
    for (std::size_t r = 0; r < kPortSlotCount; ++r) {
        for (std::size_t c = 0; c < kPortListColumns; ++c) {
            const std::string& text = view.rows[r].cells[c];
            if (listTexts_[r][c] == text) continue;
            listTexts_[r][c] = text;
            LVITEMA item{};
            item.iSubItem = static_cast<int>(c);
            item.pszText = const_cast<char*>(text.c_str());
            SendMessageA(list_, LVM_SETITEMTEXTA, r, reinterpret_cast<LPARAM>(&item));
            changed = true;
        }
    }
    // The styles may change with the same texts: each rebuild draws the list again.
    if (changed || view.rebuilds != listRebuildsSeen_) InvalidateRect(list_, nullptr, FALSE);
    listRebuildsSeen_ = view.rebuilds;
}

void Win32MainWindow::SyncResult() {
    const console::ResultWindow& result = model_.Result();
    ShowWindow(passLabel_, result.PassShown() ? SW_SHOWNA : SW_HIDE);
    ShowWindow(failLabel_, result.FailShown() ? SW_SHOWNA : SW_HIDE);
    if (result.Visible() && !resultShown_) {
        resultShown_ = true;
        RECT main;
        GetWindowRect(hwnd_, &main);
        RECT own;
        GetWindowRect(result_, &own);
        const int x = (main.left + main.right - (own.right - own.left)) / 2;
        const int y = (main.top + main.bottom - (own.bottom - own.top)) / 2;
        SetWindowPos(result_, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(result_);  // to the front
    } else if (!result.Visible() && resultShown_) {
        resultShown_ = false;
        ShowWindow(result_, SW_HIDE);
    }
}

void Win32MainWindow::SyncDeviceInformation() {
    const console::DeviceInformationWindow& info = model_.DeviceInfo();
    if (!info.Visible()) {
        if (IsWindowVisible(deviceInfo_)) ShowWindow(deviceInfo_, SW_HIDE);
        return;
    }
    if (info.Opens() != deviceOpensSeen_) {
        deviceOpensSeen_ = info.Opens();
        const auto texts = TextsOf(info.Fields());
        for (std::size_t i = 0; i < texts.size(); ++i) SetWindowTextA(deviceFields_[i], texts[i]->c_str());
        EnableWindow(deviceFields_[kHddRevisionField], info.Fields().hddFirmwareRevEnabled ? TRUE : FALSE);
    }
    if (!IsWindowVisible(deviceInfo_)) ShowWindow(deviceInfo_, SW_SHOWNORMAL);
    if (info.Raises() != deviceRaisesSeen_) {
        deviceRaisesSeen_ = info.Raises();
        SetWindowPos(deviceInfo_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        SetForegroundWindow(deviceInfo_);
    }
}

}  // namespace kmp::console::win32
