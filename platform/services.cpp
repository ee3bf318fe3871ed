/*
 * Holds one process-wide set of backend pointers and hands out references through the accessors.
 * Each accessor reads its pointer at the time of the call and uses a built-in default when it is
 * null. The pointers are not owned, so an installed backend must outlive its use, and access to
 * the set is not synchronized.
 */
#include "platform/services.h"

#include "platform/device_notices.h"
#include "platform/device_tree.h"
#include "platform/host_defaults.h"
#include "platform/resources.h"
#include "platform/system_tools.h"
#include "platform/usb_hubs.h"
#include "platform/volume_files.h"
#include "platform/volumes.h"

namespace kmp::platform {
namespace {

Services& Current() {
    // Built on first use, so it is ready even for calls made while other statics are being
    // initialized.
    static Services services;
    return services;
}

// Each pair of interface and default has its own fallback object, created on the first call even
// when a backend is installed, and shared by later calls.
template <typename T, typename Default>
T& OrDefault(T* installed) {
    static Default fallback;
    return installed != nullptr ? *installed : fallback;
}

}  // namespace

// Replaces the whole set rather than merging: a field left null here drops the backend installed
// before it.
void Install(const Services& services) { Current() = services; }
void Uninstall() { Current() = Services{}; }
const Services& Installed() { return Current(); }

Transport& GetTransport() { return OrDefault<Transport, NullTransport>(Current().transport); }
Clock& GetClock() { return OrDefault<Clock, HostClock>(Current().clock); }
System& GetSystem() { return OrDefault<System, HostSystem>(Current().system); }
OperatorDialogs& GetDialogs() { return OrDefault<OperatorDialogs, StderrDialogs>(Current().dialogs); }
DeviceTree& GetDeviceTree() { return OrDefault<DeviceTree, EmptyDeviceTree>(Current().deviceTree); }
Volumes& GetVolumes() { return OrDefault<Volumes, NoVolumes>(Current().volumes); }
UsbHubs& GetUsbHubs() { return OrDefault<UsbHubs, NoUsbHubs>(Current().usbHubs); }
Resources& GetResources() { return OrDefault<Resources, NoResources>(Current().resources); }
SystemTools& GetSystemTools() { return OrDefault<SystemTools, NoSystemTools>(Current().systemTools); }
DeviceNotices& GetDeviceNotices() {
    return OrDefault<DeviceNotices, SilentDeviceNotices>(Current().deviceNotices);
}
VolumeFiles& GetVolumeFiles() { return OrDefault<VolumeFiles, HostVolumeFiles>(Current().volumeFiles); }

// The old set is copied in the initializer, before Install overwrites it. Nested scopes must end
// in reverse order, or an outer one's set is put back too early.
ScopedServices::ScopedServices(const Services& services) : previous_(Current()) { Install(services); }
ScopedServices::~ScopedServices() { Install(previous_); }

}  // namespace kmp::platform
