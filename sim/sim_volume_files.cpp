#include "sim/sim_volume_files.h"

#include "platform/drive_paths.h"
#include "sim/bench.h"

namespace kmp::sim {
namespace {

class BenchFile final : public platform::VolumeFile {
public:
    BenchFile(std::unique_ptr<platform::VolumeFile> file, VirtualClock& clock, SimBridge* bridge)
        : file_(std::move(file)), clock_(clock), bridge_(bridge) {}
    ~BenchFile() override = default;
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    platform::IoResult Write(std::span<const std::uint8_t> data) override {
        if (bridge_ != nullptr && !bridge_->Present()) return {false, platform::kErrorNotReady, 0};
        const std::uint64_t done = file_->Write(data).transferred;
        Charge(done);
        return {done == data.size(), done == data.size() ? 0 : platform::kErrorWriteFault, done};
    }

    platform::IoResult Read(std::span<std::uint8_t> data) override {
        if (bridge_ != nullptr && !bridge_->Present()) return {false, platform::kErrorNotReady, 0};
        const platform::IoResult read = file_->Read(data);
        if (!read.ok) return {false, platform::kErrorReadFault, read.transferred};
        Charge(read.transferred);
        return {true, 0, read.transferred};
    }

private:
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
};

}  // namespace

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
    platform::OpenedFile opened = platform::OpenHostFile(*host, mode, false);
    if (!opened.file) return opened;
    return {std::make_unique<BenchFile>(std::move(opened.file), bench_.Clock(), volume ? volume->bridge : nullptr), 0};
}

platform::RequestResult SimVolumeFiles::Delete(const std::string& path) {
    const auto host = bench_.Volumes().HostPath(path);
    if (!host) return platform::RequestResult::Failure(platform::kErrorPathNotFound);
    return platform::DeleteHostFile(*host);
}

bool SimVolumeFiles::Exists(const std::string& path) {
    const auto host = bench_.Volumes().HostPath(path);
    return host && platform::IsHostFile(*host);
}

}  // namespace kmp::sim
