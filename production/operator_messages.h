#pragma once
// The message boxes the production code raises: the plain one under the program's title, and
// the system one with a caption and an icon of its own.
#include <string_view>

#include "platform/operator_dialogs.h"

namespace kmp {

inline constexpr std::string_view kProgramTitle = "Kestrin Mass Production Tool";

void ShowPlainMessage(std::string_view text);
void ShowSystemMessage(std::string_view caption, std::string_view text,
                       platform::MessageIcon icon = platform::MessageIcon::None);
// The system box captioned "Error" with the error icon.
void ShowErrorMessage(std::string_view text);

}  // namespace kmp
