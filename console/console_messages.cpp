/*
 * Fills a message request in one of two styles and passes it to the current dialog service, so
 * callers need not know how a box is shown.
 */
#include "console/console_messages.h"

#include <string>

#include "platform/services.h"

namespace kmp::console {

void ShowPlainMessage(std::string_view text) {
    // The icon is left at the request's default, unlike in the system box below.
    platform::MessageRequest request;
    request.style = platform::MessageStyle::Plain;
    request.caption = std::string(kApplicationTitle);
    request.text = std::string(text);
    platform::GetDialogs().ShowMessage(request);
}

void ShowSystemMessage(std::string_view caption, std::string_view text, platform::MessageIcon icon) {
    platform::MessageRequest request;
    request.style = platform::MessageStyle::System;
    request.caption = std::string(caption);
    request.text = std::string(text);
    request.icon = icon;
    platform::GetDialogs().ShowMessage(request);
}

}  // namespace kmp::console
