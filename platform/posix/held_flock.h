#pragma once
// An open descriptor that holds an exclusive flock: let go and closed when it goes.
#include <sys/file.h>
#include <unistd.h>

namespace kmp::platform::posix {

struct HeldFlock {
    explicit HeldFlock(int descriptor) : fd(descriptor) {}
    HeldFlock(const HeldFlock&) = delete;
    HeldFlock& operator=(const HeldFlock&) = delete;
    ~HeldFlock() {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    int fd;
};

}  // namespace kmp::platform::posix
