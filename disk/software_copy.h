#pragma once
// The software image copy: the contents of a source folder (files and subfolders) into a
// destination folder on the device's volume, silently, keeping each file's modification time.
//
// Folder links in the source are not followed (not copied); a file link is copied as the file
// it points to. Nothing is written through a link in the destination, and a destination
// inside the source is refused, so the copy cannot run away or leave its folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kmp {

struct CopyOptions {
    // The destination keeps times in steps of two seconds (FAT): copied times are floored.
    bool twoSecondTimes = false;
};

// Creates `destination` when missing (one level, else the whole chain), then copies. False at
// the first entry that cannot be copied (special files and broken links included).
[[nodiscard]] bool CopyFolderContents(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      const CopyOptions& options);

// What the run hands a worker: the copy pattern (the image folder, a backslash, "*.*"), the
// compare's source folder (the pattern without "*.*") and the destination "X:\\<folder>".
[[nodiscard]] std::string SoftwareCopyPattern(std::string_view imageFolder);
[[nodiscard]] std::string SoftwareCompareFolder(std::string_view copyPattern);
[[nodiscard]] std::string SoftwareDestination(char driveLetter, std::string_view destinationFolder);

// The host folder of a folder on a volume as the program writes it ("E:\\img"): below the
// volume's root by the path rule, and not reached through a link on the volume. nullopt
// otherwise.
[[nodiscard]] std::optional<std::filesystem::path> VolumeFolderHostPath(const std::string& folder);

// The source as the program hands it over ("C:\\img\\*.*": the folder and the pattern) to the
// host folder; nullopt when it names none.
[[nodiscard]] std::optional<std::filesystem::path> SourceFolderHostPath(const std::string& sourcePattern);

// The software copy step: the contents of the source pattern's folder into the destination
// folder on a volume ("E:\\img"), created when missing. Times are floored to two seconds on a
// FAT volume, as it stores them. 1 when everything was copied, else 0.
int SWCopy(const std::string& sourcePattern, const std::string& destinationFolder);

}  // namespace kmp
