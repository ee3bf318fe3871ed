#pragma once
// The join of disk records with their USB parents: each disk or CD-ROM drive's instance ID is
// cut to the "path form" that appears inside its interface path, and every record whose path
// holds a path form takes that device's parent ID and device instances.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/disk_list.h"
#include "platform/device_tree.h"

namespace kmp {

// The parent map holds at most this many items; IDs are taken whole whatever their length.
inline constexpr std::size_t kParentMapCapacity = 256;

struct ParentMapItem {
    std::string parentId;  // lower case
    std::string pathForm;  // lower case, '/' already turned into '#'
    platform::DevInst device = platform::kNoDevInst;
    platform::DevInst parent = platform::kNoDevInst;
};

// "USBSTOR\DISK&VEN_X&PROD_Y&REV_1.00\0123&0" -> "disk&ven_x&prod_y&rev_1.00#0123&0":
// lower case, the enumerator name and its backslash cut ("USBSTOR" and "SCSI", prefixes
// compared with case), the first remaining backslash and every '/' as '#'. nullopt for any
// other ID or one with nothing left after the cut.
[[nodiscard]] std::optional<std::string> PathFormOf(std::string_view instanceId);

// True when the path form appears in the interface path as whole '#'-separated pieces
// (letters compared without regard to case), so that a short or odd ID cannot claim the
// interfaces of other devices.
[[nodiscard]] bool PathHoldsPathForm(std::string_view interfacePath, std::string_view pathForm);

// The map of one setup class from the installed device tree. Devices without a usable ID, a
// parent, or a parent ID that fits a record are left out.
[[nodiscard]] std::vector<ParentMapItem> BuildParentMap(platform::SetupClass setupClass);

// Copies the parent ID and both instances of every matching item into each record; a later
// match overwrites an earlier one.
void JoinParents(std::span<DiskRecord> records, const std::vector<ParentMapItem>& map);

[[nodiscard]] std::string AsciiLower(std::string_view text);
[[nodiscard]] bool ContainsIgnoringCase(std::string_view text, std::string_view part);

}  // namespace kmp
