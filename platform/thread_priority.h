#pragma once
// The production workers run at the system's time-critical priority on Windows, set by the
// worker thread on itself (a std::thread's native handle is no system handle there). Other hosts
// leave the thread as it is.
namespace kmp::platform {

void RaiseCurrentThreadToTimeCritical();

}  // namespace kmp::platform
