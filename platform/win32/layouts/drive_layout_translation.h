#pragma once
// The disk requests' records, built and read by offset: drive geometry, device number, the
// partition information (extended form), its set request, the create-disk request, the verify
// request, and the drive layouts in their extended and older forms. Layouts read from a disk
// are outside input: the entry count never reaches past the bytes the system returned.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/disk_layout.h"
#include "platform/transport.h"
#include "platform/volumes.h"

namespace kmp::platform::win32 {

inline constexpr std::size_t kDiskGeometrySize = 24;
inline constexpr std::size_t kDeviceNumberSize = 12;
inline constexpr std::size_t kPartitionInformationExSize = 144;
inline constexpr std::size_t kDriveLayoutExHeaderSize = 48;
inline constexpr std::size_t kPartitionInformationSize = 32;
inline constexpr std::size_t kDriveLayoutHeaderSize = 8;
inline constexpr std::size_t kSetPartitionInformationExSize = 120;
inline constexpr std::size_t kCreateDiskSize = 24;
inline constexpr std::size_t kVerifyInformationSize = 16;
inline constexpr std::size_t kGptNameCharacters = 36;

namespace layout_field {
// Drive geometry.
inline constexpr std::size_t kCylinders = 0;
inline constexpr std::size_t kMediaType = 8;
inline constexpr std::size_t kTracksPerCylinder = 12;
inline constexpr std::size_t kSectorsPerTrack = 16;
inline constexpr std::size_t kBytesPerSector = 20;
// Partition information, extended form.
inline constexpr std::size_t kExStyle = 0;
inline constexpr std::size_t kExStartingOffset = 8;
inline constexpr std::size_t kExPartitionLength = 16;
inline constexpr std::size_t kExPartitionNumber = 24;
inline constexpr std::size_t kExRewritePartition = 28;
inline constexpr std::size_t kExMbrPartitionType = 32;
inline constexpr std::size_t kExMbrBootIndicator = 33;
inline constexpr std::size_t kExMbrRecognized = 34;
inline constexpr std::size_t kExMbrHiddenSectors = 36;
inline constexpr std::size_t kExGptPartitionType = 32;
inline constexpr std::size_t kExGptPartitionId = 48;
inline constexpr std::size_t kExGptAttributes = 64;
inline constexpr std::size_t kExGptName = 72;
// Drive layout, extended form.
inline constexpr std::size_t kLayoutExStyle = 0;
inline constexpr std::size_t kLayoutExCount = 4;
inline constexpr std::size_t kLayoutExMbrSignature = 8;
inline constexpr std::size_t kLayoutExGptDiskId = 8;
inline constexpr std::size_t kLayoutExGptStartingUsableOffset = 24;
inline constexpr std::size_t kLayoutExGptUsableLength = 32;
inline constexpr std::size_t kLayoutExGptMaxPartitionCount = 40;
// Partition information and drive layout, older form.
inline constexpr std::size_t kStartingOffset = 0;
inline constexpr std::size_t kPartitionLength = 8;
inline constexpr std::size_t kHiddenSectors = 16;
inline constexpr std::size_t kPartitionNumber = 20;
inline constexpr std::size_t kPartitionType = 24;
inline constexpr std::size_t kBootIndicator = 25;
inline constexpr std::size_t kRecognizedPartition = 26;
inline constexpr std::size_t kRewritePartition = 27;
inline constexpr std::size_t kLayoutCount = 0;
inline constexpr std::size_t kLayoutSignature = 4;
// Set partition information, extended form: the style, then the MBR type or the GPT fields.
inline constexpr std::size_t kSetStyle = 0;
inline constexpr std::size_t kSetMbrPartitionType = 8;
inline constexpr std::size_t kSetGptPartitionType = 8;
inline constexpr std::size_t kSetGptPartitionId = 24;
inline constexpr std::size_t kSetGptAttributes = 40;
inline constexpr std::size_t kSetGptName = 48;
// Create disk.
inline constexpr std::size_t kCreateStyle = 0;
inline constexpr std::size_t kCreateMbrSignature = 4;
inline constexpr std::size_t kCreateGptDiskId = 4;
inline constexpr std::size_t kCreateGptMaxPartitionCount = 20;
// Verify.
inline constexpr std::size_t kVerifyStartingOffset = 0;
inline constexpr std::size_t kVerifyLength = 8;
}  // namespace layout_field

[[nodiscard]] DiskGeometry ParseDiskGeometry(std::span<const std::uint8_t> answer);
[[nodiscard]] DeviceNumber ParseDeviceNumber(std::span<const std::uint8_t> answer);

[[nodiscard]] PartitionInformation ParsePartitionInformationEx(std::span<const std::uint8_t> entry);
void WritePartitionInformationEx(const PartitionInformation& partition, std::span<std::uint8_t> entry);

// The buffer size a layout request gets for room of `entries` entries.
[[nodiscard]] std::size_t DriveLayoutBufferSize(LayoutForm form, std::uint32_t entries);

// nullopt when the answer is shorter than its header; entries beyond the returned bytes are dropped.
[[nodiscard]] std::optional<DriveLayout> ParseDriveLayout(LayoutForm form, std::span<const std::uint8_t> answer);
// The layout as its set request carries it (the older form writes MBR fields only).
[[nodiscard]] std::vector<std::uint8_t> DriveLayoutRequest(LayoutForm form, const DriveLayout& layout);

[[nodiscard]] std::vector<std::uint8_t> SetPartitionInformationRequest(const PartitionInfoUpdate& update);
[[nodiscard]] std::vector<std::uint8_t> CreateDiskRequestBytes(const CreateDiskRequest& request);
[[nodiscard]] std::vector<std::uint8_t> VerifyRequest(std::uint64_t offset, std::uint32_t length);

}  // namespace kmp::platform::win32
