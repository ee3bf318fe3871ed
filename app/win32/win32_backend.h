#pragma once
// The services the Windows program runs on when no bench is asked for.
#include "platform/services.h"

namespace kmp::app::win32 {

[[nodiscard]] platform::Services InstalledBackend();

}  // namespace kmp::app::win32
