#pragma once
// What the system reads from a volume's own bytes: its file system (from the boot sector),
// label, serial number, size and free space. FAT32 and exFAT labels can be set in place. The
// bytes are outside input: fields that do not describe a volume inside its partition give no
// file system.
#include <cstdint>
#include <optional>
#include <string>

namespace kmp::sim {

class AtaDrive;

struct VolumeFacts {
    std::string fileSystem;  // "FAT32", "exFAT", "NTFS"
    std::string label;
    std::uint32_t serial = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;
};

// The partition at `offset` (bytes) of `length` bytes; nullopt for a volume with no file system
// known here.
std::optional<VolumeFacts> ReadVolumeFacts(const AtaDrive& drive, std::uint64_t offset, std::uint64_t length);

// Writes the label of a FAT32 or exFAT volume (its root directory entry; for FAT32 the boot
// sector's copy too). 0 on success, else the system's error code: 154 for a label the file
// system cannot hold, 50 for another file system.
std::uint32_t WriteVolumeLabel(AtaDrive& drive, std::uint64_t offset, std::uint64_t length, const std::string& label);

}  // namespace kmp::sim
