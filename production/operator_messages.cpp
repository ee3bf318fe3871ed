/*
 * Builds a message request for the dialog service; the error form goes through the system form,
 * and each call reaches `ShowMessage` once.
 */
#include "production/operator_messages.h"

#include <string>

#include "platform/services.h"

namespace kmp {

void ShowPlainMessage(std::string_view text) {
    platform::MessageRequest request;
    request.style = platform::MessageStyle::Plain;
    // The texts are copied into owning strings, so the request does not depend on the caller's
    // buffers.
    request.caption = std::string(kProgramTitle);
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

void ShowErrorMessage(std::string_view text) { ShowSystemMessage("Error", text, platform::MessageIcon::Error); }

}  // namespace kmp
