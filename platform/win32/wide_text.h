#pragma once
// The program keeps paths and texts in the system's ANSI code page, as the files it shares with
// other tools store them; the system is called with the wide forms.
#include <string>
#include <string_view>

namespace kmp::platform::win32 {

std::wstring Widen(std::string_view ansi);
std::string Narrow(std::wstring_view wide);

}  // namespace kmp::platform::win32
