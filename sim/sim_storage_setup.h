#pragma once
// Storage the bench shows besides plain USB bridges: disks reached through the storport
// ("scsi") driver, internal disks that are no bridge of the family, the system disk holding the
// Windows directory's drive, and a letter per bridge disk.
#include <string>
#include <string_view>

#include "sim/sim_bridge.h"

namespace kmp::sim {

class Bench;

// "\\?\scsi#disk&ven_<vendor>&prod_<product>#<instance>#{disk class}" (lower case).
std::string MakeScsiInterfacePath(std::string_view vendor, std::string_view product, std::string_view instance);

// Moves a bridge to another interface path; the path registry follows.
void MoveInterfacePath(Bench& bench, SimBridge& bridge, const std::string& path);

// The bridge is attached through the USB Attached SCSI driver: its path becomes a "scsi" one,
// its USB device stays its parent.
void AttachThroughUas(Bench& bench, SimBridge& bridge);

// The family's vendor commands (DFh, E0h, FFh, C3h) are refused with CHECK CONDITION, as any
// other maker's disk does.
void RefuseVendorCommands(SimBridge& bridge);

struct InternalDiskConfig {
    std::string vendor = "nvme";
    std::string product = "kestrin_ssd";
    std::string instance = "4&1a2b3c4d&0&000000";
    std::string controllerId = "PCI\\VEN_8086&DEV_A352&SUBSYS_00000000&REV_10\\3&11583659&0&B8";
    std::uint64_t sectors = 1024ull * 1024 * 1024 / 512;
};

// A disk on a PCI controller node, listed with a "scsi" path and no USB parent; it refuses
// the family's vendor commands.
SimBridge& AddInternalDisk(Bench& bench, const InternalDiskConfig& config = {});

// An internal disk that holds C:, the drive of the Windows directory ("C:\Windows"); the root of
// C: is the folder "drive_c" in the bench's work directory.
SimBridge& AddSystemDisk(Bench& bench);

// One removable FAT32 volume per bridge disk (CD-ROM interfaces and internal disks left out)
// from `first` on, skipping letters in use.
void AddLetterPerBridgeDisk(Bench& bench, char first = 'D');

// The demo's storage: the system disk, a letter per bridge disk and a network drive Z:.
void AddDemoStorage(Bench& bench);

}  // namespace kmp::sim
