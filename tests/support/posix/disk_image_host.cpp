#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "disk/disk_image.h"

namespace kmp::test {
namespace {

// An open descriptor, closed on destruction.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void ExtractRange(const std::filesystem::path& source, std::uint64_t offset, std::uint64_t length,
                  const std::filesystem::path& target) {
    Descriptor in(::open(source.c_str(), O_RDONLY));
    if (in.get() < 0) throw std::runtime_error("cannot open " + source.string());
    ImageFile out = CreateSparseImage(target, length);
    std::vector<std::uint8_t> buffer(1 << 20);
    const std::uint64_t end = offset + length;
    auto at = static_cast<off_t>(offset);
    while (static_cast<std::uint64_t>(at) < end) {
        const off_t data = ::lseek(in.get(), at, SEEK_DATA);
        if (data < 0 || static_cast<std::uint64_t>(data) >= end) break;
        off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
        if (hole < 0 || static_cast<std::uint64_t>(hole) > end) hole = static_cast<off_t>(end);
        for (off_t p = data; p < hole;) {
            const auto n = static_cast<std::size_t>(std::min<off_t>(hole - p, static_cast<off_t>(buffer.size())));
            if (::pread(in.get(), buffer.data(), n, p) != static_cast<ssize_t>(n) ||
                !PWriteAll(out.get(), buffer.data(), n, static_cast<std::uint64_t>(p) - offset)) {
                throw std::runtime_error("extract failed");
            }
            p += static_cast<off_t>(n);
        }
        at = hole;
    }
}

ToolRun RunTool(const std::string& commandLine) {
    ToolRun run;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace kmp::test
