#pragma once
// A bench: virtual time, the system and dialogs, the transport and the bridges on it, and a
// fresh work directory that goes away with the bench.
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/services.h"
#include "sim/bench_transport.h"
#include "sim/command_log.h"
#include "sim/path_registry.h"
#include "sim/placeholder_images.h"
#include "sim/sim_bridge.h"
#include "sim/sim_device_notices.h"
#include "sim/sim_device_tree.h"
#include "sim/sim_dialogs.h"
#include "sim/sim_disks.h"
#include "sim/sim_system.h"
#include "sim/sim_system_tools.h"
#include "sim/sim_volume_files.h"
#include "sim/sim_volumes.h"
#include "sim/usb_topology.h"
#include "sim/virtual_clock.h"

namespace kmp::sim {

inline constexpr std::string_view kDiskInterfaceClass = "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr std::string_view kCdromInterfaceClass = "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";

class Bench {
public:
    Bench();
    // A bench in the given work directory (made when missing), which stays after the bench.
    explicit Bench(std::filesystem::path workDir);
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Throws std::invalid_argument for a model name the table does not hold.
    SimBridge& AddBridge(BridgeConfig config);
    std::size_t BridgeCount() const { return bridges_.size(); }
    SimBridge& Bridge(std::size_t index) { return *bridges_.at(index); }

    VirtualClock& Clock() { return clock_; }
    SimSystem& System() { return *system_; }
    SimDialogs& Dialogs() { return dialogs_; }
    BenchTransport& Transport() { return transport_; }
    CommandLog& Log() { return log_; }
    PathRegistry& Paths() { return paths_; }
    SimDeviceTree& DeviceTree() { return deviceTree_; }
    SimVolumes& Volumes() { return volumes_; }
    SimDisks& Disks() { return disks_; }
    SimSystemTools& Tools() { return tools_; }
    SimVolumeFiles& Files() { return files_; }
    UsbTopology& Usb() { return usb_; }
    SimDeviceNotices& Notices() { return notices_; }
    const std::filesystem::path& WorkDir() const { return workDir_; }

    // The platform services of this bench, for platform::Install or ScopedServices.
    platform::Services Services();

private:
    std::filesystem::path workDir_;
    VirtualClock clock_;
    std::unique_ptr<SimSystem> system_;
    SimDialogs dialogs_;
    CommandLog log_;
    PathRegistry paths_;
    BenchTransport transport_;
    std::vector<std::unique_ptr<SimBridge>> bridges_;
    SimDeviceTree deviceTree_{*this};
    SimVolumes volumes_{*this};
    SimDisks disks_{*this};
    SimSystemTools tools_{*this};
    SimVolumeFiles files_{*this};
    SimDeviceNotices notices_;  // before usb_, which sends to it
    UsbTopology usb_{clock_, deviceTree_};
    PlaceholderResources resources_;
    bool keepWorkDir_ = false;
};

// The interface path of a bridge: a USB storage path made unique by the serial.
std::string MakeInterfacePath(const ChipModel& model, bool cdrom, std::string_view serial);

}  // namespace kmp::sim
