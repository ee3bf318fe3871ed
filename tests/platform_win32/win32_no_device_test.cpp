// The real backend on a PC with no bridge: the device tree lists no disk behind USB or SCSI,
// no hub path opens that is not there, and nothing hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform/win32/win32_device_tree.h"
#include "platform/win32/win32_usb_hubs.h"

namespace kmp::platform::win32 {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(Win32NoDevice, NoInterfaceLeadsToABridge) {
    Win32DeviceTree tree;
    for (const InterfaceClass cls : {InterfaceClass::Disk, InterfaceClass::Cdrom, InterfaceClass::UsbHub}) {
        const auto interfaces = tree.ListInterfaces(cls);
        if (!interfaces) continue;  // a class the system cannot list counts as empty
        for (const DeviceInterface& found : *interfaces) {
            const std::string path = Lower(found.path);
            EXPECT_EQ(path.find("usbstor"), std::string::npos) << found.path;
            EXPECT_FALSE(path.empty());
        }
    }
    for (const SetupClass cls : {SetupClass::DiskDrive, SetupClass::CdromDrive}) {
        const auto devices = tree.ListClassDevices(cls);
        if (!devices) continue;
        for (const DevInst device : *devices) {
            const auto id = tree.DeviceId(device);
            if (id) {
                EXPECT_NE(id->rfind("USBSTOR", 0), 0u) << *id;
            }
        }
    }
}

TEST(Win32NoDevice, UnknownDeviceInstanceHasNoIdParentOrProperty) {
    Win32DeviceTree tree;
    constexpr DevInst kNoSuchDevice = 0x7FFFFFF0;
    // This system answers the child and sibling links of any number, and has no removal
    // calls at all (calling them ends the process), so only these are judged here.
    EXPECT_FALSE(tree.DeviceId(kNoSuchDevice));
    EXPECT_FALSE(tree.Parent(kNoSuchDevice));
    EXPECT_FALSE(tree.Property(kNoSuchDevice, DeviceProperty::Driver));
}

TEST(Win32NoDevice, AbsentHubGivesTheSystemsError) {
    Win32UsbHubs hubs;
    const UsbHubOpen open = hubs.Open("\\\\.\\USB#ROOT_HUB30#4&none&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}");
    EXPECT_FALSE(open.hub);
    EXPECT_NE(open.lastError, 0u);
}

}  // namespace
}  // namespace kmp::platform::win32
