/*
 * Copies a folder tree onto a volume and builds the path texts that go with it. SWCopy is the
 * entry: it turns the source pattern and the destination into host paths, asks the volume for its
 * file system to choose the time rounding, and calls CopyFolderContents. That checks the two
 * folders, creates the destination and starts CopyContents, which calls itself for each subfolder.
 * The first failure ends the whole copy, and what was already copied stays in place.
 */
#include "disk/software_copy.h"

#include <cctype>
#include <chrono>
#include <system_error>

#include "platform/drive_paths.h"
#include "platform/host_file_names.h"
#include "platform/services.h"
#include "platform/volumes.h"

namespace kmp {
namespace {

namespace fs = std::filesystem;

// Goes through the system clock, which counts from 1970, because the file clock's epoch depends on
// the library. A time of 12:00:07.9 becomes 12:00:07, then 12:00:06. The test is != 0 because an
// odd count before 1970 leaves -1.
fs::file_time_type FloorToTwoSeconds(fs::file_time_type time) {
    using namespace std::chrono;
    auto sys = floor<seconds>(file_clock::to_sys(time));
    if (sys.time_since_epoch().count() % 2 != 0) sys -= seconds(1);
    return file_clock::from_sys(sys);
}

// True when `inner` lies inside (or is) `outer`, both made absolute with links resolved.
bool Inside(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const auto a = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    const auto b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto ai = a.begin();
    // Compares whole components, so C:\img2 does not count as inside C:\img, as it would in a text
    // prefix test.
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // a trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

bool EnsureFolder(const fs::path& folder) {
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (fs::is_directory(status)) return true;
    if (fs::exists(status)) return false;  // a file or a link in the way
    if (fs::create_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    // The folder itself is asked, since create_directories also returns false when the folder
    // already exists, for instance because it was made in the meantime.
    return fs::is_directory(fs::symlink_status(folder, ec));
}

bool CopyFile(const fs::path& from, const fs::path& to, const CopyOptions& options) {
    std::error_code ec;
    const auto target = fs::symlink_status(to, ec);
    if (fs::exists(target) && !fs::is_regular_file(target)) return false;  // never write through a link
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec) return false;
    // The time is set after the contents, because writing them changes it. For a file link this
    // reads the time of the file it points to.
    auto time = fs::last_write_time(from, ec);
    if (ec) return false;
    if (options.twoSecondTimes) time = FloorToTwoSeconds(time);
    fs::last_write_time(to, time, ec);
    return !ec;
}

bool CopyContents(const fs::path& source, const fs::path& destination, const CopyOptions& options) {
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; it != end; it.increment(ec)) {
        if (ec) return false;
        const fs::path to = destination / it->path().filename();
        std::error_code entryError;
        // is_directory follows links, so this flag is what tells a linked folder from a real one.
        // Skipping it also keeps the recursion from looping through a link to a parent folder.
        const bool link = it->is_symlink(entryError);
        if (it->is_directory(entryError)) {
            if (link) continue;
            if (!EnsureFolder(to) || !CopyContents(it->path(), to, options)) return false;
        } else if (it->is_regular_file(entryError)) {
            if (!CopyFile(it->path(), to, options)) return false;
        } else {
            return false;  // a broken link, a device, a pipe: nothing a copy can take
        }
    }
    // A failed open or increment turns the iterator into the end, so the loop simply stops; ec
    // tells that apart from a finished folder.
    return !ec;
}

}  // namespace

bool CopyFolderContents(const fs::path& source, const fs::path& destination, const CopyOptions& options) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return false;
    // Tested before the destination is created: a copy of C:\img into C:\img\out could meet its
    // own output and descend into it again and again.
    if (Inside(destination, source)) return false;
    if (!EnsureFolder(destination)) return false;
    return CopyContents(source, destination, options);
}

std::string SoftwareCopyPattern(std::string_view imageFolder) { return std::string(imageFolder) + "\\*.*"; }

std::string SoftwareCompareFolder(std::string_view copyPattern) {
    return std::string(copyPattern.substr(0, copyPattern.size() >= 3 ? copyPattern.size() - 3 : 0));
}

std::string SoftwareDestination(char driveLetter, std::string_view destinationFolder) {
    return std::string(1, driveLetter) + ":\\" + std::string(destinationFolder);
}

std::optional<fs::path> VolumeFolderHostPath(const std::string& folder) {
    const auto parsed = platform::ParseDrivePath(folder);
    if (!parsed || parsed->lastIsPattern) return std::nullopt;
    auto& volumes = platform::GetVolumes();
    const auto root = volumes.HostPath(platform::DriveRootFolder(parsed->drive));
    const auto host = volumes.HostPath(folder);
    if (!root || !host) return std::nullopt;
    // Every folder that already exists between the root and the destination is a real one.
    fs::path walked = *root;
    for (const std::string& component : parsed->components) {
        walked /= component;
        std::error_code ec;
        const auto status = fs::symlink_status(walked, ec);
        // Nothing can exist below a missing folder, so the walk may stop here.
        if (!fs::exists(status)) break;
        if (fs::is_symlink(status)) return std::nullopt;
    }
    return host;
}

std::optional<fs::path> SourceFolderHostPath(const std::string& sourcePattern) {
    std::string folder = sourcePattern;
    constexpr std::string_view kAllFiles = "*.*";
    if (std::string_view(folder).ends_with(kAllFiles)) folder.resize(folder.size() - kAllFiles.size());
    return platform::HostFileName(folder);
}

int SWCopy(const std::string& sourcePattern, const std::string& destinationFolder) {
    const auto source = SourceFolderHostPath(sourcePattern);
    const auto destination = VolumeFolderHostPath(destinationFolder);
    if (!source || !destination) return 0;
    const auto info = platform::GetVolumes().QueryVolumeInformation(
        platform::DriveRootFolder(static_cast<char>(std::toupper(static_cast<unsigned char>(destinationFolder[0])))));
    CopyOptions options;
    // The prefix test takes FAT and FAT32 but not exFAT. If the query failed, the copy still runs,
    // with times left unrounded.
    options.twoSecondTimes = info.lastError == 0 && info.fileSystemName.rfind("FAT", 0) == 0;
    return CopyFolderContents(*source, *destination, options) ? 1 : 0;
}

}  // namespace kmp
