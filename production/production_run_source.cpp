/*
 * Turns the source text into what the copy works from, asking the disk whether it names a folder,
 * and strips the pattern again for the compare.
 */
#include "production/production_run_source.h"

#include <filesystem>
#include <system_error>

#include "platform/host_file_names.h"

namespace kmp {
namespace {

constexpr std::string_view kAllFiles = "*.*";

bool IsExistingFolder(std::string_view text) {
    // A name that HostFileName cannot give, or a failed disk query, counts as no folder; the
    // error_code form keeps the query from throwing.
    const auto host = platform::HostFileName(text);
    std::error_code error;
    return host && std::filesystem::is_directory(*host, error);
}

// Up to and with the last "\" (or the drive's ":"); empty when there is none.
std::string FolderPart(std::string_view text) {
    const auto end = text.find_last_of("\\:");
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string WithPattern(std::string folder) {
    // An empty folder gets no backslash, so a bare file name becomes "*.*" and not "\*.*".
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + std::string(kAllFiles);
}

}  // namespace

std::string PrepareCopySource(std::string_view text) {
    if (text.find(kAllFiles) == std::string_view::npos) {
        // With "C:\img\a.bin" as a file, FolderPart gives "C:\img\" and the result is
        // "C:\img\*.*".
        return IsExistingFolder(text) ? WithPattern(std::string(text)) : WithPattern(FolderPart(text));
    }
    return IsExistingFolder(text) ? std::string(text) : FolderPart(text);
}

std::string CompareSourceFolder(std::string_view copySource) {
    if (copySource.find(kAllFiles) == std::string_view::npos || copySource.size() < kAllFiles.size()) {
        return std::string(copySource);
    }
    return std::string(copySource.substr(0, copySource.size() - kAllFiles.size()));
}

}  // namespace kmp
