/*
 * Hands out one process-wide named mutex object, constructed by the first caller.
 */
#include "device/enumeration_lock.h"

#include "device/disk_list.h"

namespace kmp {

platform::NamedMutex& EnumerationLock() {
    static platform::NamedMutex lock(kEnumerationMutexName);
    return lock;
}

}  // namespace kmp
