#pragma once
// The process-wide install point of the platform seam. Only app/ and test fixtures install
// a backend; the rest of the program reaches the platform through the accessors below.
// Install before any thread uses the services; a field left null falls back to the default
// (a transport that opens nothing, the host's clock and system, dialogs on standard error).
#include "platform/clock.h"
#include "platform/operator_dialogs.h"
#include "platform/system.h"
#include "platform/transport.h"

namespace kmp::platform {

class DeviceTree;
class Volumes;
class UsbHubs;
class SystemTools;
class Resources;
class VolumeFiles;
class DeviceNotices;

struct Services {
    Transport* transport = nullptr;
    Clock* clock = nullptr;
    System* system = nullptr;
    OperatorDialogs* dialogs = nullptr;
    DeviceTree* deviceTree = nullptr;
    Volumes* volumes = nullptr;
    UsbHubs* usbHubs = nullptr;
    SystemTools* systemTools = nullptr;
    Resources* resources = nullptr;
    VolumeFiles* volumeFiles = nullptr;
    DeviceNotices* deviceNotices = nullptr;
};

void Install(const Services& services);
void Uninstall();
const Services& Installed();

Transport& GetTransport();
Clock& GetClock();
System& GetSystem();
OperatorDialogs& GetDialogs();
// Nothing installed: a tree that lists nothing, volumes with no drive letters.
DeviceTree& GetDeviceTree();
Volumes& GetVolumes();
// Nothing installed: hubs that never open.
UsbHubs& GetUsbHubs();
// Nothing installed: no built-in images.
Resources& GetResources();
// Nothing installed: tools that start nothing (platform/system_tools.h).
SystemTools& GetSystemTools();
// Nothing installed: host files at the volumes' host paths (platform/volume_files.h).
VolumeFiles& GetVolumeFiles();
// Nothing installed: registrations that never notify.
DeviceNotices& GetDeviceNotices();

// Installs for a scope and restores what was installed before (tests, the demo).
class ScopedServices {
public:
    explicit ScopedServices(const Services& services);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services previous_;
};

}  // namespace kmp::platform
