#include "console/win32/win32_dialogs.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/win32/win32_main_window.h"
#include "platform/services.h"
#include "production/operator_messages.h"

namespace kmp::console::win32 {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

UINT ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok: return MB_OK;
        case MessageButtons::OkCancel: return MB_OKCANCEL;
        case MessageButtons::YesNo: return MB_YESNO;
        case MessageButtons::YesNoCancel: return MB_YESNOCANCEL;
        case MessageButtons::RetryCancel: return MB_RETRYCANCEL;
    }
    return MB_OK;
}

UINT IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None: return 0;
        case MessageIcon::Error: return MB_ICONERROR;
        case MessageIcon::Warning: return MB_ICONWARNING;
        case MessageIcon::Information: return MB_ICONINFORMATION;
        case MessageIcon::Question: return MB_ICONQUESTION;
    }
    return 0;
}

MessageAnswer AnswerOf(int button) {
    switch (button) {
        case IDCANCEL: return MessageAnswer::Cancel;
        case IDYES: return MessageAnswer::Yes;
        case IDNO: return MessageAnswer::No;
        case IDRETRY: return MessageAnswer::Retry;
        default: return MessageAnswer::Ok;
    }
}

// An in-memory dialog template: the header, then each item, every item on a DWORD boundary.
class DialogTemplate {
public:
    DialogTemplate(DWORD style, short width, short height, const char* font, WORD points) {
        Dword(style | DS_SETFONT);
        Dword(0);
        Word(0);  // item count, set as items are added
        for (const short v : {short{0}, short{0}, width, height}) Word(static_cast<WORD>(v));
        Word(0);  // no menu
        Word(0);  // the dialog class
        Word(0);  // no title (set at WM_INITDIALOG)
        Word(points);
        Text(font);
    }
    void Item(DWORD style, short x, short y, short w, short h, WORD id, WORD atom, const char* text) {
        while (words_.size() % 2 != 0) Word(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (const short v : {x, y, w, h}) Word(static_cast<WORD>(v));
        Word(id);
        Word(0xFFFF);
        Word(atom);
        Text(text);
        Word(0);  // no creation data
        ++words_[4];
    }
    [[nodiscard]] const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const char* text) {
        for (const char* c = text; *c != '\0'; ++c) Word(static_cast<unsigned char>(*c));
        Word(0);
    }
    std::vector<WORD> words_;
};

constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;
constexpr int kPromptId = 100;

struct InputRequest {
    const std::string* caption;
    const std::string* prompt;
    const std::string* initial;
    bool masked;
    std::string answer;
};

INT_PTR CALLBACK InputProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        const auto* request = reinterpret_cast<const InputRequest*>(lParam);
        SetWindowTextA(dialog, request->caption->c_str());
        SetDlgItemTextA(dialog, kPromptId, request->prompt->c_str());
        SetDlgItemTextA(dialog, kInputEditId, request->initial->c_str());
        if (request->masked) SendDlgItemMessageA(dialog, kInputEditId, EM_SETPASSWORDCHAR, '*', 0);
        SetForegroundWindow(dialog);
        return TRUE;  // the edit takes the focus
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        auto* request = reinterpret_cast<InputRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
        HWND edit = GetDlgItem(dialog, kInputEditId);
        if (LOWORD(wParam) == IDOK && request != nullptr) {
            std::array<char, 256> text{};
            GetWindowTextA(edit, text.data(), static_cast<int>(text.size()));
            request->answer = text.data();
            SecureZeroMemory(text.data(), text.size());
        }
        SetWindowTextA(edit, "");  // nothing of the entry stays in the box
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

platform::MessageAnswer Win32Dialogs::ShowMessage(const platform::MessageRequest& request) {
    const bool plain = request.style == platform::MessageStyle::Plain;
    const std::string caption = plain || request.caption.empty() ? std::string(kProgramTitle) : request.caption;
    const UINT flags = ButtonsOf(request.buttons) | (plain ? 0 : IconOf(request.icon)) | MB_SETFOREGROUND;
    MessageAnswer answer = MessageAnswer::Ok;
    const bool onWindow = window_ != nullptr && window_->OnWindowThread();
    if (onWindow) {
        answer = AnswerOf(MessageBoxA(window_->Handle(), request.text.c_str(), caption.c_str(), flags));
        return answer;
    }
    const platform::BlockingScope blocked(platform::GetClock());
    if (request.taskModal && window_ != nullptr) {
        // Task-modal: on the window thread, so that every window of the program waits for it.
        window_->CallOnWindowThread([&] {
            answer = AnswerOf(MessageBoxA(nullptr, request.text.c_str(), caption.c_str(), flags | MB_TASKMODAL));
        });
        return answer;
    }
    return AnswerOf(MessageBoxA(nullptr, request.text.c_str(), caption.c_str(), flags | MB_TOPMOST));
}

std::optional<std::string> Win32Dialogs::InputBox(const std::string& caption, const std::string& prompt,
                                                  const std::string& initial) {
    return AskText(caption, prompt, initial, false);
}

std::optional<std::string> Win32Dialogs::MaskedInputBox(const std::string& caption, const std::string& prompt,
                                                        const std::string& initial) {
    return AskText(caption, prompt, initial, true);
}

std::optional<std::string> Win32Dialogs::AskText(const std::string& caption, const std::string& prompt,
                                                 const std::string& initial, bool masked) {
    DialogTemplate box(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND, 200, 70,
                       "MS Shell Dlg", 8);
    box.Item(SS_LEFT | SS_NOPREFIX, 7, 7, 186, 10, kPromptId, kStaticAtom, "");
    box.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | (masked ? ES_PASSWORD : 0), 7, 22, 186, 13, kInputEditId,
             kEditAtom, "");
    box.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 89, 47, 50, 14, IDOK, kButtonAtom, "OK");
    box.Item(BS_PUSHBUTTON | WS_TABSTOP, 143, 47, 50, 14, IDCANCEL, kButtonAtom, "Cancel");
    InputRequest request{&caption, &prompt, &initial, masked, {}};
    const bool onWindow = window_ != nullptr && window_->OnWindowThread();
    HWND owner = onWindow ? window_->Handle() : nullptr;
    INT_PTR result = 0;
    if (onWindow) {
        result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), box.Get(), owner, InputProc,
                                         reinterpret_cast<LPARAM>(&request));
    } else {
        const platform::BlockingScope blocked(platform::GetClock());
        result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), box.Get(), nullptr, InputProc,
                                         reinterpret_cast<LPARAM>(&request));
    }
    if (result != 1) return std::nullopt;
    return request.answer;
}

}  // namespace kmp::console::win32
