/*
 * Links device interface paths to the USB devices above them. BuildParentMap walks a setup class
 * and stores, for each usable device, its instance ID rewritten by PathFormOf into the spelling
 * used inside interface paths, along with its parent. JoinParents then looks for those forms in
 * the records' paths and copies the parent over.
 */
#include "device/disk_parent_map.h"

#include <algorithm>

#include "platform/services.h"

namespace kmp {
namespace {

// Changes A-Z only, so the result does not depend on the locale.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    return lower;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return AsciiLower(text).find(AsciiLower(part)) != std::string::npos;
}

std::optional<std::string> PathFormOf(std::string_view instanceId) {
    std::size_t cut = 0;
    if (instanceId.starts_with("USBSTOR")) {
        // The cut drops the enumerator name and its backslash: "USBSTOR\DISK&VEN_X\12&0" becomes
        // "disk&ven_x#12&0". The prefix test is case-sensitive.
        cut = 8;
    } else if (instanceId.starts_with("SCSI")) {
        cut = 5;
    } else {
        return std::nullopt;
    }
    if (instanceId.size() <= cut) return std::nullopt;
    std::string form = AsciiLower(instanceId.substr(cut));
    if (auto slash = form.find('\\'); slash != std::string::npos) form[slash] = '#';
    std::replace(form.begin(), form.end(), '/', '#');
    return form;
}

bool PathHoldsPathForm(std::string_view interfacePath, std::string_view pathForm) {
    if (pathForm.empty()) return false;
    const std::string path = AsciiLower(interfacePath);
    const std::string form = AsciiLower(pathForm);
    // The form must be bounded by "#" or the path's end, so one ending in "#12" does not match a
    // path with "#123". The search resumes one character on, as a later occurrence may still fit.
    for (std::size_t at = path.find(form); at != std::string::npos; at = path.find(form, at + 1)) {
        const std::size_t end = at + form.size();
        const bool startsPiece = at > 0 && path[at - 1] == '#';
        const bool endsPiece = end == path.size() || path[end] == '#';
        if (startsPiece && endsPiece) return true;
    }
    return false;
}

std::vector<ParentMapItem> BuildParentMap(platform::SetupClass setupClass) {
    platform::DeviceTree& tree = platform::GetDeviceTree();
    std::vector<ParentMapItem> map;
    const auto devices = tree.ListClassDevices(setupClass);
    if (!devices) return map;
    for (platform::DevInst device : *devices) {
        // Counts accepted items; skipped devices do not use up the capacity.
        if (map.size() >= kParentMapCapacity) break;
        const auto id = tree.DeviceId(device);
        if (!id) continue;
        auto form = PathFormOf(*id);
        if (!form) continue;
        const auto parent = tree.Parent(device);
        if (!parent || *parent == platform::kNoDevInst) continue;
        const auto parentId = tree.DeviceId(*parent);
        // A parent ID is the join key for hub ports: kept whole, never cut.
        if (!parentId || parentId->empty()) continue;
        map.push_back(ParentMapItem{AsciiLower(*parentId), std::move(*form), device, *parent});
    }
    return map;
}

void JoinParents(std::span<DiskRecord> records, const std::vector<ParentMapItem>& map) {
    for (DiskRecord& record : records) {
        if (record.interfacePath.empty()) continue;
        for (const ParentMapItem& item : map) {
            // There is no break after a match, so the last matching item wins. A record without a
            // match keeps the values it had, which the CD-ROM pass relies on.
            if (!PathHoldsPathForm(record.interfacePath, item.pathForm)) continue;
            record.parentId = item.parentId;
            record.diskInstance = item.device;
            record.parentInstance = item.parent;
        }
    }
}

}  // namespace kmp
