#pragma once
// The disk list: one record per USB storage interface (disk or CD-ROM), joining the path that
// commands are sent on, the USB device it hangs from, what the bridge reports about the drives
// behind it, and the drive letters found for each drive. Rebuilt under the system-wide
// enumeration lock "DVUSBAcess".
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/standard_commands.h"
#include "platform/device_tree.h"
#include "platform/transport.h"

namespace kmp {

inline constexpr std::size_t kDiskListCapacity = 256;
// Letters per drive position (the record's 8-character field keeps a terminator).
inline constexpr std::size_t kMaxDriveLetters = 7;

inline constexpr const char* kEnumerationMutexName = "DVUSBAcess";

struct DiskRecord {
    std::string masterLetters;   // upper-case letters, at most kMaxDriveLetters
    std::string slaveLetters;
    // Instance ID of the USB parent in lower case ("usb\vid_xxxx&pid_yyyy\serial"), whole;
    // empty when no parent was matched.
    std::string parentId;
    // The device path of every command to this device, whole whatever its length (a cut path
    // leads elsewhere or nowhere).
    std::string interfacePath;
    bool masterPresent = false;  // register 720Fh bit 2
    bool slavePresent = false;   // bit 6
    bool masterAtapi = false;    // bit 0, with bit 2
    bool slaveAtapi = false;     // bit 4, with bit 6
    // The path contains "scsi" and not "usbstor" (attached through the USB Attached SCSI driver).
    bool foundThroughScsi = false;
    std::array<std::uint8_t, kIdentifySize> masterIdentify{};  // zero when absent
    std::array<std::uint8_t, kIdentifySize> slaveIdentify{};
    // Absent when it could not be read (CD-ROM records never have one).
    std::optional<platform::DeviceNumber> deviceNumber;
    platform::DevInst diskInstance = platform::kNoDevInst;    // the disk (or CD-ROM) drive
    platform::DevInst parentInstance = platform::kNoDevInst;  // its USB device; used for ejection
};

struct DiskList {
    std::array<DiskRecord, kDiskListCapacity> records{};
    std::size_t count = 0;
};

// The process-wide disk list. It has no lock of its own: rebuilds are serialised by the
// enumeration lock and, among port workers, by the re-link lock.
DiskList& ProcessDiskList();

// Rebuilds the list from its start: every present disk interface whose path contains
// "usbstor", or else "scsi" (any case), up to *count records (capped at list.size()).
// *count receives the records filled. 1; 0 when count is null or the disk interfaces cannot
// be listed. Takes the enumeration lock for its whole run.
int EnumDiskDevices(std::span<DiskRecord> list, std::size_t* count);

// Appends every USB CD-ROM interface from record firstFree on (the records so far, *count on
// entry), sends the CD-ROM vendor command to each one appended, and joins every record with
// the CD-ROM drives' parents. *count grows by the number appended. 1; 0 when count is null or
// the CD-ROM interfaces cannot be listed. Takes no lock (it runs right after EnumDiskDevices).
int EnumCdromDevices(std::span<DiskRecord> list, std::size_t firstFree, std::size_t* count);

}  // namespace kmp
