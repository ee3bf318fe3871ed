#include "platform/named_mutex.h"

#include "platform/clock.h"
#include "platform/services.h"
#include "platform/win32/windows_api.h"

namespace kmp::platform {

// The kernel mutex, owned by the thread that locked: ReleaseMutex must come from it.
struct NamedMutex::Held {
    explicit Held(HANDLE opened) : mutex(opened) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
    HANDLE mutex;
};

NamedMutex::NamedMutex(std::string_view name) : name_(name) {}
NamedMutex::~NamedMutex() = default;

void NamedMutex::lock() {
    Clock& clock = GetClock();
    // A free lock is taken without counting as blocked: time could move under a thread that runs on.
    std::unique_lock<std::mutex> local(local_, std::defer_lock);
    LockCountedAsBlocked(local, clock);
    local.release();
    const std::string kernelName = GetSystem().NamedObjectPrefix() + name_;
    HANDLE mutex = ::OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kernelName.c_str());
    if (mutex == nullptr) mutex = ::CreateMutexA(nullptr, FALSE, kernelName.c_str());
    if (mutex == nullptr) return;
    DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited == WAIT_TIMEOUT) {
        BlockingScope waiting(clock);
        waited = ::WaitForSingleObject(mutex, INFINITE);
    }
    // An owner that died without releasing leaves it abandoned: it is ours now all the same.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return;
    }
    held_ = std::make_unique<Held>(mutex);
}

void NamedMutex::unlock() {
    held_.reset();
    local_.unlock();
}

}  // namespace kmp::platform
