#pragma once
// The system's device tree: present interfaces of a class with their paths, devices of a setup
// class, and per device its instance ID, parent, first child, next sibling and registry
// properties. Every answer is outside input: IDs and paths may be empty, over-long or missing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kmp::platform {

// A configuration-manager device instance. 0 names no device.
using DevInst = std::uint32_t;
inline constexpr DevInst kNoDevInst = 0;

// Interface classes (paths that commands are sent on).
enum class InterfaceClass {
    Disk,    // {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
    Cdrom,   // {53F56308-B6BF-11D0-94F2-00A0C91EFB8B}
    UsbHub,  // {F18A0E88-C30C-11D0-8815-00A0C906BED8}
};

// Setup classes (devices, without interfaces).
enum class SetupClass {
    DiskDrive,   // {4D36E967-E325-11CE-BFC1-08002BE10318}
    CdromDrive,  // {4D36E965-E325-11CE-BFC1-08002BE10318}
};

// One present interface: its path and the device it belongs to.
struct DeviceInterface {
    std::string path;
    DevInst devInst = kNoDevInst;
};

// Registry properties of a device node.
enum class DeviceProperty {
    Driver,             // the driver key name, as the USB hub reports it for a connection
    DeviceDescription,
    FriendlyName,
    HardwareId,
};

// The answer to a removal request: whether the call succeeded and whether something (an open
// handle, a program, a driver) vetoed it, with the vetoing party's name where known.
struct RemovalResult {
    bool succeeded = false;
    bool vetoed = false;
    std::string vetoName;
};

class DeviceTree {
public:
    virtual ~DeviceTree() = default;

    // Present interfaces of a class in the system's order; nullopt when the class cannot be
    // listed. The list ends early where the system failed to read an interface's detail.
    virtual std::optional<std::vector<DeviceInterface>> ListInterfaces(InterfaceClass interfaceClass) = 0;

    // Present devices of a setup class in the system's order; nullopt when it cannot be listed.
    virtual std::optional<std::vector<DevInst>> ListClassDevices(SetupClass setupClass) = 0;

    // The instance ID of a device as the system spells it; nullopt when it cannot be read.
    virtual std::optional<std::string> DeviceId(DevInst device) = 0;

    // Tree links; nullopt where there is none (or the device is unknown).
    virtual std::optional<DevInst> Root() = 0;
    virtual std::optional<DevInst> Parent(DevInst device) = 0;
    virtual std::optional<DevInst> Child(DevInst device) = 0;
    virtual std::optional<DevInst> Sibling(DevInst device) = 0;

    // A registry property as text; nullopt when the device has none.
    virtual std::optional<std::string> Property(DevInst device, DeviceProperty property) = 0;

    // Removes the device with everything below it, without restarting it; any holder may veto.
    // Where removal is not supported, nothing is removed and the call fails.
    virtual RemovalResult QueryAndRemoveSubTree(DevInst) { return {}; }
    // Asks for the device to be ejected; same answer form and default.
    virtual RemovalResult RequestDeviceEject(DevInst) { return {}; }
};

// The tree where nothing is installed: no classes can be listed, no device exists.
class EmptyDeviceTree final : public DeviceTree {
public:
    std::optional<std::vector<DeviceInterface>> ListInterfaces(InterfaceClass) override { return std::nullopt; }
    std::optional<std::vector<DevInst>> ListClassDevices(SetupClass) override { return std::nullopt; }
    std::optional<std::string> DeviceId(DevInst) override { return std::nullopt; }
    std::optional<DevInst> Root() override { return std::nullopt; }
    std::optional<DevInst> Parent(DevInst) override { return std::nullopt; }
    std::optional<DevInst> Child(DevInst) override { return std::nullopt; }
    std::optional<DevInst> Sibling(DevInst) override { return std::nullopt; }
    std::optional<std::string> Property(DevInst, DeviceProperty) override { return std::nullopt; }
};

}  // namespace kmp::platform
