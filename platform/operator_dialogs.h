#pragma once
// Messages to the operator. Callable from any thread; a box raised on a worker stops only
// that worker until it is closed.
#include <optional>
#include <string>

namespace kmp::platform {

enum class MessageStyle {
    Plain,   // the class library's box: application title as caption, OK, no icon
    System,  // the system box with a caption of its own and, where asked, an icon
};

enum class MessageIcon { None, Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest {
    MessageStyle style = MessageStyle::System;
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    bool taskModal = false;  // blocks every window of the program until it is closed
};

class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;
    virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
    // The text input box; nullopt when cancelled.
    virtual std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt,
                                                const std::string& initial) = 0;
    // The same box with every typed character shown as "*" (pass phrases). A backend that
    // cannot mask answers as if cancelled, so nothing is ever shown in clear.
    virtual std::optional<std::string> MaskedInputBox(const std::string& /*caption*/, const std::string& /*prompt*/,
                                                      const std::string& /*initial*/) {
        return std::nullopt;
    }
};

}  // namespace kmp::platform
