/*
 * Opens, deletes and checks files on bench volumes by turning a drive path into a host path and
 * using POSIX calls on it. Open hands the descriptor to a BenchFile together with the bench clock
 * and the volume's bridge. Each transfer then tests that the bridge is present, moves the data and
 * sleeps on the clock for the time it costs. Host errors come back as platform error codes.
 */
#include "sim/sim_volume_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/drive_paths.h"
#include "sim/bench.h"

namespace kmp::sim {
namespace {

std::uint32_t ErrorOf(int err) {
    switch (err) {
        case ENOENT: return platform::kErrorFileNotFound;
        case EEXIST: return platform::kErrorFileExists;
        case EACCES:
        case EPERM: return platform::kErrorAccessDenied;
        // Other host errors, such as ENOTDIR, become a path error.
        default: return platform::kErrorPathNotFound;
    }
}

class BenchFile final : public platform::VolumeFile {
public:
    // Takes over the descriptor and closes it on destruction, which is why copying is deleted. A
    // null bridge means no presence test and no time charged. The clock and bridge must outlive
    // the file.
    BenchFile(int fd, VirtualClock& clock, SimBridge* bridge) : fd_(fd), clock_(clock), bridge_(bridge) {}
    ~BenchFile() override { ::close(fd_); }
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    platform::IoResult Write(std::span<const std::uint8_t> data) override {
        if (bridge_ != nullptr && !bridge_->Present()) return {false, platform::kErrorNotReady, 0};
        std::uint64_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // The bytes written before the failure are still charged and reported along with the
            // write fault.
            if (n <= 0) break;
            done += static_cast<std::uint64_t>(n);
        }
        Charge(done);
        return {done == data.size(), done == data.size() ? 0 : platform::kErrorWriteFault, done};
    }

    platform::IoResult Read(std::span<std::uint8_t> data) override {
        if (bridge_ != nullptr && !bridge_->Present()) return {false, platform::kErrorNotReady, 0};
        std::uint64_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::read(fd_, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return {false, platform::kErrorReadFault, done};
            // End of file is a success with a short count, so callers must look at the count and
            // not only at the result.
            if (n == 0) break;
            done += static_cast<std::uint64_t>(n);
        }
        Charge(done);
        return {true, 0, done};
    }

private:
    void Charge(std::uint64_t bytes) {
        if (bridge_ == nullptr) return;
        const ServiceModel& model = bridge_->Config().service;
        const std::uint32_t rate = model.bytesPerMs != 0 ? model.bytesPerMs : LinkBytesPerMs(*bridge_);
        // The rate is in bytes per millisecond, so the factor 1000 gives microseconds. At high
        // speed the rate is 41943, and 1048576 bytes cost 25000 us plus the fixed part. A zero
        // rate leaves only the fixed part.
        const std::uint64_t us = model.perCommandUs + (rate != 0 ? bytes * 1000 / rate : 0);
        if (us != 0) clock_.SleepUs(us);
    }

    int fd_;
    VirtualClock& clock_;
    SimBridge* bridge_;
};

}  // namespace

// Integer division rounds down: low speed gives 131 and full speed 1048.
std::uint32_t LinkBytesPerMs(const SimBridge& bridge) {
    constexpr std::uint64_t kMiB = 1024 * 1024;
    switch (bridge.Usb().speed) {
        case UsbLinkSpeed::Low: return static_cast<std::uint32_t>(kMiB / 8 / 1000);
        case UsbLinkSpeed::Full: return static_cast<std::uint32_t>(kMiB / 1000);
        case UsbLinkSpeed::High: return static_cast<std::uint32_t>(40 * kMiB / 1000);
        case UsbLinkSpeed::Super: return static_cast<std::uint32_t>(400 * kMiB / 1000);
        case UsbLinkSpeed::SuperPlus: return static_cast<std::uint32_t>(800 * kMiB / 1000);
    }
    return 0;
}

SimVolumeFiles::SimVolumeFiles(Bench& bench) : bench_(bench) {}

platform::OpenedFile SimVolumeFiles::Open(const std::string& path, platform::FileOpenMode mode) {
    const auto host = bench_.Volumes().HostPath(path);
    const auto parsed = platform::ParseDrivePath(path);
    if (!host || !parsed) return {nullptr, platform::kErrorPathNotFound};
    const auto volume = bench_.Volumes().Volume(parsed->drive);
    // O_EXCL makes creation fail on an existing file, which comes back as kErrorFileExists. Other
    // modes open for reading only.
    const int flags = mode == platform::FileOpenMode::CreateNew ? (O_WRONLY | O_CREAT | O_EXCL) : O_RDONLY;
    const int fd = ::open(host->c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return {nullptr, ErrorOf(errno)};
    return {std::make_unique<BenchFile>(fd, bench_.Clock(), volume ? volume->bridge : nullptr), 0};
}

platform::RequestResult SimVolumeFiles::Delete(const std::string& path) {
    const auto host = bench_.Volumes().HostPath(path);
    if (!host) return platform::RequestResult::Failure(platform::kErrorPathNotFound);
    if (::unlink(host->c_str()) != 0) return platform::RequestResult::Failure(ErrorOf(errno));
    return platform::RequestResult::Success();
}

// Only regular files count, so a folder at this path gives false.
bool SimVolumeFiles::Exists(const std::string& path) {
    const auto host = bench_.Volumes().HostPath(path);
    struct stat st {};
    return host && ::stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kmp::sim
