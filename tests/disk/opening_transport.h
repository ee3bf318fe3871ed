#pragma once
// A transport that hands out a test's volume handle (by reference) after a number of failed
// opens, recording the paths asked for; the disk's own path opens while the device is there.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/transport.h"

namespace kmp::test {

// Hands out the test's volume handle after a number of failed opens.
class OpeningTransport final : public platform::Transport {
public:
    explicit OpeningTransport(platform::DeviceHandle& volume, int failedOpens) : volume_(volume), failed_(failedOpens) {}
    std::unique_ptr<platform::DeviceHandle> Open(const std::string& path, platform::Access) override {
        if (!devicePath.empty() && path == devicePath) {
            ++deviceOpens;
            return devicePresent ? std::make_unique<Forward>(volume_) : nullptr;
        }
        paths.push_back(path);
        if (onOpen) onOpen(path);
        if (static_cast<int>(paths.size()) <= failed_) return nullptr;
        return std::make_unique<Forward>(volume_);
    }
    std::vector<std::string> paths;  // every path but the disk's own
    std::function<void(const std::string&)> onOpen;
    // The disk's own device path, asked whether the device is still there; not in `paths`.
    std::string devicePath;
    bool devicePresent = true;
    int deviceOpens = 0;

private:
    class Forward final : public platform::DeviceHandle {
    public:
        explicit Forward(platform::DeviceHandle& to) : to_(to) {}
        platform::CommandResult Execute(const platform::CommandRequest& r) override { return to_.Execute(r); }
        std::optional<platform::DeviceNumber> QueryDeviceNumber() override { return to_.QueryDeviceNumber(); }
        std::optional<platform::DiskGeometry> DriveGeometry() override { return to_.DriveGeometry(); }
        std::optional<platform::PartitionInformation> GetPartitionInfo() override { return to_.GetPartitionInfo(); }
        platform::RequestResult SetPartitionInfo(const platform::PartitionInfoUpdate& u) override {
            return to_.SetPartitionInfo(u);
        }
        platform::RequestResult LockVolume() override { return to_.LockVolume(); }
        platform::RequestResult DismountVolume() override { return to_.DismountVolume(); }
        platform::RequestResult UnlockVolume() override { return to_.UnlockVolume(); }
        platform::IoResult WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) override {
            return to_.WriteAt(offset, data);
        }

    private:
        platform::DeviceHandle& to_;
    };
    platform::DeviceHandle& volume_;
    int failed_;
};

}  // namespace kmp::test
