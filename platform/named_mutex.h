#pragma once
// A named lock shared by every thread of this process and by every other process that uses
// the same name: a process-local mutex plus the host's cross-process part (on POSIX an
// exclusive file lock on a file named after it in the temporary folder, on Windows the kernel
// mutex of that name). A process that dies releases its part. Waits are marked as blocking on
// the installed clock, so bench time can advance while a thread waits.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kmp::platform {

class NamedMutex {
public:
    explicit NamedMutex(std::string_view name);
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    ~NamedMutex();

    // Waits without time-out. The cross-process part is looked up at each lock (the file in the
    // temporary folder of the moment; the kernel mutex under the installed system's prefix);
    // when it cannot be had only the process-local part is held.
    void lock();
    void unlock();

    [[nodiscard]] const std::string& name() const { return name_; }
    // The process-local part, which this process's threads wait for (a benchmark times it).
    [[nodiscard]] const std::mutex& ThreadLock() const { return local_; }
    // The lock file's name: the name with every character but letters, digits, '-' and '_'
    // replaced by '_', and ".lock" appended.
    [[nodiscard]] std::string LockFileName() const;

private:
    std::string name_;
    struct Held;  // the host's cross-process hold, while locked
    std::mutex local_;
    std::unique_ptr<Held> held_;
};

}  // namespace kmp::platform
