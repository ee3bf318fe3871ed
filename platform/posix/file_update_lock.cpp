#include "platform/file_update_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/clock.h"
#include "platform/posix/held_flock.h"
#include "platform/services.h"

namespace kmp::platform {

struct FileUpdateLock::Held : posix::HeldFlock {
    using HeldFlock::HeldFlock;
};

namespace {

// 0 when taken, else the errno of the refusal.
int TryLock(int fd) {
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

}  // namespace

FileUpdateLock::FileUpdateLock(const std::filesystem::path& file, std::chrono::milliseconds bound) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    int fd = -1;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;

    int refusal = TryLock(fd);
    if (refusal == EWOULDBLOCK) {
        const BlockingScope waiting(GetClock());
        const auto deadline = std::chrono::steady_clock::now() + bound;
        auto pause = std::chrono::milliseconds(1);
        while (refusal == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
            refusal = TryLock(fd);
        }
    }
    if (refusal != 0) {
        ::close(fd);
        state_ = refusal == EWOULDBLOCK ? UpdateLockState::TimedOut : UpdateLockState::Unavailable;
        return;
    }
    held_ = std::make_unique<Held>(fd);
    state_ = UpdateLockState::Held;
}

FileUpdateLock::~FileUpdateLock() = default;

}  // namespace kmp::platform
