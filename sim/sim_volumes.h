#pragma once
// The bench's drive letters. A volume has a letter, a drive type, and (for a local volume) the
// bridge whose disk holds it; its volume path "\\.\X:" is registered in the bench's path
// registry, so a command sent to it reaches that bridge. Network drives are letters in the
// mask with no disk. The Windows directory lies on "C:" unless set otherwise. A hook runs on
// every read of the drive mask, so a test can make letters come or go during a pass.
// For now each volume is placed by the bench (a letter per disk); volumes found from the
// partitions on a disk image can later be added through the same AddVolume. A volume whose
// files the program opens by name gets a host folder for its root (SetVolumeFolder).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/volumes.h"

namespace kmp::sim {

struct VolumeFacts;

// The volume information and free-space queries of a volume with no file system.
inline constexpr std::uint32_t kErrorUnrecognizedVolume = 1005;

class Bench;
class SimBridge;

struct SimVolume {
    char letter = 'D';
    platform::DriveType type = platform::DriveType::Removable;
    SimBridge* bridge = nullptr;  // not owned; null for a network drive
    std::uint32_t partitionNumber = 1;
    std::string label;
    std::string fileSystemName = "FAT32";
    std::uint64_t freeBytes = 0;
    // The volume information query fails with this error (a drive with no medium, say).
    std::optional<std::uint32_t> queryError;
    bool freeSpaceFails = false;
    std::uint64_t totalBytes = 0;  // below freeBytes: as large as freeBytes
    std::uint32_t serialNumber = 0;
    // Setting the label fails with this error.
    std::optional<std::uint32_t> labelError;
    // Found on its disk's partition table: label, file system and space come from the image.
    bool fromImage = false;
};

class SimVolumes final : public platform::Volumes {
public:
    explicit SimVolumes(Bench& bench);

    platform::DriveMask LogicalDrives() override;
    platform::DriveType GetDriveType(const std::string& rootFolder) override;
    std::string WindowsDirectory() override;
    std::optional<platform::DiskGeometry> Geometry(const std::string& devicePath) override;
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string& drive) override;
    platform::VolumeInformation QueryVolumeInformation(const std::string& rootFolder) override;
    // Below the folder set for the path's drive, while that drive's volume is present.
    std::optional<std::filesystem::path> HostPath(const std::string& path) override;
    platform::DiskSpace QueryDiskSpace(const std::string& rootFolder) override;
    platform::RequestResult SetVolumeLabel(const std::string& rootFolder, const std::string& label) override;

    // Adds or replaces the volume of a letter; its volume path leads to its bridge.
    void AddVolume(const SimVolume& volume);
    void AddNetworkDrive(char letter);
    // The letter goes away (and its volume path with it).
    void RemoveVolume(char letter);
    std::optional<SimVolume> Volume(char letter) const;

    // The host folder that stands for the root of a letter's volume (created when missing); the
    // folder stays set when the volume goes, and serves again when a volume of that letter comes.
    void SetVolumeFolder(char letter, const std::filesystem::path& folder);
    std::optional<std::filesystem::path> VolumeFolder(char letter) const;

    void SetWindowsDirectory(std::string folder);
    // Called with the 1-based count of mask reads, before each read is answered.
    void SetMaskReadHook(std::function<void(int)> hook);
    int MaskReads() const;
    // Every geometry request fails while set.
    void SetGeometryFails(bool fails);

private:
    // A present volume by its root, after found volumes have settled.
    std::optional<SimVolume> Find(const std::string& root);
    // A found volume's answers from its image; nullopt when it holds no file system.
    std::optional<VolumeFacts> FactsOf(const SimVolume& volume);
    // The volume of a root such as "X:" or "X:\"; nullopt for anything else.
    std::optional<SimVolume> FindLocked(const std::string& root) const;
    bool PresentLocked(const SimVolume& volume) const;

    Bench& bench_;
    mutable std::mutex mutex_;
    std::map<char, SimVolume> volumes_;
    std::map<char, std::filesystem::path> folders_;
    std::string windowsDirectory_ = "C:\\Windows";
    std::function<void(int)> maskHook_;
    int maskReads_ = 0;
    bool geometryFails_ = false;
};

}  // namespace kmp::sim
