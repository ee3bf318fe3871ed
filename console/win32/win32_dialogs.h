#pragma once
// Message boxes and the input boxes as the system's own, callable from any thread: a box of the
// window thread is modal to the main window; a worker's box stops only that worker (it counts as
// blocked for bench time), unless it is task-modal, which runs it on the window thread so that
// every window of the program waits for it.
#include "platform/operator_dialogs.h"

namespace kmp::console::win32 {

class Win32MainWindow;

class Win32Dialogs final : public platform::OperatorDialogs {
public:
    // `window`: the main window (owner of the window thread's boxes); may be null.
    explicit Win32Dialogs(Win32MainWindow* window) : window_(window) {}

    platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
    // ES_PASSWORD: every typed character shows as "*"; the text is wiped from the box.
    std::optional<std::string> MaskedInputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& initial) override;

private:
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial, bool masked);

    Win32MainWindow* window_;
};

// The input box's window, alone (tests find it by this caption's window class "#32770").
inline constexpr int kInputEditId = 101;

}  // namespace kmp::console::win32
