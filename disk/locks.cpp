/*
 * Holds process-wide locks, each built at its first use, and a retry count.
 */
#include "disk/locks.h"

namespace kmp {

std::mutex& RelinkLock() {
    static std::mutex lock;
    return lock;
}

std::mutex& SpeedTestLock() {
    static std::mutex lock;
    return lock;
}

std::atomic<std::int32_t> g_nHDDAccessRetry{0};

}  // namespace kmp
