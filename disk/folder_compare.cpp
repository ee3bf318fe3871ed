#include "disk/folder_compare.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "disk/software_copy.h"
#include "platform/host_file_names.h"
#include "platform/local_time.h"
#include "platform/services.h"

namespace kmp {
namespace {

namespace fs = std::filesystem;

// Each of the two buffers has this size, so a content compare holds up to 32 MiB.
constexpr std::size_t kComparePiece = 16u << 20;

// Windows makes these folders by itself. Both walks leave them out, so their presence on one side
// does not upset the counts.
bool SkippedFolder(const std::string& name) { return name == "System Volume Information" || name == "RECYCLER"; }

// Both buffers of a content compare, made once per walk and only when a file needs them.
class CompareBuffers {
public:
    char* First() { return Ensure(first_); }
    char* Second() { return Ensure(second_); }

private:
    static char* Ensure(std::unique_ptr<char[]>& buffer) {
        // The memory stays uninitialised, which is fine because only bytes that fread delivered
        // are compared.
        if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kComparePiece);
        return buffer.get();
    }
    std::unique_ptr<char[]> first_;
    std::unique_ptr<char[]> second_;
};

// Opened by the path itself (wide on Windows), so no name is lost to a code page.
std::unique_ptr<std::ifstream> OpenForReading(const fs::path& path) {
    auto file = std::make_unique<std::ifstream>();
    file->rdbuf()->pubsetbuf(nullptr, 0);  // whole pieces are read anyway
    file->open(path, std::ios::binary);
    return file;
}

std::size_t ReadPiece(std::ifstream& file, char* into, std::size_t piece) {
    file.read(into, static_cast<std::streamsize>(piece));
    return static_cast<std::size_t>(file.gcount());
}

bool SameContent(const fs::path& a, const fs::path& b, CompareBuffers& buffers) {
    std::error_code ec;
    const auto sizeA = fs::file_size(a, ec);
    if (ec) return false;
    const auto sizeB = fs::file_size(b, ec);
    if (ec || sizeA != sizeB) return false;
    const auto fileA = OpenForReading(a);
    const auto fileB = OpenForReading(b);
    if (!fileA->is_open() || !fileB->is_open()) return false;
    std::uintmax_t left = sizeA;
    while (left > 0) {
        const std::size_t piece = left < kComparePiece ? static_cast<std::size_t>(left) : kComparePiece;
        const std::size_t readA = ReadPiece(*fileA, buffers.First(), piece);
        const std::size_t readB = ReadPiece(*fileB, buffers.Second(), piece);
        if (readB == 0 || readA != readB || std::memcmp(buffers.First(), buffers.Second(), readB) != 0) return false;
        left -= readB;
    }
    return true;
}

// Works on ASCII only and ignores the locale, so accented letters have to match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// The destination volumes do not tell names apart by case: the entry a name finds there, and
// the name it is listed under. nullopt when nothing answers to the name.
std::optional<fs::path> FindIgnoringCase(const fs::path& path) {
    std::error_code ec;
    // A direct hit spares the listing of the parent folder.
    if (fs::exists(path, ec)) return path;
    const std::string wanted = path.filename().string();
    // The first entry that differs only in case wins. A parent that cannot be listed ends the loop
    // at once and counts as not found.
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (SameIgnoringCase(it->path().filename().string(), wanted)) return it->path();
    }
    return std::nullopt;
}

// A file the listing can show: a regular file, or a link to one.
bool ListedFile(const fs::path& path) {
    // A failed query returns false, so an entry that cannot be examined is not a listed file.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Takes off one backslash at most, so that the message text reads "E:\img" and not "E:\img\".
std::string WithoutTrailingBackslash(std::string text) {
    if (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
}

void ShowMismatch(const std::string& text) {
    platform::GetDialogs().ShowMessage(
        {platform::MessageStyle::System, "Fail ", text, platform::MessageIcon::None, platform::MessageButtons::Ok});
}

// The first difference decides the message, with the cheap checks ahead of the content. In
// failure, null means a match, and an empty string means a mismatch whose box shows the path
// alone.
bool CompareFilesWith(const TreePath& a, const TreePath& b, bool content, CompareBuffers& buffers) {
    std::string text = WithoutTrailingBackslash(b.text);
    const auto found = FindIgnoringCase(b.host);
    const char* failure = nullptr;
    if (!found) {
        failure = " doesn't exist!!!";
    } else if (!ListedFile(a.host) || !ListedFile(*found)) {
        failure = "";
    } else {
        std::error_code ec;
        // Each query runs only if those before it succeeded. A later success would clear ec and
        // hide the earlier error.
        const auto sizeA = fs::file_size(a.host, ec);
        const auto sizeB = ec ? 0 : fs::file_size(*found, ec);
        const auto timeA = ec ? fs::file_time_type{} : fs::last_write_time(a.host, ec);
        const auto timeB = ec ? fs::file_time_type{} : fs::last_write_time(*found, ec);
        if (ec) {
            failure = "";
        } else if (a.host.filename() != found->filename()) {
            // A twin found only by ignoring case ends here, such as "Setup.exe" against
            // "SETUP.EXE".
            failure = " Name does't match!!!";
        } else if (sizeA != sizeB) {
            failure = " Size does't match!!";
        } else if (DosDateTimeOf(timeA) != DosDateTimeOf(timeB)) {
            // FAT keeps write times in steps of two seconds, so exact times would differ after a
            // good copy. Seconds 4 and 5 match, 5 and 6 do not.
            failure = " Time does't match!!";
        } else if (content && !SameContent(a.host, *found, buffers)) {
            failure = " File Content does't match!!";
        }
    }
    if (failure == nullptr) return true;
    ShowMismatch(text + failure);
    return false;
}

// Goes depth first and stops at the first failure, leaving in counters what was counted up to
// then. The top folder itself is not counted.
bool WalkWith(const TreePath& source, const TreePath& destination, bool compare, FolderCounters& counters,
              CompareBuffers& buffers) {
    std::error_code ec;
    if (!fs::is_directory(source.host, ec)) return false;
    // The destination is examined only for a compare, so a counting walk may pass an empty path.
    if (compare && !fs::is_directory(destination.host, ec)) return false;
    for (fs::directory_iterator it(source.host, ec), end; it != end; it.increment(ec)) {
        if (ec) return false;
        const std::string name = it->path().filename().string();
        std::error_code entryError;
        const bool link = it->is_symlink(entryError);
        // This query follows links, so a link to a folder also counts as a folder and is caught by
        // the link test below. Whatever is not a folder counts as a file, even a link whose target
        // is gone.
        const bool folder = it->is_directory(entryError);
        if (folder) {
            if (link || SkippedFolder(name)) continue;
            ++counters.DirectoryCount;
            if (!WalkWith(JoinPath(source, name), JoinPath(destination, name), compare, counters, buffers)) {
                return false;
            }
            continue;
        }
        ++counters.FileCount;
        if (compare && !CompareFilesWith(JoinPath(source, name), JoinPath(destination, name),
                                         counters.bAdvenceCompare != 0, buffers)) {
            return false;
        }
    }
    // A failed open or step also puts the iterator at its end. Only ec tells a broken listing from
    // a complete one.
    return !ec;
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    // "E:" and "E:\" both give "E:\img" for the name "img"; an empty folder gives the bare name.
    if (!joined.empty() && joined.back() != '\\') joined += '\\';
    joined += name;
    return joined;
}

// Extends both forms together, the host path with the host's separator and the text with a
// backslash.
TreePath JoinPath(const TreePath& folder, std::string_view name) {
    return {folder.host / fs::path(std::string(name)), JoinPath(folder.text, name)};
}

std::int64_t DosDateTimeOf(fs::file_time_type time) {
    using namespace std::chrono;
    // Rounds down, also for times before 1970, where a plain cast would round towards zero.
    const auto seconds = floor<std::chrono::seconds>(file_clock::to_sys(time)).time_since_epoch().count();
    const platform::LocalTime t = platform::LocalTimeOfUnixSeconds(seconds);
    // Each factor is larger than the highest value of the field it makes room for, so fields
    // cannot run into each other and the numbers sort by year first.
    return ((((std::int64_t{t.year} * 16 + t.month) * 32 + t.day) * 32 + t.hour) * 64 + t.minute) * 32 + t.second / 2;
}

bool WalkFolder(const TreePath& source, const TreePath& destination, bool compare, FolderCounters& counters) {
    CompareBuffers buffers;
    return WalkWith(source, destination, compare, counters, buffers);
}

bool CompareFiles(const TreePath& source, const TreePath& destination, bool content) {
    CompareBuffers buffers;
    return CompareFilesWith(source, destination, content, buffers);
}

bool CompareFileContent(const fs::path& a, const fs::path& b) {
    CompareBuffers buffers;
    return SameContent(a, b, buffers);
}

int CompareFolders(const TreePath& source, const TreePath& destination, FolderCounters& counters) {
    // Kept because the walks reset and refill the same counters that hold the expected values.
    const FolderCounters kept = counters;
    std::error_code ec;
    if (!fs::is_directory(source.host, ec) || !fs::is_directory(destination.host, ec)) return 0;
    CompareBuffers buffers;
    const auto sameCounts = [&] {
        return counters.DirectoryCount == kept.DirectoryCount && counters.FileCount == kept.FileCount;
    };
    counters.DirectoryCount = 0;
    counters.FileCount = 0;
    // If START counted 10 files and the destination holds 11, the compare fails here, before any
    // file is read.
    if (!WalkWith(destination, {}, false, counters, buffers) || !sameCounts()) return 0;
    counters.DirectoryCount = 0;
    counters.FileCount = 0;
    // The source is counted anew as well, so files added or removed there since START also give 0.
    if (!WalkWith(source, destination, true, counters, buffers) || !sameCounts()) return 0;
    return 1;
}

bool WalkFolder(const std::string& source, const std::string& destination, bool compare, FolderCounters& counters) {
    const auto sourceHost = platform::HostFileName(source);
    if (!sourceHost) return false;
    // The text is set in either case, but the host path is looked up only when something will be
    // compared.
    TreePath to{{}, destination};
    if (compare) {
        const auto destinationHost = VolumeFolderHostPath(destination);
        if (!destinationHost) return false;
        to.host = *destinationHost;
    }
    return WalkFolder(TreePath{*sourceHost, source}, to, compare, counters);
}

int CompareFolders(const std::string& source, const std::string& destination, FolderCounters& counters) {
    const auto sourceHost = platform::HostFileName(source);
    const auto destinationHost = VolumeFolderHostPath(destination);
    // Returns before the counters are touched, so they keep the START values.
    if (!sourceHost || !destinationHost) return 0;
    return CompareFolders(TreePath{*sourceHost, source}, TreePath{*destinationHost, destination}, counters);
}

}  // namespace kmp
