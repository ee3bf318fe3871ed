#include "platform/win32/win32_volumes.h"

#include <array>

#include "platform/drive_paths.h"
#include "platform/win32/win32_transport.h"
#include "platform/win32/windows_api.h"

namespace kmp::platform::win32 {
namespace {

// The label and file-system name buffers, 255 characters and the terminating 0.
constexpr DWORD kVolumeTextBuffer = 256;

}  // namespace

DriveMask Win32Volumes::LogicalDrives() { return GetLogicalDrives(); }

DriveType Win32Volumes::GetDriveType(const std::string& rootFolder) {
    return static_cast<DriveType>(GetDriveTypeA(rootFolder.c_str()));
}

std::string Win32Volumes::WindowsDirectory() {
    std::array<char, MAX_PATH + 1> folder{};
    const UINT length = GetWindowsDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size()) return {};
    return std::string(folder.data(), length);
}

std::optional<DiskGeometry> Win32Volumes::Geometry(const std::string& devicePath) {
    Win32Transport transport;
    const auto handle = transport.Open(devicePath, Access::None);
    if (!handle) return std::nullopt;
    return handle->DriveGeometry();
}

std::optional<std::uint64_t> Win32Volumes::FreeBytesForCaller(const std::string& drive) {
    ULARGE_INTEGER forCaller{};
    if (!GetDiskFreeSpaceExA(drive.c_str(), &forCaller, nullptr, nullptr)) return std::nullopt;
    return std::uint64_t{forCaller.QuadPart};
}

VolumeInformation Win32Volumes::QueryVolumeInformation(const std::string& rootFolder) {
    std::array<char, kVolumeTextBuffer> label{};
    std::array<char, kVolumeTextBuffer> fileSystem{};
    DWORD serial = 0;
    DWORD longestName = 0;
    DWORD flags = 0;
    VolumeInformation info;
    if (!GetVolumeInformationA(rootFolder.c_str(), label.data(), kVolumeTextBuffer, &serial, &longestName, &flags,
                               fileSystem.data(), kVolumeTextBuffer)) {
        info.lastError = GetLastError();
        return info;
    }
    info.label = label.data();
    info.fileSystemName = fileSystem.data();
    info.serialNumber = serial;
    return info;
}

std::optional<std::filesystem::path> Win32Volumes::HostPath(const std::string& path) {
    const auto parsed = ParseDrivePath(path);
    if (!parsed || !DriveInMask(LogicalDrives(), parsed->drive)) return std::nullopt;
    return JoinBelow(std::filesystem::path(std::string(1, parsed->drive) + ":\\"), *parsed);
}

DiskSpace Win32Volumes::QueryDiskSpace(const std::string& rootFolder) {
    ULARGE_INTEGER forCaller{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER totalFree{};
    DiskSpace space;
    if (!GetDiskFreeSpaceExA(rootFolder.c_str(), &forCaller, &total, &totalFree)) {
        space.lastError = GetLastError();
        return space;
    }
    space.ok = true;
    space.freeForCaller = forCaller.QuadPart;
    space.totalBytes = total.QuadPart;
    space.totalFree = totalFree.QuadPart;
    return space;
}

RequestResult Win32Volumes::SetVolumeLabel(const std::string& rootFolder, const std::string& label) {
    if (!SetVolumeLabelA(rootFolder.c_str(), label.empty() ? nullptr : label.c_str())) {
        return RequestResult::Failure(GetLastError());
    }
    return RequestResult::Success();
}

}  // namespace kmp::platform::win32
