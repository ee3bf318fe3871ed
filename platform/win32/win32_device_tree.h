#pragma once
// The device tree of the system's setup and configuration-manager calls.
#include "platform/device_tree.h"

namespace kmp::platform::win32 {

class Win32DeviceTree final : public DeviceTree {
public:
    std::optional<std::vector<DeviceInterface>> ListInterfaces(InterfaceClass interfaceClass) override;
    std::optional<std::vector<DevInst>> ListClassDevices(SetupClass setupClass) override;
    std::optional<std::string> DeviceId(DevInst device) override;
    std::optional<DevInst> Root() override;
    std::optional<DevInst> Parent(DevInst device) override;
    std::optional<DevInst> Child(DevInst device) override;
    std::optional<DevInst> Sibling(DevInst device) override;
    std::optional<std::string> Property(DevInst device, DeviceProperty property) override;
    RemovalResult QueryAndRemoveSubTree(DevInst device) override;
    RemovalResult RequestDeviceEject(DevInst device) override;
};

}  // namespace kmp::platform::win32
