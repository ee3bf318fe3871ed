#pragma once
// Drive letters and volumes as the system reports them: the logical drive mask, the type of a
// drive, the Windows directory, the drive geometry of a device path, free space, and the file
// system name and label of a volume. A volume itself is addressed through the transport on its
// volume path ("\\.\X:"). Every answer is outside input.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/request_result.h"

namespace kmp::platform {

// Bit n set: drive letter 'A' + n is in use (26 bits used).
using DriveMask = std::uint32_t;
inline constexpr int kDriveLetterCount = 26;

[[nodiscard]] constexpr bool DriveInMask(DriveMask mask, char letter) {
    return letter >= 'A' && letter <= 'Z' && ((mask >> (letter - 'A')) & 1u) != 0;
}

// The system's drive types, in its own numbering.
enum class DriveType : std::uint32_t {
    Unknown = 0,
    NoRootDirectory = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    Cdrom = 5,
    RamDisk = 6,
};

// Drive geometry of a disk (the cylinder count is signed in the system's record).
struct DiskGeometry {
    std::int64_t cylinders = 0;
    std::uint32_t mediaType = 0;
    std::uint32_t tracksPerCylinder = 0;
    std::uint32_t sectorsPerTrack = 0;
    std::uint32_t bytesPerSector = 0;
};

// What the volume information query gives. lastError is the system's error code after the
// query (0 when it succeeded); the texts are empty when it failed.
struct VolumeInformation {
    std::uint32_t lastError = 0;
    std::string label;
    std::string fileSystemName;
    std::uint32_t serialNumber = 0;
};

// The free-space query of a drive: bytes free for the caller, total bytes, total free bytes.
// lastError is the system's error code when the query failed (ok false).
struct DiskSpace {
    bool ok = false;
    std::uint32_t lastError = 0;
    std::uint64_t freeForCaller = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t totalFree = 0;
};

// Upper-case letter to "\\.\X:"; the path a volume is opened on.
[[nodiscard]] inline std::string VolumePath(char letter) {
    return std::string("\\\\.\\") + letter + ':';
}
// Upper-case letter to "X:".
[[nodiscard]] inline std::string DriveRoot(char letter) { return std::string(1, letter) + ':'; }
// Upper-case letter to "X:\".
[[nodiscard]] inline std::string DriveRootFolder(char letter) { return std::string(1, letter) + ":\\"; }

inline constexpr std::uint32_t kErrorNotReady = 21;      // no medium / no volume on the drive
inline constexpr std::uint32_t kErrorPathNotFound = 3;

class Volumes {
public:
    virtual ~Volumes() = default;

    // The drive letters in use.
    virtual DriveMask LogicalDrives() = 0;

    // Type of the drive whose root folder is given ("X:\").
    virtual DriveType GetDriveType(const std::string& rootFolder) = 0;

    // The Windows directory ("C:\Windows"); empty when it cannot be read.
    virtual std::string WindowsDirectory() = 0;

    // Opens a device path with no access rights and reads its drive geometry; nullopt when the
    // path cannot be opened or the request fails.
    virtual std::optional<DiskGeometry> Geometry(const std::string& devicePath) = 0;

    // Bytes free for the caller on a drive ("X:"); nullopt when the query fails.
    virtual std::optional<std::uint64_t> FreeBytesForCaller(const std::string& drive) = 0;

    // Label and file-system name of the volume whose root folder is given ("X:\").
    virtual VolumeInformation QueryVolumeInformation(const std::string& rootFolder) = 0;

    // The host file or folder that a path as the program writes it names ("C:\dir\file.bin":
    // a drive letter, "\" separating); nullopt when that drive has no folder on this host or the
    // path would leave its drive root.
    virtual std::optional<std::filesystem::path> HostPath(const std::string& path) = 0;

    // The free-space query of a drive ("X:\"); fails with kErrorPathNotFound where not answered.
    virtual DiskSpace QueryDiskSpace(const std::string& /*rootFolder*/) {
        DiskSpace space;
        space.lastError = kErrorPathNotFound;
        return space;
    }

    // Sets the label of the volume whose root folder is given ("X:\"); an empty label clears
    // it. kErrorLabelTooLong when the file system's label field cannot hold it.
    virtual RequestResult SetVolumeLabel(const std::string& /*rootFolder*/, const std::string& /*label*/) {
        return RequestResult::Failure(kErrorPathNotFound);
    }
};

// The volumes where nothing is installed: no letters, no drives.
class NoVolumes final : public Volumes {
public:
    DriveMask LogicalDrives() override { return 0; }
    DriveType GetDriveType(const std::string&) override { return DriveType::NoRootDirectory; }
    std::string WindowsDirectory() override { return {}; }
    std::optional<DiskGeometry> Geometry(const std::string&) override { return std::nullopt; }
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string&) override { return std::nullopt; }
    VolumeInformation QueryVolumeInformation(const std::string&) override {
        return VolumeInformation{kErrorPathNotFound, {}, {}};
    }
    std::optional<std::filesystem::path> HostPath(const std::string&) override { return std::nullopt; }
};

}  // namespace kmp::platform
