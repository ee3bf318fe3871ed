#include "platform/host_file_names.h"

#include <string>

#include "platform/drive_paths.h"
#include "platform/services.h"
#include "platform/volumes.h"
#include "platform/win32/wide_text.h"

namespace kmp::platform {

// A Windows name is the host's own name. The letters the installed volumes serve go through
// them, so with the bench installed a letter it simulates reaches the bench's folder and never
// the real drive of that letter.
std::optional<std::filesystem::path> HostFileName(std::string_view name) {
    const std::string text(name);
    if (name.size() < 2 || name[1] != ':') return std::nullopt;  // relative, "\dir", UNC, devices
    const auto parsed = ParseDrivePath(text);
    if (!parsed) return std::nullopt;
    const int index = parsed->drive - 'A';
    if (index >= 0 && index < 26 && (GetVolumes().LogicalDrives() & (1u << index)) != 0) {
        return GetVolumes().HostPath(text);
    }
    return std::filesystem::path(win32::Widen(text));
}

}  // namespace kmp::platform
