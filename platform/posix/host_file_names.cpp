#include "platform/host_file_names.h"

#include <string>

#include "platform/drive_paths.h"
#include "platform/services.h"
#include "platform/volumes.h"

namespace kmp::platform {

std::optional<std::filesystem::path> HostFileName(std::string_view name) {
    const std::string text(name);
    if (name.size() >= 2 && name[1] == ':') {
        if (!ParseDrivePath(text)) return std::nullopt;
        return GetVolumes().HostPath(text);
    }
    if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;
    const std::filesystem::path host(text);
    if (!host.is_absolute()) return std::nullopt;
    return host;
}

}  // namespace kmp::platform
