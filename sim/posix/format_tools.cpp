#include "sim/format_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "sim/ata_drive.h"
#include "sim/ntfs_volume_name.h"

extern char** environ;

namespace kmp::sim {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ToolPath(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return name;
}

// Copies the data extents of [from, from + length) in `in` to `out` at `to`.
bool CopyExtents(int in, std::uint64_t from, std::uint64_t length, int out, std::uint64_t to) {
    std::vector<std::uint8_t> buffer(1u << 20);
    std::uint64_t pos = from;
    const std::uint64_t end = from + length;
    while (pos < end) {
        off_t data = ::lseek(in, static_cast<off_t>(pos), SEEK_DATA);
        if (data < 0) return errno == ENXIO;  // no more data
        if (static_cast<std::uint64_t>(data) >= end) return true;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) return false;
        std::uint64_t at = static_cast<std::uint64_t>(data);
        const std::uint64_t stop = std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), end);
        while (at < stop) {
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stop - at));
            const ssize_t n = ::pread(in, buffer.data(), chunk, static_cast<off_t>(at));
            if (n <= 0) return false;
            const auto got = static_cast<std::size_t>(n);
            std::size_t written = 0;
            while (written < got) {
                const ssize_t w = ::pwrite(out, buffer.data() + written, got - written,
                                           static_cast<off_t>(at - from + to + written));
                if (w <= 0) return false;
                written += static_cast<std::size_t>(w);
            }
            at += got;
        }
        pos = stop;
    }
    return true;
}

// Zeros [offset, offset + length) of the image without allocating it.
bool ZeroRange(int fd, std::uint64_t offset, std::uint64_t length) {
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length)) == 0) {
        return true;
    }
    std::vector<std::uint8_t> zeros(1u << 20, 0);
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), length - at));
        if (::pwrite(fd, zeros.data(), chunk, static_cast<off_t>(offset + at)) != static_cast<ssize_t>(chunk)) return false;
        at += chunk;
    }
    return true;
}

std::filesystem::path ScratchName(const std::filesystem::path& folder) {
    static std::atomic<unsigned> sequence{0};
    return folder / ("partition-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++) + ".img");
}

// A scratch file of the partition's size, removed when it goes.
class Scratch {
public:
    Scratch(const std::filesystem::path& folder, std::uint64_t length) : path_(ScratchName(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        Fd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ok_ = fd && ::ftruncate(fd.get(), static_cast<off_t>(length)) == 0;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    bool ok() const { return ok_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool ok_ = false;
};

bool LayInto(AtaDrive& disk, const Scratch& scratch, std::uint64_t offset, std::uint64_t length) {
    Fd image(::open(disk.ImageFile().c_str(), O_RDWR | O_CLOEXEC));
    Fd source(::open(scratch.path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!image || !source) return false;
    return ZeroRange(image.get(), offset, length) && CopyExtents(source.get(), 0, length, image.get(), offset);
}

}  // namespace

std::optional<int> RunProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    const int code = WEXITSTATUS(status);
    return code == 127 ? std::nullopt : std::optional<int>(code);  // 127: the tool was not found
}

std::optional<int> FormatPartition(AtaDrive& disk, std::uint64_t offset, std::uint64_t length, const FormatJob& job,
                                   const std::filesystem::path& scratchFolder) {
    const std::string fs = Lower(job.fileSystem);
    const std::string sectorSize = std::to_string(disk.Config().logicalSectorSize);
    Scratch scratch(scratchFolder, length);
    if (!scratch.ok()) return std::nullopt;
    std::vector<std::string> argv;
    if (fs == "ntfs") {
        argv = {ToolPath("mkntfs"), "-Q", "-F", "-q", "-s", sectorSize, "-p", std::to_string(job.hiddenSectors),
                "-H", std::to_string(job.heads), "-S", std::to_string(job.sectorsPerTrack)};
        if (!job.label.empty()) argv.insert(argv.end(), {"-L", job.label});
        if (job.clusterBytes != 0) argv.insert(argv.end(), {"-c", std::to_string(job.clusterBytes)});
    } else if (fs == "exfat") {
        argv = {ToolPath("mkfs.exfat")};
        if (!job.label.empty()) argv.insert(argv.end(), {"-L", job.label});
        if (job.clusterBytes != 0) argv.insert(argv.end(), {"-c", std::to_string(job.clusterBytes)});
    } else if (fs == "fat32") {
        argv = {ToolPath("mkfs.fat"), "-F", "32", "-S", sectorSize, "-h", std::to_string(job.hiddenSectors)};
        if (!job.label.empty()) argv.insert(argv.end(), {"-n", job.label});
        if (job.clusterBytes != 0) {
            const std::uint32_t spc = std::max<std::uint32_t>(1, job.clusterBytes / disk.Config().logicalSectorSize);
            argv.insert(argv.end(), {"-s", std::to_string(spc)});
        }
    } else {
        return std::nullopt;
    }
    argv.push_back(scratch.path().string());
    const auto code = RunProgram(argv);
    if (!code) return std::nullopt;
    if (*code != 0) return code;
    if (!LayInto(disk, scratch, offset, length)) return std::nullopt;
    return 0;
}

bool SetNtfsLabel(AtaDrive& disk, std::uint64_t offset, std::uint64_t length, const std::string& label,
                  const std::filesystem::path& scratchFolder) {
    Scratch scratch(scratchFolder, length);
    if (!scratch.ok()) return false;
    {
        Fd image(::open(disk.ImageFile().c_str(), O_RDONLY | O_CLOEXEC));
        Fd target(::open(scratch.path().c_str(), O_RDWR | O_CLOEXEC));
        if (!image || !target || !CopyExtents(image.get(), offset, length, target.get(), 0)) return false;
    }
    // ntfslabel reads a leading "-" as a switch and ignores anything after "--", so such a label
    // is set with another first character, which is then put right in the volume's name.
    const bool leadingDash = label.size() > 1 && label.front() == '-';
    const std::string given = leadingDash ? "X" + label.substr(1) : label;
    const auto code = RunProgram({ToolPath("ntfslabel"), "--force", scratch.path().string(), given});
    if (!code || *code != 0) return false;
    if (leadingDash && !ReplaceNtfsVolumeNameUnit(scratch.path(), 0, u'X', u'-')) return false;
    return LayInto(disk, scratch, offset, length);
}

}  // namespace kmp::sim
