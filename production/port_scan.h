#pragma once
// Filling the port table: the walk of the USB hubs from every root hub down, one slot per
// device found (hubs take none), the drop of devices that are not bridges of the family, the
// Type-C power fixture set aside in slot 16; the scan that empties and refills the table;
// and the re-reading of one port after its device was re-enumerated.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "device/disk_list.h"
#include "platform/usb_hubs.h"
#include "production/port_data.h"
#include "production/process_settings.h"  // FixtureWalkFlag: while set, the walk moves the fixture to slot 16

namespace kmp {

inline constexpr std::size_t kMaxHubInterfaces = 64;
// Disk records the walk compares a device with.
inline constexpr std::size_t kWalkDiskWindow = 16;
// Hub tiers below a root hub the walk follows (the bus allows five).
inline constexpr int kMaxHubDepth = 7;

// Hub interface names that mark a root hub (case-sensitive substrings of its path).
inline constexpr std::string_view kRootHubPatterns[] = {
    "root_hub20", "root_hub30", "asmediausbd_hub", "root_hub_fl30", "tiusbd_hub", "via_root_hub", "root_hub",
};
[[nodiscard]] bool IsRootHubPath(std::string_view path);

// The serial-number text that marks the Type-C power fixture: the maker's vendor ID in four
// upper-case hexadecimal digits, then "60768".
[[nodiscard]] std::string FixtureSerialPrefix();
[[nodiscard]] bool IsFixtureSerial(std::string_view serial);

inline constexpr std::string_view kPortIndexExceededText = "Error: Port index exceeds maximum value %d.";
inline constexpr std::string_view kRootCountExceededText =
    "Warning: Root device count exceeds maximum device count:%d.";

// State of one walk over all root hubs: the table it fills, the disk records it compares
// with, and the hubs already walked (a topology that loops is walked once).
struct HubWalk {
    PortTable& table;
    std::span<const DiskRecord> disks;  // the first records of the disk list
    std::vector<std::string> walkedHubs;
};

// Lists the hub interfaces and walks each root hub; the caller has zeroed the slots. Returns
// the number of hub interfaces visited (0 when they cannot be listed).
int EnumUsbHubs(PortTable& table, std::span<const DiskRecord> disks);
// The same on the process-wide port table and disk list.
int EnumUsbHubs();

// Walks one root hub. 0, or the system's error code when the hub cannot be opened or read.
std::uint32_t WalkRootHub(const std::string& path, int& slotCounter, HubWalk& walk);

// Walks the ports 1..portCount of an open hub, depth first into downstream hubs.
void GetPortData(platform::UsbHub& hub, std::uint32_t portCount, int depth, const std::string& hubPath,
                 int& slotCounter, HubWalk& walk);

// Writes the device descriptor's IDs and the three strings into `record`. Returns the
// language ID for the port's next strings.
std::uint16_t DisplayDeviceDescriptor(platform::UsbHub& hub, std::uint32_t port, PortData& record,
                                      std::uint16_t languageId, const platform::UsbDeviceDescriptor& descriptor);

// Re-reads one port: when a device (not a hub) is connected, `record` gets its driver key,
// instance ID (when found), Present, HubPath; the IDs and strings go to the table's record of
// slot number `slot`. Nothing is written when the hub cannot be opened or read.
void GetOnePortData(const std::string& hubPath, std::uint32_t port, PortData& record, std::int32_t slot,
                    PortTable& table);

// After a reset: re-reads the slot's port, rebuilds the disk list and looks for the disk
// whose USB parent is the device now on the port, waiting 1 s before each compare. A match
// fills the slot's disk path, instances, chip code, capacity and firmware fields; Relinked
// is 1 when the bridge answers a chip code (with `fixtureMode`, not the fixture's own 6).
// The shared disk list is rebuilt under `relinkLock` (the process's `RelinkLock`), held for
// the rebuild only, never across a wait; with `supportODD` nonzero the USB CD-ROM drives join
// it as in the scan, so an optical drive's bridge is found again too. Returns the number of
// disk records (0 when the list is empty).
int IdentifyPortDisk(PortTable& table, std::size_t slotIndex, bool fixtureMode, std::mutex& relinkLock,
                     std::int32_t supportODD = 0);

// Empties the table and fills it again: the disk list (with the USB CD-ROM drives when
// `supportODD` is nonzero), then the hub walk. Returns the number of disk-list records.
// Leaves disk paths, chip codes and measurements empty.
int ScanDevices(std::int32_t supportODD, PortTable& table, DiskList& disks);
int ScanDevices(std::int32_t supportODD);

}  // namespace kmp
