#include "platform/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kmp::platform {

struct LockedFile::Handle {
    int fd = -1;
};

LockedFile::LockedFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

std::unique_ptr<LockedFile> LockedFile::Open(const std::filesystem::path& file, LockedOpen how) {
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    if (how == LockedOpen::CreateNew) flags |= O_CREAT | O_EXCL;
    int fd = -1;
    do {
        fd = ::open(file.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<LockedFile>(new LockedFile(std::make_unique<Handle>(Handle{fd})));
}

LockedFile::~LockedFile() { Close(); }

std::optional<std::uint64_t> LockedFile::Size() const {
    struct stat st {};
    if (!handle_ || ::fstat(handle_->fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool LockedFile::Append(std::string_view bytes) {
    if (!handle_) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(handle_->fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool LockedFile::Close() {
    if (!handle_) return true;
    const int fd = handle_->fd;
    handle_.reset();
    ::flock(fd, LOCK_UN);
    return ::close(fd) == 0;
}

}  // namespace kmp::platform
