#pragma once
// Drive letters and volumes as the system reports them. The drive geometry of a path goes
// through the transport's own open with no access rights.
#include "platform/volumes.h"

namespace kmp::platform::win32 {

class Win32Volumes final : public Volumes {
public:
    DriveMask LogicalDrives() override;
    DriveType GetDriveType(const std::string& rootFolder) override;
    std::string WindowsDirectory() override;
    std::optional<DiskGeometry> Geometry(const std::string& devicePath) override;
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string& drive) override;
    VolumeInformation QueryVolumeInformation(const std::string& rootFolder) override;
    // A path as the program writes it is this host's own name; nullopt where the drive is not
    // in use or the path would leave its root.
    std::optional<std::filesystem::path> HostPath(const std::string& path) override;
    DiskSpace QueryDiskSpace(const std::string& rootFolder) override;
    RequestResult SetVolumeLabel(const std::string& rootFolder, const std::string& label) override;
};

}  // namespace kmp::platform::win32
