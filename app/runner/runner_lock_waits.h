#pragma once
// The lock waits of a pass on host time: per named process lock, then the other locks that
// made a worker wait.
#include <string>

#include "sim/host_time.h"

namespace kmp::runner {

// One line per lock: "lock wait <name>: <ms> ms in <n> waits, longest <ms> ms".
[[nodiscard]] std::string LockWaitLines(const sim::HostTime& time);

}  // namespace kmp::runner
