#pragma once
// The console's two kinds of message box: the plain box (the program's title, OK, no icon)
// and the system box with its own caption.
#include <string_view>

#include "platform/operator_dialogs.h"

namespace kmp::console {

inline constexpr std::string_view kApplicationTitle = "Kestrin Mass Production Tool";

void ShowPlainMessage(std::string_view text);
void ShowSystemMessage(std::string_view caption, std::string_view text,
                       platform::MessageIcon icon = platform::MessageIcon::None);

}  // namespace kmp::console
