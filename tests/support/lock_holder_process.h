#pragma once
// A child process that takes an exclusive file lock, reports it, and keeps it until released
// (or, with dieHolding, ends at once without unlocking). On POSIX a forked child with flock; on
// Windows the helper program holds the file as the production log does (others' writes
// denied; the file must exist; dieHolding is not offered there).
#include <filesystem>
#include <memory>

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
    struct Child;
    std::unique_ptr<Child> child_;
    bool holding_ = false;
    bool released_ = false;
};

}  // namespace kmp::test
