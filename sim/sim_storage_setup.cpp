/*
 * Builds a bench's storage from simulated bridges: a disk is added as a bridge, then its interface
 * path, fault rules or device tree node are changed to give it another role. Path changes go
 * through MoveInterfacePath, which keeps the registry and the bridge in step. AddDemoStorage adds
 * the system disk before handing out letters, so the letter loop already finds that disk marked
 * internal.
 */
#include "sim/sim_storage_setup.h"

#include <cctype>

#include "sim/bench.h"

namespace kmp::sim {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string MakeScsiInterfacePath(std::string_view vendor, std::string_view product, std::string_view instance) {
    return Lower(std::string(R"(\\?\scsi#disk&ven_)") + std::string(vendor) + "&prod_" + std::string(product) + "#" +
                 std::string(instance) + "#" + std::string(kDiskInterfaceClass));
}

void MoveInterfacePath(Bench& bench, SimBridge& bridge, const std::string& path) {
    // The old path is read from the bridge, so this must come before SetInterfacePath or the old
    // entry would stay registered.
    bench.Paths().Unregister(bridge.InterfacePath());
    bridge.SetInterfacePath(path);
    bench.Paths().Register(path, bridge);
}

void AttachThroughUas(Bench& bench, SimBridge& bridge) {
    const ChipModel& model = bridge.Model();
    // The bridge number keeps the paths of equal models apart. The sum is printed in decimal:
    // number 1 gives "7&174321&0&000000".
    const std::string instance = "7&" + std::to_string(0x2a8f0 + bridge.Number()) + "&0&000000";
    MoveInterfacePath(bench, bridge,
                      MakeScsiInterfacePath(model.inquiryVendor, model.inquiryProduct, instance));
}

void RefuseVendorCommands(SimBridge& bridge) {
    for (std::uint8_t opcode : {std::uint8_t{0xDF}, std::uint8_t{0xE0}, std::uint8_t{0xFF}, std::uint8_t{0xC3}}) {
        FaultRule rule;
        rule.cdbPrefix = {opcode};
        rule.kind = FaultKind::CheckCondition;
        bridge.Faults().Add(rule);
    }
}

SimBridge& AddInternalDisk(Bench& bench, const InternalDiskConfig& config) {
    BridgeConfig bridgeConfig;
    bridgeConfig.model = "nonfamily";
    // The count is read before AddBridge, so both serials carry the same number: with two bridges
    // present, "internal2" and "INT2".
    bridgeConfig.usb.serial = "internal" + std::to_string(bench.BridgeCount());
    AtaDriveConfig disk;
    disk.model = "KESTRIN INTERNAL SSD";
    disk.serial = "INT" + std::to_string(bench.BridgeCount());
    disk.sectors = config.sectors;
    bridgeConfig.master = disk;
    SimBridge& bridge = bench.AddBridge(std::move(bridgeConfig));
    MoveInterfacePath(bench, bridge, MakeScsiInterfacePath(config.vendor, config.product, config.instance));
    RefuseVendorCommands(bridge);
    const platform::DevInst controller = bench.DeviceTree().AddNode(bench.DeviceTree().RootNode(), config.controllerId);
    bench.DeviceTree().SetInternal(bridge, controller);
    return bridge;
}

SimBridge& AddSystemDisk(Bench& bench) {
    InternalDiskConfig config;
    // Product and instance differ from the defaults, so a default AddInternalDisk on this bench
    // gets another path.
    config.product = "kestrin_system_ssd";
    config.instance = "4&5e6f7a8b&0&000000";
    SimBridge& disk = AddInternalDisk(bench, config);
    disk.SetDiskNumber(0);
    SimVolume system;
    system.letter = 'C';
    system.type = platform::DriveType::Fixed;
    system.bridge = &disk;
    system.label = "SYSTEM";
    system.fileSystemName = "NTFS";
    system.freeBytes = 100ull * 1024 * 1024 * 1024;
    bench.Volumes().AddVolume(system);
    bench.Volumes().SetVolumeFolder('C', bench.WorkDir() / "drive_c");
    bench.Volumes().SetWindowsDirectory("C:\\Windows");
    return disk;
}

void AddLetterPerBridgeDisk(Bench& bench, char first) {
    char letter = first;
    // `letter` is not advanced after a volume is added; the next round finds it in use and steps
    // on. When the letters run out, the remaining bridges get no volume.
    for (std::size_t i = 0; i < bench.BridgeCount(); ++i) {
        SimBridge& bridge = bench.Bridge(i);
        if (bridge.IsCdrom() || bench.DeviceTree().IsInternal(bridge)) continue;
        while (letter <= 'Z' && bench.Volumes().Volume(letter)) ++letter;
        if (letter > 'Z') return;
        SimVolume volume;
        volume.letter = letter;
        volume.bridge = &bridge;
        volume.label = "KESTRIN";
        // Half the capacity is reported free, so a 1 GiB disk shows 512 MiB.
        if (AtaDrive* drive = bridge.Master()) volume.freeBytes = drive->CapacityBytes() / 2;
        bench.Volumes().AddVolume(volume);
    }
}

void AddDemoStorage(Bench& bench) {
    AddSystemDisk(bench);
    AddLetterPerBridgeDisk(bench, 'D');
    bench.Volumes().AddNetworkDrive('Z');
}

}  // namespace kmp::sim
