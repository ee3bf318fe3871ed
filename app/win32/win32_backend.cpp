#include "app/win32/win32_backend.h"

namespace kmp::app::win32 {

// Until the Windows backend is linked in: the host defaults (a transport that opens nothing),
// so the program starts with an empty port list.
platform::Services InstalledBackend() { return platform::Services{}; }

}  // namespace kmp::app::win32
