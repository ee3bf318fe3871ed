#include "platform/positional_file.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kmp::platform {

struct PositionalFile::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { ::close(fd); }
    int fd;
};

PositionalFile::PositionalFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PositionalFile::~PositionalFile() = default;

std::unique_ptr<PositionalFile> PositionalFile::Create(const std::filesystem::path& file, std::uint64_t size) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    auto handle = std::make_unique<Handle>(fd);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
    return std::unique_ptr<PositionalFile>(new PositionalFile(std::move(handle)));
}

std::unique_ptr<PositionalFile> PositionalFile::Open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::unique_ptr<PositionalFile>(new PositionalFile(std::make_unique<Handle>(fd)));
}

bool PositionalFile::ReadAt(std::span<std::uint8_t> out, std::uint64_t offset) const {
    auto at = static_cast<off_t>(offset);
    while (!out.empty()) {
        const ssize_t n = ::pread(handle_->fd, out.data(), out.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {  // past the written end of the file: zeros
            std::fill(out.begin(), out.end(), 0);
            return true;
        }
        out = out.subspan(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

bool PositionalFile::WriteAt(std::span<const std::uint8_t> in, std::uint64_t offset) {
    auto at = static_cast<off_t>(offset);
    while (!in.empty()) {
        const ssize_t n = ::pwrite(handle_->fd, in.data(), in.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        in = in.subspan(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

}  // namespace kmp::platform
