#pragma once
// Message boxes and the input box as Qt dialogs, callable from any thread: on the window
// thread directly, from a worker as a blocking call queued to the window thread while the
// worker counts as blocked for bench time, so other ports go on.
#include "platform/operator_dialogs.h"

class QWidget;

namespace kmp::console::qt {

class QtDialogs final : public platform::OperatorDialogs {
public:
    // `owner`: the main window (boxes of the window thread are modal to it); may be null.
    explicit QtDialogs(QWidget* owner) : owner_(owner) {}

    platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
    std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
    // Every typed character shows as a mask character; the text is never shown or kept.
    std::optional<std::string> MaskedInputBox(const std::string& caption, const std::string& prompt,
                                              const std::string& initial) override;

private:
    std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                       const std::string& initial, bool masked);

    QWidget* owner_;
};

}  // namespace kmp::console::qt
