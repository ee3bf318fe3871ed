#include "support/lock_holder_process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kmp::test {

struct LockHolderProcess::Child {
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
};

LockHolderProcess::LockHolderProcess(const std::filesystem::path& file, bool dieHolding)
    : child_(std::make_unique<Child>()) {
    auto& toParent_ = child_->toParent_;
    auto& toChild_ = child_->toChild_;
    auto& pid_ = child_->pid_;
    if (::pipe(toParent_) != 0 || ::pipe(toChild_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls in the child.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0666);
        char byte = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'L' : 'E';
        if (::write(toParent_[1], &byte, 1) != 1) ::_exit(2);
        if (!dieHolding && ::read(toChild_[0], &byte, 1) != 1) ::_exit(3);
        ::_exit(0);
    }
    if (pid_ < 0) return;
    char byte = 0;
    holding_ = ::read(toParent_[0], &byte, 1) == 1 && byte == 'L';
}

LockHolderProcess::~LockHolderProcess() {
    Release();
    auto& toParent_ = child_->toParent_;
    auto& toChild_ = child_->toChild_;
    auto& pid_ = child_->pid_;
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (int fd : {toParent_[0], toParent_[1], toChild_[0], toChild_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void LockHolderProcess::Release() {
    if (released_ || child_->pid_ <= 0) return;
    released_ = true;
    const char byte = 'R';
    [[maybe_unused]] const auto written = ::write(child_->toChild_[1], &byte, 1);
}

}  // namespace kmp::test
