#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/posix/held_flock.h"
#include "platform/services.h"

namespace kmp::platform {

struct NamedMutex::Held : posix::HeldFlock {
    using HeldFlock::HeldFlock;
};

namespace {

int OpenLockFile(const std::filesystem::path& file) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool LockExclusive(int fd) {
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace

NamedMutex::NamedMutex(std::string_view name) : name_(name) {}
NamedMutex::~NamedMutex() = default;

void NamedMutex::lock() {
    Clock& clock = GetClock();
    // A free lock is taken without counting as blocked: time could move under a thread that runs on.
    std::unique_lock<std::mutex> local(local_, std::defer_lock);
    LockCountedAsBlocked(local, clock);
    local.release();
    const std::filesystem::path file = GetSystem().TempFolder() / LockFileName();
    int fd = OpenLockFile(file);
    if (fd < 0) return;
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!locked) {
        BlockingScope waiting(clock);
        locked = LockExclusive(fd);
    }
    if (!locked) {
        ::close(fd);
        return;
    }
    held_ = std::make_unique<Held>(fd);
}

void NamedMutex::unlock() {
    held_.reset();
    local_.unlock();
}

}  // namespace kmp::platform
