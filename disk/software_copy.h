#pragma once
// The software image copy: the contents of a source folder (files and subfolders) into a
// destination folder on the device's volume, silently, keeping each file's modification time.
//
// Folder links in the source are not followed (not copied); a file link is copied as the file
// it points to. Nothing is written through a link in the destination, and a destination
// inside the source is refused, so the copy cannot run away or leave its folder.
#include <filesystem>

namespace kmp {

struct CopyOptions {
    // The destination keeps times in steps of two seconds (FAT): copied times are floored.
    bool twoSecondTimes = false;
};

// Creates `destination` when missing (one level, else the whole chain), then copies. False at
// the first entry that cannot be copied (special files and broken links included).
[[nodiscard]] bool CopyFolderContents(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      const CopyOptions& options);

}  // namespace kmp
