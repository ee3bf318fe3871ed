#pragma once
// Where a file name from the settings or an operator's choice points on this host.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kmp::platform {

// A drive-form name ("C:\fw\image.bin") through the installed volumes' HostPath; a name that is
// absolute on this host as it is (the program writes the host path of its own folder into
// settings, as for a bare pattern file name); nullopt for anything else: relative and
// drive-relative names, "\dir" without a drive, UNC and device paths.
[[nodiscard]] std::optional<std::filesystem::path> HostFileName(std::string_view name);

}  // namespace kmp::platform
