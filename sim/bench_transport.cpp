/*
 * Gives each opened path a handle that carries out requests against a simulated bridge. A command
 * passes from Execute to Run, where the fault rules and the virtual clock come before the bridge,
 * and it lands in the command log with its result. Disk and volume requests take another way: they
 * go to the disk stack with a target naming bridge, partition and handle, and this code neither
 * logs nor times them. Handles hold the clock, log, bridge and disk stack without owning them, so
 * these must outlive every handle. A handle keeps the disk stack that was set when it was opened,
 * so SetDisks has to come before Open.
 */
#include "sim/bench_transport.h"

#include <algorithm>
#include <vector>

#include "sim/sim_bridge.h"
#include "sim/sim_disks.h"

namespace kmp::sim {
namespace {

class BenchHandle final : public platform::DeviceHandle {
public:
    // The route is copied in, so a later change in the path registry does not redirect a handle
    // that is already open.
    BenchHandle(std::string path, PathRoute route, VirtualClock& clock, CommandLog& log, SimDisks* disks)
        : path_(std::move(path)), route_(route), clock_(clock), log_(log), disks_(disks) {}
    ~BenchHandle() override {
        // The disk stack knows a handle by its address, given to it in Target(), so it has to hear
        // of the end before that address can be reused.
        if (disks_ != nullptr) disks_->Release(this);
    }
    // A copy would have another address than the one the disk stack was given and would release
    // itself separately.
    BenchHandle(const BenchHandle&) = delete;
    BenchHandle& operator=(const BenchHandle&) = delete;

    platform::CommandResult Execute(const platform::CommandRequest& request) override {
        LoggedCommand entry;
        entry.path = path_;
        entry.cdb.assign(request.cdb.begin(), request.cdb.end());
        entry.direction = request.direction;
        entry.requestedLength = static_cast<std::uint32_t>(request.data.size());
        entry.timeoutSeconds = request.timeoutSeconds;
        // Taken before Run, which moves the clock forward, so the entry carries the start time of
        // the command and not its end.
        entry.atUs = clock_.NowUs();
        if (request.direction == platform::DataDirection::Out) {
            // The log keeps at most DataCapture() bytes of a data-out phase, while requestedLength
            // still tells the full size. With a capture of 16, a 512-byte write logs 16 bytes and
            // a length of 512.
            const std::size_t kept = std::min(request.data.size(), log_.DataCapture());
            entry.dataOut.assign(request.data.begin(), request.data.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        // Failures come back as results too, so commands that time out or meet an absent bridge
        // are recorded like those that succeed.
        entry.result = Run(request);
        log_.Record(entry);
        return entry.result;
    }

    // Answered from the bridge itself, so it works without a disk stack; an unplugged bridge has
    // no number to give.
    std::optional<platform::DeviceNumber> QueryDeviceNumber() override {
        SimBridge& bridge = *route_.bridge;
        if (!bridge.Present()) return std::nullopt;
        return platform::DeviceNumber{bridge.IsCdrom() ? kDeviceTypeCdrom : kDeviceTypeDisk, bridge.DiskNumber(),
                                      route_.partitionNumber};
    }

    // This and the requests below share one pattern: the disk stack answers for the bridge and
    // partition of this handle, and without a disk stack the request is unsupported or has no
    // value.
    std::optional<platform::DiskGeometry> DriveGeometry() override {
        return disks_ ? disks_->Geometry(Target()) : std::nullopt;
    }
    std::optional<platform::PartitionInformation> GetPartitionInfo() override {
        return disks_ ? disks_->PartitionInfo(Target()) : std::nullopt;
    }
    platform::RequestResult SetPartitionInfo(const platform::PartitionInfoUpdate& update) override {
        return disks_ ? disks_->SetPartitionInfo(Target(), update) : Unsupported();
    }
    platform::RequestResult CreateDisk(const platform::CreateDiskRequest& request) override {
        return disks_ ? disks_->CreateDisk(Target(), request) : Unsupported();
    }
    std::optional<platform::DriveLayout> GetDriveLayout(platform::LayoutForm form, std::uint32_t maxEntries) override {
        return disks_ ? disks_->GetLayout(Target(), form, maxEntries) : std::nullopt;
    }
    platform::RequestResult SetDriveLayout(platform::LayoutForm form, const platform::DriveLayout& layout) override {
        return disks_ ? disks_->SetLayout(Target(), form, layout) : Unsupported();
    }
    platform::RequestResult UpdateProperties() override {
        return disks_ ? disks_->UpdateProperties(Target()) : Unsupported();
    }
    platform::RequestResult LockVolume() override { return disks_ ? disks_->Lock(Target()) : Unsupported(); }
    platform::RequestResult DismountVolume() override { return disks_ ? disks_->Dismount(Target()) : Unsupported(); }
    platform::RequestResult UnlockVolume() override { return disks_ ? disks_->Unlock(Target()) : Unsupported(); }
    platform::RequestResult VerifyRange(std::uint64_t offset, std::uint64_t length) override {
        return disks_ ? disks_->Verify(Target(), offset, length) : Unsupported();
    }
    platform::IoResult ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) override {
        // Zero bytes moved goes with the error, so a caller that adds up transfers is not misled.
        if (!disks_) return {false, platform::kErrorInvalidFunction, 0};
        return disks_->ReadAt(Target(), offset, data);
    }
    platform::IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        if (!disks_) return {false, platform::kErrorInvalidFunction, 0};
        return disks_->WriteAt(Target(), offset, data);
    }

private:
    DiskTarget Target() const { return DiskTarget{route_.bridge, route_.partitionNumber, this}; }

    // Fixed cost plus transfer time, in microseconds. With perCommandUs 100 and bytesPerMs 32768,
    // 65536 bytes take 100 + 65536 * 1000 / 32768 = 2100. Multiplying first keeps the part below a
    // millisecond, and a rate of 0 means that the transfer adds no time.
    std::uint64_t ServiceUs(const SimBridge& bridge, std::size_t bytes) const {
        const ServiceModel& model = bridge.Config().service;
        std::uint64_t us = model.perCommandUs;
        if (model.bytesPerMs != 0) us += std::uint64_t{bytes} * 1000 / model.bytesPerMs;
        return us;
    }

    platform::CommandResult Run(const platform::CommandRequest& request) {
        SimBridge& bridge = *route_.bridge;
        if (!bridge.Present()) return {false, kErrorDeviceNotConnected, 0, 0};
        if (request.cdb.size() < 6 || request.cdb.size() > 16) return {false, kErrorInvalidParameter, 0, 0};

        // Decided after the presence and length checks, so a command refused by those does not
        // reach the fault rules.
        const FaultDecision fault = bridge.Faults().Decide(request.cdb);
        // Time is charged for the size of the caller's buffer, even if the bridge then moves fewer
        // bytes.
        const std::uint64_t serviceUs =
            ServiceUs(bridge, request.data.size()) + std::uint64_t{fault.extraServiceMs} * 1000;
        const std::uint64_t timeoutUs = std::uint64_t{request.timeoutSeconds} * 1'000'000;
        // A timeout of 0 means no limit. With 2 seconds the limit is 2,000,000 us: a command
        // needing exactly that still runs, one needing more waits out the limit and fails without
        // reaching the bridge.
        if (request.timeoutSeconds != 0 && serviceUs > timeoutUs) {
            clock_.SleepUs(timeoutUs);
            return {false, kErrorSemTimeout, 0, 0};
        }
        if (serviceUs != 0) clock_.SleepUs(serviceUs);

        // Both of these faults come after the service time has passed and before the bridge runs,
        // so its state stays unchanged. The first fails the request itself; the second is a
        // completed request with a bad SCSI status.
        if (fault.failure == FaultKind::RequestFails) return {false, fault.lastError, 0, 0};
        if (fault.failure == FaultKind::CheckCondition) return {true, 0, kStatusCheckCondition, 0};

        std::span<std::uint8_t> data = request.data;
        // The bridge works on a copy of data-out bytes, so a data-in opcode sent with a
        // data-out phase can never write into the caller's buffer.
        std::vector<std::uint8_t> outCopy;
        if (request.direction == platform::DataDirection::Out) {
            outCopy.assign(data.begin(), data.end());
            data = outCopy;
        }
        // The bridge sees the shortened buffer as the whole one. A limit of 1000 on a read of
        // 512-byte sectors therefore leaves room for one sector, 512 bytes.
        if (fault.bytesLimit) data = data.first(std::min<std::size_t>(*fault.bytesLimit, data.size()));
        const SimAnswer answer = bridge.Execute(request.cdb, request.direction, data);
        // The command takes effect first and then the bridge goes away, so the caller gets an
        // error although the bytes counted here were moved.
        if (fault.failure == FaultKind::Unplug) {
            bridge.Unplug();
            return {false, kErrorDeviceNotConnected, 0, answer.transferred};
        }
        return {true, 0, answer.scsiStatus, answer.transferred};
    }

    std::string path_;
    PathRoute route_;
    VirtualClock& clock_;
    CommandLog& log_;
    SimDisks* disks_;
};

}  // namespace

BenchTransport::BenchTransport(VirtualClock& clock, PathRegistry& paths, CommandLog& log)
    : clock_(clock), paths_(paths), log_(log) {}

std::unique_ptr<platform::DeviceHandle> BenchTransport::Open(const std::string& path,
                                                             platform::Access /*access*/) {
    // Null stands for an unknown path, an absent bridge and a forced failure alike. The checks run
    // in that order, so the bridge is touched only once a route exists. The requested access plays
    // no part in the outcome.
    const auto route = paths_.Find(path);
    if (!route || !route->bridge->Present() || route->bridge->Faults().OpenFails()) return nullptr;
    return std::make_unique<BenchHandle>(path, *route, clock_, log_, disks_);
}

}  // namespace kmp::sim
