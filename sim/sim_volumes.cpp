/*
 * Keeps the bench's drive letters and answers queries about their type, space, label, geometry and
 * host paths. Most queries let the disks settle, then look the letter up under mutex_ and work on
 * a copy of the volume with the lock released. Volumes marked fromImage are answered from what the
 * disk image holds, the others from the fields set on them. A volume whose bridge is not present
 * is treated as missing by these lookups, though its entry stays.
 */
#include "sim/sim_volumes.h"

#include "sim/bench.h"

#include <system_error>

#include "platform/drive_paths.h"
#include "sim/format_tools.h"
#include "sim/volume_facts.h"

namespace kmp::sim {
namespace {

// Converts ASCII letters only, whatever the locale.
char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "X:" or "X:\" to its upper-case letter.
std::optional<char> LetterOfRoot(const std::string& root) {
    // "c:" and "C:\" both give 'C'; "C" and "C:\dir" give nullopt.
    if (root.size() < 2 || root.size() > 3 || root[1] != ':') return std::nullopt;
    if (root.size() == 3 && root[2] != '\\') return std::nullopt;
    const char letter = UpperLetter(root[0]);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return letter;
}

}  // namespace

SimVolumes::SimVolumes(Bench& bench) : bench_(bench) {}

bool SimVolumes::PresentLocked(const SimVolume& volume) const {
    // A volume without a bridge has nothing to unplug, so it counts as present.
    return volume.bridge == nullptr || volume.bridge->Present();
}

// The caller must hold mutex_. The result is a copy, so it stays valid after the lock is released,
// but changes to it do not reach volumes_.
std::optional<SimVolume> SimVolumes::FindLocked(const std::string& root) const {
    const auto letter = LetterOfRoot(root);
    if (!letter) return std::nullopt;
    const auto it = volumes_.find(*letter);
    if (it == volumes_.end() || !PresentLocked(it->second)) return std::nullopt;
    return it->second;
}

platform::DriveMask SimVolumes::LogicalDrives() {
    bench_.Disks().Settle();
    std::function<void(int)> hook;
    int read = 0;
    {
        std::lock_guard lock(mutex_);
        read = ++maskReads_;
        hook = maskHook_;
    }
    // The hook gets the 1-based number of this read and runs before the mask is built, so a drive
    // it adds or removes shows in this same read. It is called as a copy with the lock released,
    // because it may call back into methods that take the lock.
    if (hook) hook(read);
    std::lock_guard lock(mutex_);
    platform::DriveMask mask = 0;
    for (const auto& [letter, volume] : volumes_) {
        // Bit 0 is A, so a lone drive C gives 1 << 2, which is 4.
        if (PresentLocked(volume)) mask |= platform::DriveMask{1} << (letter - 'A');
    }
    return mask;
}

platform::DriveType SimVolumes::GetDriveType(const std::string& rootFolder) {
    bench_.Disks().Settle();
    std::lock_guard lock(mutex_);
    const auto volume = FindLocked(rootFolder);
    return volume ? volume->type : platform::DriveType::NoRootDirectory;
}

std::string SimVolumes::WindowsDirectory() {
    std::lock_guard lock(mutex_);
    return windowsDirectory_;
}

std::optional<platform::DiskGeometry> SimVolumes::Geometry(const std::string& devicePath) {
    {
        std::lock_guard lock(mutex_);
        if (geometryFails_) return std::nullopt;
    }
    // The opened device is not kept: this only makes a path that cannot be opened fail here as
    // well.
    if (!bench_.Transport().Open(devicePath, platform::Access::None)) return std::nullopt;
    const auto route = bench_.Paths().Find(devicePath);
    if (!route || route->bridge == nullptr) return std::nullopt;
    // The disk stack answers, so a geometry the bench sets for a disk reaches every query.
    return bench_.Disks().Geometry(DiskTarget{route->bridge, route->partitionNumber, nullptr});
}

// Call this without mutex_ held, since VolumeFolder takes it. nullopt means that the volume is not
// from an image, that its partition or disk is not found, or that no volume facts could be read.
std::optional<VolumeFacts> SimVolumes::FactsOf(const SimVolume& volume) {
    if (!volume.fromImage || volume.bridge == nullptr) return std::nullopt;
    const auto part = bench_.Disks().PartitionOfLetter(volume.letter);
    AtaDrive* disk = SimDisks::DiskOf(*volume.bridge);
    if (!part || disk == nullptr) return std::nullopt;
    auto facts = ReadVolumeFacts(*disk, part->offset, part->length);
    if (!facts) return std::nullopt;
    // The volume's files lie in its folder, not in the image: they take their room here.
    std::uint64_t used = 0;
    std::error_code ec;
    if (const auto folder = VolumeFolder(volume.letter)) {
        // The error_code forms make a folder that cannot be walked end the loop instead of
        // throwing.
        for (auto it = std::filesystem::recursive_directory_iterator(*folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file(ec)) used += it->file_size(ec);
        }
    }
    // The sizes are unsigned, so the result is held at zero: 10 MiB free with 12 MiB of files
    // gives 0 and not a huge number.
    facts->freeBytes = facts->freeBytes > used ? facts->freeBytes - used : 0;
    return facts;
}

std::optional<SimVolume> SimVolumes::Find(const std::string& root) {
    bench_.Disks().Settle();
    std::lock_guard lock(mutex_);
    return FindLocked(root);
}

std::optional<std::uint64_t> SimVolumes::FreeBytesForCaller(const std::string& drive) {
    const platform::DiskSpace space = QueryDiskSpace(drive);
    if (!space.ok) return std::nullopt;
    return space.freeForCaller;
}

// The order of the tests decides the error: a missing volume comes first, then the set failure,
// and only then the image, so freeSpaceFails also works on image volumes.
platform::DiskSpace SimVolumes::QueryDiskSpace(const std::string& rootFolder) {
    platform::DiskSpace space;
    const auto volume = Find(rootFolder);
    if (!volume) {
        space.lastError = platform::kErrorPathNotFound;
        return space;
    }
    if (volume->freeSpaceFails) {
        space.lastError = platform::kErrorNotReady;
        return space;
    }
    if (volume->fromImage) {
        const auto facts = FactsOf(*volume);
        if (!facts) {
            space.lastError = kErrorUnrecognizedVolume;
            return space;
        }
        space.ok = true;
        space.freeForCaller = space.totalFree = facts->freeBytes;
        space.totalBytes = facts->totalBytes;
        return space;
    }
    space.ok = true;
    space.freeForCaller = space.totalFree = volume->freeBytes;
    // Keeps the total from falling below the free space: a total of 0 with 500 bytes free is
    // reported as 500.
    space.totalBytes = std::max(volume->totalBytes, volume->freeBytes);
    return space;
}

platform::VolumeInformation SimVolumes::QueryVolumeInformation(const std::string& rootFolder) {
    const auto volume = Find(rootFolder);
    if (!volume) return platform::VolumeInformation{platform::kErrorPathNotFound, {}, {}};
    // A set error hides the image as well, so it is tested before any facts are read.
    if (volume->queryError) return platform::VolumeInformation{*volume->queryError, {}, {}};
    if (volume->fromImage) {
        const auto facts = FactsOf(*volume);
        if (!facts) return platform::VolumeInformation{kErrorUnrecognizedVolume, {}, {}};
        return platform::VolumeInformation{0, facts->label, facts->fileSystem, facts->serial};
    }
    return platform::VolumeInformation{0, volume->label, volume->fileSystemName, volume->serialNumber};
}

// Takes one of three ways: a volume not from an image only changes its stored field, an NTFS image
// goes through SetNtfsLabel, and other images go through WriteVolumeLabel, which returns 0 or an
// error code. A set labelError stops all three before anything is written.
platform::RequestResult SimVolumes::SetVolumeLabel(const std::string& rootFolder, const std::string& label) {
    const auto volume = Find(rootFolder);
    if (!volume) return platform::RequestResult::Failure(platform::kErrorPathNotFound);
    if (volume->labelError) return platform::RequestResult::Failure(*volume->labelError);
    if (!volume->fromImage) {
        // The limit counts bytes of the string, so 11 pass on a volume that is not NTFS and 12
        // fail.
        const std::size_t limit = volume->fileSystemName == "NTFS" ? 32 : 11;
        if (label.size() > limit) return platform::RequestResult::Failure(platform::kErrorLabelTooLong);
        std::lock_guard lock(mutex_);
        // The volume above is a copy, so the entry is looked up again under the lock; it may have
        // been removed in between.
        if (auto it = volumes_.find(volume->letter); it != volumes_.end()) it->second.label = label;
        return platform::RequestResult::Success();
    }
    const auto part = bench_.Disks().PartitionOfLetter(volume->letter);
    AtaDrive* disk = volume->bridge != nullptr ? SimDisks::DiskOf(*volume->bridge) : nullptr;
    if (!part || disk == nullptr) return platform::RequestResult::Failure(platform::kErrorPathNotFound);
    const auto facts = ReadVolumeFacts(*disk, part->offset, part->length);
    if (!facts) return platform::RequestResult::Failure(kErrorUnrecognizedVolume);
    // The file system comes from the disk's present content, not from fileSystemName, so a
    // reformatted volume gets the right rule.
    if (facts->fileSystem == "NTFS") {
        if (label.size() > 32) return platform::RequestResult::Failure(platform::kErrorLabelTooLong);
        return SetNtfsLabel(*disk, part->offset, part->length, label, bench_.WorkDir() / "scratch") ? platform::RequestResult::Success()
                                                                       : platform::RequestResult::Failure(platform::kErrorWriteFault);
    }
    const std::uint32_t error = WriteVolumeLabel(*disk, part->offset, part->length, label);
    return error == 0 ? platform::RequestResult::Success() : platform::RequestResult::Failure(error);
}

// Needs both a folder for the letter and a present volume, so files cannot be reached while the
// bridge is away even though the host folder still exists.
std::optional<std::filesystem::path> SimVolumes::HostPath(const std::string& path) {
    bench_.Disks().Settle();
    const auto parsed = platform::ParseDrivePath(path);
    if (!parsed) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto folder = folders_.find(parsed->drive);
    if (folder == folders_.end()) return std::nullopt;
    const auto volume = volumes_.find(parsed->drive);
    if (volume == volumes_.end() || !PresentLocked(volume->second)) return std::nullopt;
    return platform::JoinBelow(folder->second, *parsed);
}

// The folder is kept apart from the volume and survives RemoveVolume, so a volume added later
// under the same letter sees the same files. A failure to create it is not reported here.
void SimVolumes::SetVolumeFolder(char letter, const std::filesystem::path& folder) {
    letter = UpperLetter(letter);
    if (letter < 'A' || letter > 'Z') return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::lock_guard lock(mutex_);
    folders_[letter] = folder;
}

std::optional<std::filesystem::path> SimVolumes::VolumeFolder(char letter) const {
    std::lock_guard lock(mutex_);
    const auto it = folders_.find(UpperLetter(letter));
    if (it == folders_.end()) return std::nullopt;
    return it->second;
}

void SimVolumes::AddVolume(const SimVolume& volume) {
    SimVolume added = volume;
    added.letter = UpperLetter(volume.letter);
    if (added.letter < 'A' || added.letter > 'Z') return;
    // Drops any older volume on this letter first, so that its device path is unregistered before
    // the new one is registered. This must come before the lock, which RemoveVolume takes itself.
    RemoveVolume(added.letter);
    std::lock_guard lock(mutex_);
    if (added.bridge != nullptr) {
        bench_.Paths().Register(platform::VolumePath(added.letter), *added.bridge, added.partitionNumber);
    }
    volumes_[added.letter] = added;
}

void SimVolumes::AddNetworkDrive(char letter) {
    SimVolume drive;
    drive.letter = letter;
    drive.type = platform::DriveType::Remote;
    drive.fileSystemName = "NTFS";
    AddVolume(drive);
}

void SimVolumes::RemoveVolume(char letter) {
    letter = UpperLetter(letter);
    std::lock_guard lock(mutex_);
    const auto it = volumes_.find(letter);
    if (it == volumes_.end()) return;
    // Must run before the erase, which makes the iterator invalid.
    if (it->second.bridge != nullptr) bench_.Paths().Unregister(platform::VolumePath(letter));
    volumes_.erase(it);
}

// Unlike Find, this neither settles the disks nor tests presence, so it also returns a volume
// whose bridge is away.
std::optional<SimVolume> SimVolumes::Volume(char letter) const {
    std::lock_guard lock(mutex_);
    const auto it = volumes_.find(UpperLetter(letter));
    if (it == volumes_.end()) return std::nullopt;
    return it->second;
}

void SimVolumes::SetWindowsDirectory(std::string folder) {
    std::lock_guard lock(mutex_);
    windowsDirectory_ = std::move(folder);
}

// An empty function turns the hook off.
void SimVolumes::SetMaskReadHook(std::function<void(int)> hook) {
    std::lock_guard lock(mutex_);
    maskHook_ = std::move(hook);
}

int SimVolumes::MaskReads() const {
    std::lock_guard lock(mutex_);
    return maskReads_;
}

// Affects Geometry alone and lasts until it is set back.
void SimVolumes::SetGeometryFails(bool fails) {
    std::lock_guard lock(mutex_);
    geometryFails_ = fails;
}

}  // namespace kmp::sim
