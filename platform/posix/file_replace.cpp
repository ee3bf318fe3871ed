#include "platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace kmp::platform {
namespace {

constexpr int kNameAttempts = 16;
constexpr std::size_t kReadChunk = 4096;

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { Reset(); }
    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Valid() const { return fd_ >= 0; }
    // Closes and reports whether the close succeeded (a failed close can mean lost data).
    bool Reset() {
        if (fd_ < 0) return true;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool TryLock(int fd) {
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool WriteAll(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

bool Flush(int fd) {
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool ReadsBackAs(int fd, std::string_view expected) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != expected.size()) return false;
    std::string chunk(kReadChunk, '\0');
    off_t at = 0;
    while (!expected.empty()) {
        const ssize_t n = ::pread(fd, chunk.data(), std::min(chunk.size(), expected.size()), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const auto got = static_cast<std::size_t>(n);
        if (expected.substr(0, got) != std::string_view(chunk.data(), got)) return false;
        expected.remove_prefix(got);
        at += n;
    }
    return true;
}

std::string Folder(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path().string() : std::string(".");
}

// Temporaries of this file that no writer holds: a writer keeps its temporary locked from
// its creation to its rename, so an unlocked one was left by a write that was killed.
void RemoveStaleTemporaries(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + std::string(kReplaceTemporaryMark);
    DIR* dir = ::opendir(Folder(file).c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) continue;
        const std::string path = (std::filesystem::path(Folder(file)) / std::string(name)).string();
        Fd fd(OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!fd.Valid()) continue;
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (TryLock(fd.Get())) ::unlink(path.c_str());
    }
    ::closedir(dir);
}

enum class Created { Ok, FolderRefuses, Failed };

struct Temporary {
    Fd fd;
    std::string path;
};

// A new, locked, still-linked temporary file beside `file`.
Created CreateTemporary(const std::filesystem::path& file, Temporary& out) {
    std::random_device random;
    std::mt19937_64 engine((static_cast<std::uint64_t>(random()) << 32) ^ random() ^
                           static_cast<std::uint64_t>(::getpid()));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string path = file.string() + std::string(kReplaceTemporaryMark) + "-";
        for (int i = 0; i < 12; ++i) path += kLetters[engine() % (sizeof kLetters - 1)];
        Fd fd(OpenRetrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.Valid()) {
            if (errno == EEXIST) continue;
            return errno == EACCES || errno == EPERM ? Created::FolderRefuses : Created::Failed;
        }
        // Locked at once; should a clean-up have taken it in between, it is unlinked: start over.
        struct stat st {};
        if (!TryLock(fd.Get()) || ::fstat(fd.Get(), &st) != 0 || st.st_nlink == 0) {
            ::unlink(path.c_str());
            continue;
        }
        out.fd = std::move(fd);
        out.path = std::move(path);
        return Created::Ok;
    }
    return Created::Failed;
}

void FlushFolder(const std::filesystem::path& file) {
    Fd dir(OpenRetrying(Folder(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Valid()) static_cast<void>(Flush(dir.Get()));
}

enum class Replaced { Ok, TryInPlace, Failed };

Replaced ReplaceThroughTemporary(const std::filesystem::path& file, const std::optional<struct stat>& old,
                                 std::string_view content) {
    Temporary temporary;
    switch (CreateTemporary(file, temporary)) {
        case Created::Ok: break;
        case Created::FolderRefuses: return Replaced::TryInPlace;
        case Created::Failed: return Replaced::Failed;
    }
    auto discard = [&temporary](Replaced result) {
        ::unlink(temporary.path.c_str());
        return result;
    };
    if (old) {
        struct stat made {};
        if (::fstat(temporary.fd.Get(), &made) != 0) return discard(Replaced::Failed);
        // The file keeps its owner and group; where they cannot be given, write in place.
        if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) &&
            ::fchown(temporary.fd.Get(), old->st_uid, old->st_gid) != 0) {
            return discard(Replaced::TryInPlace);
        }
        if (::fchmod(temporary.fd.Get(), old->st_mode & 07777) != 0) return discard(Replaced::Failed);
    }
    if (!WriteAll(temporary.fd.Get(), content, 0) || !Flush(temporary.fd.Get())) return discard(Replaced::Failed);
    if (::rename(temporary.path.c_str(), file.c_str()) != 0) return discard(Replaced::Failed);
    // The lock ends with the close, after the rename: no clean-up ever sees it unlocked.
    if (!temporary.fd.Reset()) return Replaced::Failed;
    FlushFolder(file);
    return Replaced::Ok;
}

bool WriteInPlace(const std::filesystem::path& file, std::string_view content) {
    Fd fd(OpenRetrying(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) return false;
    // New bytes first, then the cut: the file is never empty in between.
    if (!WriteAll(fd.Get(), content, 0)) return false;
    int rc = 0;
    do {
        rc = ::ftruncate(fd.Get(), static_cast<off_t>(content.size()));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 || !Flush(fd.Get()) || !ReadsBackAs(fd.Get(), content)) return false;
    return fd.Reset();
}

}  // namespace

bool ReplaceFileContent(const std::filesystem::path& file, std::string_view content) {
    RemoveStaleTemporaries(file);
    std::optional<struct stat> old;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        old = st;
    } else if (errno != ENOENT) {
        return false;
    }
    switch (ReplaceThroughTemporary(file, old, content)) {
        case Replaced::Ok: return true;
        case Replaced::Failed: return false;
        case Replaced::TryInPlace: return old.has_value() && WriteInPlace(file, content);
    }
    return false;
}

}  // namespace kmp::platform
