/*
 * Runs a port scan into the shared port table, then goes through the slots in order and prints
 * each present one in two steps: what the scan recorded, then what the disk identification added.
 * The loop works on copies from Snapshot and changes a slot only through Update or
 * IdentifyPortDisk, so a copy has to be taken again after a change.
 */
#include "app/demo_ports.h"

#include <cstdio>
#include <string>

#include "device/hub_walk.h"
#include "disk/locks.h"
#include "production/port_data.h"
#include "production/port_scan.h"

namespace kmp::app {
namespace {

// Keeps the low 16 bits, so four digits and the terminator fit the buffer: 5 gives "0005", 12345h
// gives "2345".
std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

std::string OrDash(std::string_view text) { return text.empty() ? "-" : std::string(text); }

}  // namespace

void RunPortDemo(std::ostream& out) {
    PortTable& table = PortDataTable();
    const int disks = ScanDevices(0);
    out << "Port scan: " << disks << " disk record(s)\n";
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        const PortData r = table.Slot(i).Snapshot();
        if (r.Present == 0) continue;
        const std::int32_t speed = GetPortSpeed(r.HubPath, static_cast<std::uint32_t>(r.HubPort));
        // The copy in r keeps its old speed, which is why the line below prints the local value.
        table.Slot(i).Update([speed](PortData& p) { p.UsbSpeed = speed; });
        out << "Slot " << r.SlotNumber << ": hub " << r.HubPath << " port " << r.HubPort << ", "
            << OrDash(UsbSpeedText(speed)) << "\n";
        out << "    VID " << Hex4(r.VendorId) << " PID " << Hex4(r.ProductId) << ", \"" << r.Manufacturer.Str()
            << "\" \"" << r.Product.Str() << "\" serial \"" << r.SerialNumber.Str() << "\"\n";
        out << "    device " << OrDash(r.DeviceId) << ", driver " << OrDash(r.DriverKeyName.View()) << "\n";

        IdentifyPortDisk(table, i, false, RelinkLock());
        // A second copy, since r still holds the state from before the identification.
        const PortData found = table.Slot(i).Snapshot();
        out << "    disk " << OrDash(found.DiskPath) << ", chip code " << static_cast<int>(found.ChipCode)
            << ", " << found.CapacityMB << " MB, firmware \"" << found.FirmwareVersion.Str() << "\""
            << (found.Relinked ? ", identified" : ", not identified") << "\n";
    }
}

}  // namespace kmp::app
