#include "platform/thread_priority.h"

#include "platform/win32/windows_api.h"

namespace kmp::platform {

void RaiseCurrentThreadToTimeCritical() { ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }

}  // namespace kmp::platform
