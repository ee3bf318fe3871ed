/*
 * Serves file access on bench volumes from host files, adding the faults and the time cost of the
 * bridge behind each volume. Open turns a bench path into a host file and wraps it with that
 * bridge; from then on each transfer checks that the bridge is present, asks for a fault, moves
 * the bytes and sleeps on the bench clock. Faults live in SimVolumeFiles, keyed by bridge and
 * direction, and are looked up per transfer, so a change reaches files that are already open. Open
 * files refer back to that object and to the clock, so both must outlive them.
 */
#include "sim/sim_volume_files.h"

#include <algorithm>
#include <vector>

#include "platform/drive_paths.h"
#include "sim/bench.h"
#include "sim/bench_transport.h"

namespace kmp::sim {
namespace {

// With a null bridge, as on a network drive, the file has no presence check, no faults and no time
// cost.
class BenchFile final : public platform::VolumeFile {
public:
    BenchFile(std::unique_ptr<platform::VolumeFile> file, VirtualClock& clock, SimBridge* bridge,
              SimVolumeFiles& files)
        : file_(std::move(file)), clock_(clock), bridge_(bridge), files_(files) {}
    ~BenchFile() override = default;
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    platform::IoResult Write(std::span<const std::uint8_t> data) override {
        // Checked before the fault lookup, so a transfer to an absent disk does not count as
        // meeting a fault.
        if (bridge_ != nullptr && !bridge_->Present()) return {false, platform::kErrorNotReady, 0};
        const auto fault = Meet(FileTransfer::Write);
        if (fault && fault->kind == TransferFaultKind::Fails) return {false, platform::kErrorWriteFault, 0};
        if (fault && fault->kind == TransferFaultKind::Slow) return TimedOut(*fault);
        // Declared outside the branch because data may point into it until the host write below is
        // done. The caller's bytes are read-only, so the change is made on this copy.
        std::vector<std::uint8_t> changed;
        if (fault && fault->kind == TransferFaultKind::WrongBytes) {
            changed.assign(data.begin(), data.end());
            ChangeBytes(changed);
            data = changed;
        }
        // Success is judged against this cut size, not the caller's: a Short fault of 512 bytes on
        // a 4096-byte write returns ok with 512 transferred. If the host file takes fewer than the
        // cut size, the result is a write fault with the count it did take.
        const std::uint64_t wanted = Allowed(fault, data.size());
        const std::uint64_t done = file_->Write(data.first(static_cast<std::size_t>(wanted))).transferred;
        Charge(done);
        // A short transfer reports success with the bytes it moved, as the system does.
        return {done == wanted, done == wanted ? 0 : platform::kErrorWriteFault, done};
    }

    platform::IoResult Read(std::span<std::uint8_t> data) override {
        if (bridge_ != nullptr && !bridge_->Present()) return {false, platform::kErrorNotReady, 0};
        const auto fault = Meet(FileTransfer::Read);
        if (fault && fault->kind == TransferFaultKind::Fails) return {false, platform::kErrorReadFault, 0};
        if (fault && fault->kind == TransferFaultKind::Slow) return TimedOut(*fault);
        const std::uint64_t wanted = Allowed(fault, data.size());
        const platform::IoResult read = file_->Read(data.first(static_cast<std::size_t>(wanted)));
        // A failed host read returns before any time is charged, unlike Write, which charges the
        // bytes moved before it judges them.
        if (!read.ok) return {false, platform::kErrorReadFault, read.transferred};
        const std::uint64_t done = read.transferred;
        // Alters just the bytes read into the caller's buffer; the host file stays intact, so a
        // later read without the fault sees the true data.
        if (fault && fault->kind == TransferFaultKind::WrongBytes) ChangeBytes(data.first(done));
        Charge(done);
        return {true, 0, done};
    }

private:
    std::optional<TransferFault> Meet(FileTransfer transfer) {
        return bridge_ != nullptr ? files_.MeetTransferFault(*bridge_, transfer) : std::nullopt;
    }
    static std::uint64_t Allowed(const std::optional<TransferFault>& fault, std::size_t size) {
        if (!fault || fault->kind != TransferFaultKind::Short) return size;
        return std::min<std::uint64_t>(size, fault->bytes);
    }
    // No bytes reach or leave the host file. The fault's service time is the whole cost, as Charge
    // is not called: 3000 ms sleeps 3,000,000 us.
    platform::IoResult TimedOut(const TransferFault& fault) {
        clock_.SleepUs(std::uint64_t{fault.serviceMs} * 1000);
        return {false, kErrorSemTimeout, 0};
    }
    // A transfer of 0 bytes still pays the fixed part. At high speed with no rate set, 65536 bytes
    // cost 65,536,000 / 41943 = 1562 us on top of it. A rate of 0 means the data costs nothing,
    // which also avoids a division by zero.
    void Charge(std::uint64_t bytes) {
        if (bridge_ == nullptr) return;
        const ServiceModel& model = bridge_->Config().service;
        const std::uint32_t rate = model.bytesPerMs != 0 ? model.bytesPerMs : LinkBytesPerMs(*bridge_);
        const std::uint64_t us = model.perCommandUs + (rate != 0 ? bytes * 1000 / rate : 0);
        if (us != 0) clock_.SleepUs(us);
    }

    std::unique_ptr<platform::VolumeFile> file_;
    VirtualClock& clock_;
    SimBridge* bridge_;
    SimVolumeFiles& files_;
};

}  // namespace

// Division drops the fraction, so full speed is 1048 and low speed 131 bytes per ms. A speed
// outside the cases gives 0.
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

// A path with no host folder or no drive letter fails with path not found; a failure to open the
// host file is passed on with its own error. The bridge is fixed at opening and not looked up
// again.
platform::OpenedFile SimVolumeFiles::Open(const std::string& path, platform::FileOpenMode mode) {
    const auto host = bench_.Volumes().HostPath(path);
    const auto parsed = platform::ParseDrivePath(path);
    if (!host || !parsed) return {nullptr, platform::kErrorPathNotFound};
    const auto volume = bench_.Volumes().Volume(parsed->drive);
    platform::OpenedFile opened = platform::OpenHostFile(*host, mode, false);
    if (!opened.file) return opened;
    return {std::make_unique<BenchFile>(std::move(opened.file), bench_.Clock(), volume ? volume->bridge : nullptr, *this),
            0};
}

// Works on the host file directly, like Exists: neither meets a fault nor costs bench time.
platform::RequestResult SimVolumeFiles::Delete(const std::string& path) {
    const auto host = bench_.Volumes().HostPath(path);
    if (!host) return platform::RequestResult::Failure(platform::kErrorPathNotFound);
    return platform::DeleteHostFile(*host);
}

bool SimVolumeFiles::Exists(const std::string& path) {
    const auto host = bench_.Volumes().HostPath(path);
    return host && platform::IsHostFile(*host);
}

// The key is the bridge's address, so one fault covers all volumes of that bridge, with reads and
// writes set apart. Setting again replaces the entry.
void SimVolumeFiles::SetFault(const SimBridge& bridge, FileTransfer transfer, std::optional<TransferFault> fault) {
    std::lock_guard lock(mutex_);
    faults_[{&bridge, transfer}] = fault;
}

std::optional<TransferFault> SimVolumeFiles::MeetTransferFault(const SimBridge& bridge, FileTransfer transfer) {
    // Held over MeetFault as well as the lookup, since files on several threads can share an entry
    // and its count. It is released before the caller sleeps, so a slow transfer does not hold up
    // others.
    std::lock_guard lock(mutex_);
    const auto it = faults_.find({&bridge, transfer});
    return it == faults_.end() ? std::nullopt : MeetFault(it->second);
}

}  // namespace kmp::sim
