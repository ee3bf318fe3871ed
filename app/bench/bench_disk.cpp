// Disk benchmarks on host files, in wall time and CPU time (not bench time):
//   fat32 FOLDER: the program's FAT32 writer beside mkfs.fat on the same region of a fresh 2 TiB
//                 sparse image (from sector 63, 64 sectors per cluster, 32 reserved sectors, two
//                 FATs; both synced at the end, no hole punching); median of 5 wall times, their
//                 ratio, and the peak memory of a process that only formats.
//   rw FOLDER:    the read/write test's data path on a 2016 MiB file beside dd bs=32M with
//                 oflag=direct then iflag=direct on the same file system; user plus system time
//                 per GiB moved, median of 5.
// The child modes (--format-only IMAGE, --rw-only FOLDER) are what the parent measures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disk/fat32_writer.h"
#include "disk/rw_test.h"
#include "platform/services.h"
#include "platform/volumes.h"

extern char** environ;

namespace {

using namespace kmp;

// 2 TiB is 2^41 bytes, or 2^32 sectors of 512 bytes, so the last sector is 0xFFFFFFFF, the highest
// address that the four LBA bytes of a 10-byte command can carry.
constexpr std::uint64_t kImageBytes = 2ull << 40;  // 2 TiB
constexpr std::uint32_t kSector = 512;
// 63 x 512 = 32,256 bytes. It has to agree with the hidden sectors reported below and with the
// --offset given to mkfs.fat, or the two formatters would no longer write the same region.
constexpr std::uint64_t kPartitionOffset = 63ull * kSector;
constexpr int kRuns = 5;

// Loops because pwrite may take fewer bytes than asked. A return of zero or less ends it as a
// failure, with the bytes already written left in place. The offset is explicit, so the
// descriptor's own file position plays no part.
bool PWriteAll(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// End of file makes pread return 0, which counts as a failure here, so a read that runs past the
// end of the image fails instead of passing off a partly filled buffer as complete.
bool PReadAll(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The image as the volume "\\.\E:" from sector 63 to its end, on a disk whose READ(10) and
// WRITE(10) address the whole image.
class ImageVolume final : public platform::DeviceHandle {
public:
    // Borrows the descriptor: FormatOnly opens it, and closes it after the last use of this
    // object.
    ImageVolume(int fd, std::uint64_t imageBytes) : fd_(fd), imageBytes_(imageBytes) {}

    platform::CommandResult Execute(const platform::CommandRequest& request) override {
        platform::CommandResult result;
        // The opcodes below index the CDB up to byte 8, so a shorter one goes back with the
        // default result before anything is read from it.
        if (request.cdb.size() < 10) return result;
        result.requestOk = true;
        const auto& cdb = request.cdb;
        // READ CAPACITY(10) answers big-endian with the last sector address, then the sector size.
        // For the 2 TiB image the address is 2^32 - 1, which just fits; the clamp only matters for
        // a larger image. The size bytes 0, 0, 2, 0 make 512.
        if (cdb[0] == 0x25 && request.data.size() >= 8) {
            const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(imageBytes_ / kSector - 1, 0xFFFFFFFFu));
            const std::uint8_t answer[8] = {std::uint8_t(last >> 24), std::uint8_t(last >> 16), std::uint8_t(last >> 8),
                                            std::uint8_t(last), 0, 0, kSector >> 8, 0};
            std::memcpy(request.data.data(), answer, 8);
            result.transferred = 8;
            return result;
        }
        if (cdb[0] == 0x28 || cdb[0] == 0x2A) {
            // The LBA counts from the start of the image, not of the partition, so
            // kPartitionOffset is not added as it is in WriteAt. LBA 63 here and offset 0 there
            // are the same byte, 32,256.
            const std::uint64_t lba = (std::uint64_t{cdb[2]} << 24) | (std::uint64_t{cdb[3]} << 16) |
                                      (std::uint64_t{cdb[4]} << 8) | cdb[5];
            // Bytes 7 and 8 hold the length in sectors: 0x00 0x80 is 128 sectors, or 65,536 bytes.
            // If that differs from the caller's buffer size, no data moves and the command fails.
            const std::size_t bytes = ((std::size_t{cdb[7]} << 8) | cdb[8]) * kSector;
            const bool ok = bytes == request.data.size() &&
                            (cdb[0] == 0x2A ? PWriteAll(fd_, request.data.data(), bytes, lba * kSector)
                                            : PReadAll(fd_, request.data.data(), bytes, lba * kSector));
            // Status 2 is CHECK CONDITION. requestOk stays true, because the command was delivered
            // and it was the device that refused it.
            result.scsiStatus = ok ? 0 : 2;
            result.transferred = ok ? static_cast<std::uint32_t>(bytes) : 0;
            return result;
        }
        // Other opcodes end here, and so does a READ CAPACITY whose buffer is under 8 bytes.
        result.scsiStatus = 2;
        return result;
    }
    std::optional<platform::DeviceNumber> QueryDeviceNumber() override { return platform::DeviceNumber{7, 1, 1}; }
    // A cylinder is 255 x 63 x 512 = 8,225,280 bytes, and the division rounds down: 2 TiB gives
    // 267,349 cylinders and leaves out a partial one at the end.
    std::optional<platform::DiskGeometry> DriveGeometry() override {
        return platform::DiskGeometry{static_cast<std::int64_t>(imageBytes_ / (255ull * 63 * kSector)), 12, 255, 63,
                                      kSector};
    }
    // Describes one partition from sector 63 to the end of the image. The starting offset in bytes
    // and the hidden sectors state the same position and have to change together.
    std::optional<platform::PartitionInformation> GetPartitionInfo() override {
        platform::PartitionInformation p;
        p.style = platform::PartitionStyle::Mbr;
        p.startingOffset = static_cast<std::int64_t>(kPartitionOffset);
        p.partitionLength = static_cast<std::int64_t>(imageBytes_ - kPartitionOffset);
        p.partitionNumber = 1;
        p.mbr.partitionType = 0x07;
        p.mbr.hiddenSectors = 63;
        return p;
    }
    platform::RequestResult SetPartitionInfo(const platform::PartitionInfoUpdate&) override {
        return platform::RequestResult::Success();  // the image carries no partition table
    }
    // These three succeed without doing anything, since the volume is a plain file reached through
    // fd_.
    platform::RequestResult LockVolume() override { return platform::RequestResult::Success(); }
    platform::RequestResult DismountVolume() override { return platform::RequestResult::Success(); }
    platform::RequestResult UnlockVolume() override { return platform::RequestResult::Success(); }
    // Offsets are relative to the partition, so the partition start is added. A failure reports
    // zero bytes even if part of the data reached the file.
    platform::IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (!PWriteAll(fd_, data.data(), data.size(), kPartitionOffset + offset)) {
            return {false, platform::kErrorWriteFault, 0};
        }
        return {true, 0, data.size()};
    }

private:
    int fd_;
    std::uint64_t imageBytes_;
};

// Drive E: is a host folder; nothing else answers.
class FolderVolumes final : public platform::Volumes {
public:
    explicit FolderVolumes(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Bit 0 stands for A:, so bit 4 is E:, the one letter that HostPath accepts.
    platform::DriveMask LogicalDrives() override { return 1u << 4; }
    platform::DriveType GetDriveType(const std::string&) override { return platform::DriveType::Removable; }
    std::string WindowsDirectory() override { return {}; }
    std::optional<platform::DiskGeometry> Geometry(const std::string&) override { return std::nullopt; }
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string&) override { return std::nullopt; }
    platform::VolumeInformation QueryVolumeInformation(const std::string&) override { return {}; }
    // Accepts only a name directly in the root of E:. "E:\a.bin" becomes a.bin in the folder,
    // while "E:\" alone, "E:\dir\a.bin" and a lower-case "e:" give no path.
    std::optional<std::filesystem::path> HostPath(const std::string& path) override {
        if (path.size() < 4 || path.compare(0, 3, "E:\\") != 0 || path.find('\\', 3) != std::string::npos) {
            return std::nullopt;
        }
        return folder_ / path.substr(3);
    }

private:
    std::filesystem::path folder_;
};

// Body of the --format-only child. It runs in a process of its own so that the peak memory the
// parent reads belongs to the formatter alone. Exit code 2 means the image could not be opened, 1
// that the format or the sync failed.
int FormatOnly(const char* image) {
    const int fd = ::open(image, O_RDWR);
    if (fd < 0) return 2;
    struct stat st {};
    ::fstat(fd, &st);
    ImageVolume volume(fd, static_cast<std::uint64_t>(st.st_size));
    const int ok = FormatFat32Volume(volume, 'E', MakeFat32Options(0, "BENCH"), 1);
    // The sync falls inside the child's wall time, to match the separate sync that is timed
    // together with mkfs.fat.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return ok == 1 && synced ? 0 : 1;
}

// Body of the --rw-only child. Only the volumes service is set. The scope is declared last so that
// it ends first, while the objects it refers to still exist. The two speeds are not used; the
// parent looks at the exit code and the CPU time.
int RwOnly(const char* folder) {
    FolderVolumes volumes(folder);
    platform::Services services;
    services.volumes = &volumes;
    platform::ScopedServices scoped(services);
    float read = 0;
    float write = 0;
    return RWTest('E', read, write, kRWTestMaxMiB) == 1 ? 0 : 1;
}

struct ChildRun {
    // Stays -1 if the program could not be started, and is set to -1 again if a signal ended it,
    // so a test for 0 covers both.
    int status = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system
    long maxRssKiB = 0;
};

// Runs a program with its standard output discarded and measures it.
ChildRun Run(const std::vector<std::string>& argv) {
    // The pointers refer to the caller's strings, which outlive the spawn. The list must end with
    // a null pointer.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno. It looks up a bare name such
    // as dd in PATH, while a name with a slash, such as this program's own path, is used as given.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // wait4 gives the usage of this one child. RUSAGE_CHILDREN would add up the CPU time of all
    // children waited for so far and keep the largest peak among them, so runs would leak into
    // each other.
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // Includes starting the process and waiting for its end, not just its work.
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in KiB, which the field name relies on.
    run.maxRssKiB = usage.ru_maxrss;
    return run;
}

// Sorts its own copy, so the caller's run order is kept. Five values give index 2, the middle one;
// an even number would give the upper of the two middle values. The list must not be empty.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Removes the old file first so that no blocks from an earlier run remain. ftruncate then sets the
// length without writing data, which leaves a sparse file that reads as zeros.
bool FreshImage(const std::string& path) {
    std::filesystem::remove(path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, static_cast<off_t>(kImageBytes)) == 0;
    ::close(fd);
    return sized;
}

// Alternates the two formatters within each run, each on a new image, so that a slow spell of the
// host affects both sides. The first failure ends the benchmark.
int BenchFat32(const std::string& self, const std::filesystem::path& folder) {
    const std::string image = (folder / "fat32.img").string();
    std::vector<double> ours;
    std::vector<double> reference;
    long peakKiB = 0;
    for (int i = 0; i < kRuns; ++i) {
        if (!FreshImage(image)) return 1;
        const ChildRun writer = Run({self, "--format-only", image});
        if (writer.status != 0) {
            std::fprintf(stderr, "our FAT32 writer failed\n");
            return 1;
        }
        ours.push_back(writer.wallSeconds);
        // Keeps the highest peak of all runs, not the median, since the target is an upper limit.
        peakKiB = std::max(peakKiB, writer.maxRssKiB);

        if (!FreshImage(image)) return 1;
        // One timer spans both processes: mkfs.fat leaves its data in the page cache, and sync on
        // the image then forces it out, as the fsync does in our child.
        const auto start = std::chrono::steady_clock::now();
        const ChildRun mkfs = Run({"mkfs.fat", "-F", "32", "--offset=63", "-s", "64", "-R", "32", "-f", "2", "-n",
                                   "BENCH", image});
        const ChildRun sync = Run({"sync", image});
        if (mkfs.status != 0 || sync.status != 0) {
            std::fprintf(stderr, "mkfs.fat failed\n");
            return 1;
        }
        reference.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::printf("  run %d: ours %.3f s, mkfs.fat %.3f s\n", i + 1, ours.back(), reference.back());
    }
    std::filesystem::remove(image);
    const double a = Median(ours);
    const double b = Median(reference);
    std::printf("FAT32 on 2 TiB (wall time, median of %d): ours %.3f s, mkfs.fat %.3f s, ratio %.3f (target <= 1.1)\n",
                kRuns, a, b, a / b);
    std::printf("FAT32 writer peak memory (ru_maxrss of the format-only process): %.1f MiB (target < 64 MiB)\n",
                static_cast<double>(peakKiB) / 1024.0);
    return 0;
}

// Compares CPU time per GiB instead of wall time, so the speed of the disk largely drops out and
// the cost of the data path remains.
int BenchRw(const std::string& self, const std::filesystem::path& folder) {
    // With 2016 MiB this is 2 x 2016 / 1024 = 3.9375 GiB, the divisor for both sides.
    constexpr double kGiBMoved = 2.0 * kRWTestMaxMiB / 1024.0;  // written once, read once
    const std::string file = (folder / "dd.bin").string();
    std::vector<double> ours;
    std::vector<double> dd;
    for (int i = 0; i < kRuns; ++i) {
        const ChildRun test = Run({self, "--rw-only", folder.string()});
        if (test.status != 0) {
            std::fprintf(stderr, "the read/write test failed\n");
            return 1;
        }
        ours.push_back(test.cpuSeconds / kGiBMoved);

        std::filesystem::remove(file);
        // 63 blocks of 32 MiB make 2016 MiB, the size of our own test; a change of kRWTestMaxMiB
        // needs a new count here. The read has no count and runs to the end of the file.
        const ChildRun out = Run({"dd", "if=/dev/zero", "of=" + file, "bs=32M", "count=63", "oflag=direct", "status=none"});
        const ChildRun in = Run({"dd", "if=" + file, "of=/dev/null", "bs=32M", "iflag=direct", "status=none"});
        // Removed before the status check, so the large file also goes away when dd failed.
        std::filesystem::remove(file);
        if (out.status != 0 || in.status != 0) {
            std::fprintf(stderr, "dd failed (a file system without direct I/O?)\n");
            return 1;
        }
        dd.push_back((out.cpuSeconds + in.cpuSeconds) / kGiBMoved);
        std::printf("  run %d: ours %.1f ms/GiB, dd %.1f ms/GiB\n", i + 1, ours.back() * 1000, dd.back() * 1000);
    }
    const double a = Median(ours) * 1000;
    const double b = Median(dd) * 1000;
    std::printf("R/W data path, 2016 MiB written and read (user+system time per GiB moved, median of %d): ours %.1f ms, "
                "dd %.1f ms, difference %+.1f ms (target within 20 ms)\n",
                kRuns, a, b, a - b);
    // The target is only printed: a result outside it still returns 0.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes also have three arguments, so they are picked out before the benchmark names
    // are looked at.
    if (argc == 3 && std::strcmp(argv[1], "--format-only") == 0) return FormatOnly(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--rw-only") == 0) return RwOnly(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s fat32|rw FOLDER\n", argv[0]);
        return 2;
    }
    // Resolved to an absolute path so that the parent can start itself again however it was
    // called.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::filesystem::create_directories(argv[2]);
    if (std::strcmp(argv[1], "fat32") == 0) return BenchFat32(self, argv[2]);
    if (std::strcmp(argv[1], "rw") == 0) return BenchRw(self, argv[2]);
    std::fprintf(stderr, "unknown benchmark %s\n", argv[1]);
    return 2;
}
