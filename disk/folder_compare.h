#pragma once
// The folder compare that proves a software copy: the destination must hold as many folders
// and files as the source had at START, and every source file a twin of the same name, size
// and time stamp (and, with "Advance Compare", the same bytes).
//
// The walk works on host paths; each path also carries the program's own text for it, which
// is what a mismatch message shows. Folder links are never followed: they are neither counted
// nor walked. A file link counts as the file it points to.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "disk/folder_counters.h"

namespace kmp {

struct TreePath {
    std::filesystem::path host;
    std::string text;  // the program's path, e.g. "E:\img\setup.exe"
};

// The folder text followed by the name, with one backslash between them.
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view name);
[[nodiscard]] TreePath JoinPath(const TreePath& folder, std::string_view name);

// A file time as the listing gives it: DOS date and time in local time, so seconds count in
// steps of two. Ordered like the moments they stand for.
[[nodiscard]] std::int64_t DosDateTimeOf(std::filesystem::file_time_type time);

// Walks `source` (and, with `compare`, the same names under `destination`), adding every
// folder and file to `counters`. Skips "System Volume Information" and "RECYCLER" (exact
// case). With `compare`, every file goes through CompareFiles and the walk stops at the first
// mismatch. False when a folder is missing or a file did not match.
bool WalkFolder(const TreePath& source, const TreePath& destination, bool compare, FolderCounters& counters);

// Existence, name (exact case), 64-bit size, DOS time and, when `content` is set, the bytes.
// On a mismatch a "Fail " box names the destination and what differed.
bool CompareFiles(const TreePath& source, const TreePath& destination, bool content);

// Both files open, have the same size and the same bytes.
[[nodiscard]] bool CompareFileContent(const std::filesystem::path& a, const std::filesystem::path& b);

// 1 when the destination holds exactly the counts in `counters` (those of the source at
// START) and every source file matches its twin; else 0. Leaves the recount in `counters`.
int CompareFolders(const TreePath& source, const TreePath& destination, FolderCounters& counters);

// The same over the program's paths: the source folder ("C:\\img\\") and the destination
// folder on a volume ("E:\\img"), each through the path rule. A path that names no host folder
// fails like a missing folder. `destination` is unused without `compare`.
bool WalkFolder(const std::string& source, const std::string& destination, bool compare, FolderCounters& counters);
int CompareFolders(const std::string& source, const std::string& destination, FolderCounters& counters);

}  // namespace kmp
