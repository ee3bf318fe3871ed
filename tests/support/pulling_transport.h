#pragma once
// The bench's transport with one bridge pulled out at a chosen moment of a run: just before
// the first open of its disk path from a worker (any thread but the one that made this), or
// right after the n-th table update (UpdateProperties) on its disk path.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/transport.h"
#include "sim/sim_bridge.h"

namespace kmp::test {

class PullingTransport final : public platform::Transport {
public:
    PullingTransport(platform::Transport& inner, sim::SimBridge& bridge, std::string diskPath)
        : inner_(inner), bridge_(bridge), path_(std::move(diskPath)), maker_(std::this_thread::get_id()) {}

    bool pullOnWorkerOpen = false;
    int pullAfterTableUpdates = 0;  // 0: never

    std::unique_ptr<platform::DeviceHandle> Open(const std::string& path, platform::Access access) override {
        const bool ours = path == path_;
        if (ours && pullOnWorkerOpen && std::this_thread::get_id() != maker_ && !pulled_.exchange(true)) {
            bridge_.Unplug();
        }
        auto handle = inner_.Open(path, access);
        if (!handle || !ours || pullAfterTableUpdates == 0) return handle;
        return std::make_unique<Watched>(std::move(handle), *this);
    }

private:
    class Watched final : public platform::DeviceHandle {
    public:
        Watched(std::unique_ptr<platform::DeviceHandle> to, PullingTransport& owner)
            : to_(std::move(to)), owner_(owner) {}
        platform::CommandResult Execute(const platform::CommandRequest& r) override { return to_->Execute(r); }
        std::optional<platform::DeviceNumber> QueryDeviceNumber() override { return to_->QueryDeviceNumber(); }
        std::optional<platform::DiskGeometry> DriveGeometry() override { return to_->DriveGeometry(); }
        std::optional<platform::PartitionInformation> GetPartitionInfo() override { return to_->GetPartitionInfo(); }
        platform::RequestResult SetPartitionInfo(const platform::PartitionInfoUpdate& u) override {
            return to_->SetPartitionInfo(u);
        }
        platform::RequestResult CreateDisk(const platform::CreateDiskRequest& r) override { return to_->CreateDisk(r); }
        std::optional<platform::DriveLayout> GetDriveLayout(platform::LayoutForm f, std::uint32_t n) override {
            return to_->GetDriveLayout(f, n);
        }
        platform::RequestResult SetDriveLayout(platform::LayoutForm f, const platform::DriveLayout& l) override {
            return to_->SetDriveLayout(f, l);
        }
        platform::RequestResult UpdateProperties() override {
            const platform::RequestResult result = to_->UpdateProperties();
            if (++owner_.updates_ == owner_.pullAfterTableUpdates) owner_.bridge_.Unplug();
            return result;
        }
        platform::RequestResult LockVolume() override { return to_->LockVolume(); }
        platform::RequestResult DismountVolume() override { return to_->DismountVolume(); }
        platform::RequestResult UnlockVolume() override { return to_->UnlockVolume(); }
        platform::RequestResult VerifyRange(std::uint64_t o, std::uint64_t l) override { return to_->VerifyRange(o, l); }
        platform::IoResult ReadAt(std::uint64_t o, std::span<std::uint8_t> d) override { return to_->ReadAt(o, d); }
        platform::IoResult WriteAt(std::uint64_t o, std::span<const std::uint8_t> d) override {
            return to_->WriteAt(o, d);
        }

    private:
        std::unique_ptr<platform::DeviceHandle> to_;
        PullingTransport& owner_;
    };

    platform::Transport& inner_;
    sim::SimBridge& bridge_;
    std::string path_;
    std::thread::id maker_;
    std::atomic<bool> pulled_{false};
    std::atomic<int> updates_{0};
};

}  // namespace kmp::test
