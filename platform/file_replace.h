#pragma once
// Replacing a small file's whole content so that it is never left half-written and keeps who
// owns it: the settings and yield files, which the operator and other programs also save.
#include <filesystem>
#include <string_view>

namespace kmp::platform {

// What every temporary file of a replace is named: "<file name>" + this + a unique tail.
inline constexpr std::string_view kReplaceTemporaryMark = ".kmp-new";

// Writes `content` as the whole new content of `file` (a regular file or one not yet made;
// links already followed by the caller):
// 1. Temporary files beside it that a killed write left (named with kReplaceTemporaryMark and
//    held by no writer) are removed.
// 2. The content goes into a new temporary file with a unique name in the same folder, held
//    locked while it is written, flushed to the disk, given the file's mode, owner and group,
//    and renamed over the file; the folder is flushed after the rename.
// 3. When the folder takes no new file, or the temporary cannot be given the file's owner and
//    group, an existing file that can be written is written in place: its bytes replaced, cut
//    to the new length, flushed and read back for a check.
// False when the content could not be written either way.
[[nodiscard]] bool ReplaceFileContent(const std::filesystem::path& file, std::string_view content);

}  // namespace kmp::platform
