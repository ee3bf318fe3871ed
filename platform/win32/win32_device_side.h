#pragma once
// The device side of the Windows backend in one place: the transport, the device tree, the
// volumes and the USB hubs, with what they fill in the seam's install record.
#include "platform/services.h"
#include "platform/win32/win32_device_tree.h"
#include "platform/win32/win32_transport.h"
#include "platform/win32/win32_usb_hubs.h"
#include "platform/win32/win32_volumes.h"

namespace kmp::platform::win32 {

struct Win32DeviceSide {
    Win32Transport transport;
    Win32DeviceTree deviceTree;
    Win32Volumes volumes;
    Win32UsbHubs usbHubs;

    // Points the record's device fields at these; the record must not outlive them.
    void Fill(Services& services) {
        services.transport = &transport;
        services.deviceTree = &deviceTree;
        services.volumes = &volumes;
        services.usbHubs = &usbHubs;
    }
};

}  // namespace kmp::platform::win32
