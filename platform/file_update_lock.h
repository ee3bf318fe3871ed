#pragma once
// Serialises the read-modify-replace of a file between threads and programs: an exclusive
// advisory lock on the file's folder (whose identity a rename never changes), held from the read
// of the old content to the rename of the new, taken with a bounded wait. Only writers that take
// it are held back; readers and other programs see no difference.
#include <chrono>
#include <filesystem>
#include <memory>

namespace kmp::platform {

enum class UpdateLockState {
    Held,         // the lock is held until the object goes
    Unavailable,  // the folder cannot be opened to carry a lock: nothing is held
    TimedOut,     // another writer kept it for the whole bound: nothing is held
};

class FileUpdateLock {
public:
    // Tries at once, then waits up to `bound` of host time (counted as blocked on the installed
    // clock, since the holder may be another program).
    FileUpdateLock(const std::filesystem::path& file, std::chrono::milliseconds bound);
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;
    ~FileUpdateLock();

    [[nodiscard]] UpdateLockState State() const { return state_; }

private:
    struct Held;  // the host's lock, present while State() is Held
    std::unique_ptr<Held> held_;
    UpdateLockState state_ = UpdateLockState::Unavailable;
};

}  // namespace kmp::platform
