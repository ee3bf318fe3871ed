#include "platform/thread_priority.h"

namespace kmp::platform {

// Raising a thread above the others needs privileges a line user has not: left as it is.
void RaiseCurrentThreadToTimeCritical() {}

}  // namespace kmp::platform
