#pragma once
// A child process that takes an exclusive file lock, reports it on a pipe, and keeps it until
// released (or, with dieHolding, ends at once without unlocking).
#include <sys/types.h>

#include <filesystem>

namespace kmp::test {

class LockHolderProcess {
public:
    LockHolderProcess(const std::filesystem::path& file, bool dieHolding);
    ~LockHolderProcess();
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    // True when the child reported that it holds the lock.
    bool Holding() const { return holding_; }
    void Release();

private:
    int toParent_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holding_ = false;
    bool released_ = false;
};

}  // namespace kmp::test
