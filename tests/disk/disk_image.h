/*
 * Gives disk tests a scratch folder, sparse image files, whole-range reads and writes at explicit
 * offsets, and a way to run shell tools and collect their output. A test usually makes the folder
 * first, creates an image inside it, writes to the descriptor and then extracts a range into a
 * second file for a tool to inspect. Folder and descriptors are released by destructors, so a
 * throwing helper leaves neither open nor behind. Setup and copy failures throw, while the two
 * transfer loops return false and a tool run reports its failure in the result.
 */
#pragma once
// Host image files for disk tests: a temporary folder, a sparse image, a hole-aware copy of a
// byte range (the check tools have no offset option), and running a check tool.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kmp::test {

class TempFolder {
public:
    // mkdtemp overwrites the six X characters in place, so the string must be writable and path_
    // is taken only after the call.
    explicit TempFolder(const std::string& stem) {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// An open read/write file descriptor, closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The source gives up its number, otherwise both objects would close the same descriptor.
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // The descriptor held before lands in the other object and is closed when that one is
    // destroyed, not here.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_ = -1;
};

// A fresh sparse file of `bytes` bytes, open for reading and writing.
inline FileDescriptor CreateSparseImage(const std::filesystem::path& path, std::uint64_t bytes) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644));
    if (fd.get() < 0) throw std::runtime_error("cannot create " + path.string());
    // Growing the file this way writes no data, so the new range is a hole that reads as zeros.
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) throw std::runtime_error("cannot size " + path.string());
    return fd;
}

// pwrite may take only part of the request, so the loop advances data and offset together until
// nothing is left. On false, earlier pieces may already be written.
inline bool PWriteAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

inline bool PReadAll(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        // Zero means end of file, so a range that runs past it fails instead of looping forever.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

inline std::vector<std::uint8_t> ReadBytes(int fd, std::uint64_t offset, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    if (!PReadAll(fd, bytes.data(), size, offset)) throw std::runtime_error("short read");
    return bytes;
}

// Copies [offset, offset + length) of `source` into a new sparse file, only its data extents.
inline void ExtractRange(const std::filesystem::path& source, std::uint64_t offset, std::uint64_t length,
                         const std::filesystem::path& target) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY));
    if (in.get() < 0) throw std::runtime_error("cannot open " + source.string());
    FileDescriptor out = CreateSparseImage(target, length);
    std::vector<std::uint8_t> buffer(1 << 20);
    const std::uint64_t end = offset + length;
    auto at = static_cast<off_t>(offset);
    // Each pass handles one data extent. With offset 1 MiB, length 4 MiB and data only at 2 to 3
    // MiB, it copies that extent to 1 to 2 MiB of the target and leaves the rest a hole.
    while (static_cast<std::uint64_t>(at) < end) {
        const off_t data = ::lseek(in.get(), at, SEEK_DATA);
        // lseek fails with ENXIO when no data follows, which ends the copy just as data beyond the
        // range does.
        if (data < 0 || static_cast<std::uint64_t>(data) >= end) break;
        off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
        // An extent may continue past the range; without the cap the target would grow beyond its
        // length.
        if (hole < 0 || static_cast<std::uint64_t>(hole) > end) hole = static_cast<off_t>(end);
        for (off_t p = data; p < hole;) {
            const auto n = static_cast<std::size_t>(std::min<off_t>(hole - p, static_cast<off_t>(buffer.size())));
            if (!PReadAll(in.get(), buffer.data(), n, static_cast<std::uint64_t>(p)) ||
                !PWriteAll(out.get(), buffer.data(), n, static_cast<std::uint64_t>(p) - offset)) {
                throw std::runtime_error("extract failed");
            }
            p += static_cast<off_t>(n);
        }
        at = hole;
    }
}

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Runs a shell command line built by the test itself (fixed tool names, temporary paths).
inline ToolRun RunTool(const std::string& commandLine) {
    ToolRun run;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    // Output is read to its end first, so the tool cannot block on a full pipe while pclose waits
    // for it.
    const int status = ::pclose(pipe);
    // The exit code is meaningful only after a normal exit; a death by signal gives -1, as does a
    // pipe that could not be opened.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline bool ToolPresent(const std::string& name) {
    return RunTool("command -v " + name + " >/dev/null").exitCode == 0;
}

}  // namespace kmp::test
