#pragma once
// One UTF-16 unit of an NTFS volume's name, changed in place in the $Volume record and its
// mirror. ntfslabel reads any argument that begins with "-" as one of its switches, so the
// bench sets such a label with another first character and puts the "-" in afterwards.
#include <cstddef>
#include <filesystem>

namespace kmp::sim {

// Unit `index` of the volume name in the NTFS image at `image` becomes `to` where it reads
// `from`. False when the image holds no such name (nothing is changed then).
bool ReplaceNtfsVolumeNameUnit(const std::filesystem::path& image, std::size_t index, char16_t from, char16_t to);

}  // namespace kmp::sim
