#include "platform/win32/win32_device_tree.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/win32/layouts/aligned_buffer.h"
#include "platform/win32/layouts/byte_fields.h"
#include "platform/win32/layouts/device_records.h"
#include "platform/win32/windows_api.h"

#include <cfgmgr32.h>
#include <setupapi.h>

namespace kmp::platform::win32 {
namespace {

static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == kInterfaceDetailCbSize);
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == kInterfaceDetailPathOffset);

constexpr GUID kDiskInterface = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kCdromInterface = {0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr GUID kUsbHubInterface = {0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
constexpr GUID kDiskDriveClass = {0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GUID kCdromDriveClass = {0x4D36E965, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// The veto name buffer of a removal request, in characters.
constexpr ULONG kVetoNameLength = 520;
// A first try for a property; a longer value is asked for again at its own size.
constexpr ULONG kPropertyFirstTry = 512;

const GUID& InterfaceGuid(InterfaceClass interfaceClass) {
    switch (interfaceClass) {
        case InterfaceClass::Cdrom:
            return kCdromInterface;
        case InterfaceClass::UsbHub:
            return kUsbHubInterface;
        case InterfaceClass::Disk:
            break;
    }
    return kDiskInterface;
}

ULONG PropertyCode(DeviceProperty property) {
    switch (property) {
        case DeviceProperty::DeviceDescription:
            return CM_DRP_DEVICEDESC;
        case DeviceProperty::FriendlyName:
            return CM_DRP_FRIENDLYNAME;
        case DeviceProperty::HardwareId:
            return CM_DRP_HARDWAREID;
        case DeviceProperty::Driver:
            break;
    }
    return CM_DRP_DRIVER;
}

// A device information set, destroyed with the object.
class DeviceInfoSet {
public:
    explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
    ~DeviceInfoSet() {
        if (Valid()) SetupDiDestroyDeviceInfoList(set_);
    }
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
    bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return set_; }

private:
    HDEVINFO set_;
};

std::optional<DevInst> Link(CONFIGRET(WINAPI* link)(PDEVINST, DEVINST, ULONG), DevInst device) {
    DEVINST next = 0;
    if (link(&next, device, 0) != CR_SUCCESS) return std::nullopt;
    return DevInst{next};
}

RemovalResult RemovalAnswer(CONFIGRET result, PNP_VETO_TYPE vetoType, const std::vector<char>& vetoName) {
    RemovalResult answer;
    answer.succeeded = result == CR_SUCCESS;
    answer.vetoed = result == CR_REMOVE_VETOED || vetoType != PNP_VetoTypeUnknown;
    answer.vetoName = TextUpToNul(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(vetoName.data()), vetoName.size()));
    return answer;
}

}  // namespace

std::optional<std::vector<DeviceInterface>> Win32DeviceTree::ListInterfaces(InterfaceClass interfaceClass) {
    const GUID& guid = InterfaceGuid(interfaceClass);
    const DeviceInfoSet set(SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.Valid()) return std::nullopt;
    std::vector<DeviceInterface> found;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof(data);
        if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &guid, index, &data)) break;
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailA(set.Get(), &data, nullptr, 0, &required, nullptr);
        if (required <= kInterfaceDetailPathOffset) break;
        AlignedBuffer detail(required, alignof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
        if (!detail) break;
        WriteLe<std::uint32_t>(detail.bytes(), 0, kInterfaceDetailCbSize);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        auto* record = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail.bytes().data());
        // A failed read ends the list before its area is used.
        if (!SetupDiGetDeviceInterfaceDetailA(set.Get(), &data, record, required, nullptr, &device)) break;
        const auto path = InterfacePathFromDetail(detail.bytes());
        if (!path) break;
        found.push_back(DeviceInterface{*path, device.DevInst});
    }
    return found;
}

std::optional<std::vector<DevInst>> Win32DeviceTree::ListClassDevices(SetupClass setupClass) {
    const GUID& guid = setupClass == SetupClass::CdromDrive ? kCdromDriveClass : kDiskDriveClass;
    const DeviceInfoSet set(SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.Valid()) return std::nullopt;
    std::vector<DevInst> found;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(set.Get(), index, &device)) break;
        found.push_back(device.DevInst);
    }
    return found;
}

std::optional<std::string> Win32DeviceTree::DeviceId(DevInst device) {
    ULONG length = 0;
    if (CM_Get_Device_ID_Size(&length, device, 0) != CR_SUCCESS) return std::nullopt;
    std::vector<char> id(length + 1, '\0');
    if (CM_Get_Device_IDA(device, id.data(), static_cast<ULONG>(id.size()), 0) != CR_SUCCESS) return std::nullopt;
    return TextUpToNul(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
}

std::optional<DevInst> Win32DeviceTree::Root() {
    DEVINST root = 0;
    if (CM_Locate_DevNodeA(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return std::nullopt;
    return DevInst{root};
}

std::optional<DevInst> Win32DeviceTree::Parent(DevInst device) { return Link(CM_Get_Parent, device); }
std::optional<DevInst> Win32DeviceTree::Child(DevInst device) { return Link(CM_Get_Child, device); }
std::optional<DevInst> Win32DeviceTree::Sibling(DevInst device) { return Link(CM_Get_Sibling, device); }

std::optional<std::string> Win32DeviceTree::Property(DevInst device, DeviceProperty property) {
    std::vector<std::uint8_t> value(kPropertyFirstTry, 0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG type = 0;
        ULONG length = static_cast<ULONG>(value.size());
        const CONFIGRET result =
            CM_Get_DevNode_Registry_PropertyA(device, PropertyCode(property), &type, value.data(), &length, 0);
        if (result == CR_SUCCESS) {
            return PropertyText(type, std::span<const std::uint8_t>(value).first(std::min<std::size_t>(length, value.size())));
        }
        if (result != CR_BUFFER_SMALL || length <= value.size()) return std::nullopt;
        value.assign(length, 0);
    }
    return std::nullopt;
}

RemovalResult Win32DeviceTree::QueryAndRemoveSubTree(DevInst device) {
    PNP_VETO_TYPE vetoType = PNP_VetoTypeUnknown;
    std::vector<char> vetoName(kVetoNameLength, '\0');
    const CONFIGRET result =
        CM_Query_And_Remove_SubTreeA(device, &vetoType, vetoName.data(), kVetoNameLength, CM_REMOVE_NO_RESTART);
    return RemovalAnswer(result, vetoType, vetoName);
}

RemovalResult Win32DeviceTree::RequestDeviceEject(DevInst device) {
    PNP_VETO_TYPE vetoType = PNP_VetoTypeUnknown;
    std::vector<char> vetoName(kVetoNameLength, '\0');
    const CONFIGRET result = CM_Request_Device_EjectA(device, &vetoType, vetoName.data(), kVetoNameLength, 0);
    return RemovalAnswer(result, vetoType, vetoName);
}

}  // namespace kmp::platform::win32
