#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/volume_files.h"
#include "platform/volumes.h"

namespace kmp::platform {
namespace {

std::uint32_t ErrorOf(int err) {
    switch (err) {
        case ENOENT: return kErrorFileNotFound;
        case EEXIST: return kErrorFileExists;
        case EACCES:
        case EPERM: return kErrorAccessDenied;
        case ENOTDIR: return kErrorPathNotFound;
        default: return kErrorWriteFault;
    }
}


class HostFile final : public VolumeFile {
public:
    HostFile(int fd, bool unbuffered) : fd_(fd), unbuffered_(unbuffered) {}
    ~HostFile() override {
        // Keep the page cache out of the next pass when the file could not bypass it.
        if (unbuffered_) {
            ::fdatasync(fd_);
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
        }
        ::close(fd_);
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    IoResult Write(std::span<const std::uint8_t> data) override {
        std::uint64_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {false, n < 0 ? ErrorOf(errno) : kErrorWriteFault, done};
            done += static_cast<std::uint64_t>(n);
        }
        return {true, 0, done};
    }

    IoResult Read(std::span<std::uint8_t> data) override {
        std::uint64_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {false, kErrorReadFault, done};
            if (n == 0) break;  // end of file: a short read
            done += static_cast<std::uint64_t>(n);
        }
        return {true, 0, done};
    }

private:
    int fd_;
    bool unbuffered_;
};

}  // namespace

OpenedFile OpenHostFile(const std::filesystem::path& file, FileOpenMode mode, bool unbuffered) {
    const int flags = (mode == FileOpenMode::CreateNew ? (O_WRONLY | O_CREAT | O_EXCL) : O_RDONLY) | O_CLOEXEC;
    int fd = unbuffered ? ::open(file.c_str(), flags | O_DIRECT, 0644) : -1;
    if (fd < 0 && (!unbuffered || errno == EINVAL)) fd = ::open(file.c_str(), flags, 0644);  // no direct I/O here
    if (fd < 0) return {nullptr, ErrorOf(errno)};
    return {std::make_unique<HostFile>(fd, unbuffered), 0};
}

RequestResult DeleteHostFile(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0) return RequestResult::Failure(ErrorOf(errno));
    return RequestResult::Success();
}

bool IsHostFile(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kmp::platform
