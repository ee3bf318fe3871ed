#pragma once
// Host image files for disk tests: a temporary folder, a sparse image, a copy of a byte range
// (the check tools have no offset option), and running a check tool (a Linux host's; elsewhere
// no tool runs).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/positional_file.h"
#include "support/host_skips.h"

namespace kmp::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& stem) {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        std::mt19937 engine(random());
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            std::string name = stem + "-";
            for (int i = 0; i < 6; ++i) name += kLetters[engine() % (sizeof kLetters - 1)];
            const auto candidate = std::filesystem::temp_directory_path() / name;
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
        }
        if (path_.empty()) throw std::runtime_error("no temporary folder");
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// An open image file, closed on destruction.
class ImageFile {
public:
    ImageFile() = default;
    explicit ImageFile(std::unique_ptr<platform::PositionalFile> file) : file_(std::move(file)) {}
    [[nodiscard]] platform::PositionalFile* get() const { return file_.get(); }

private:
    std::unique_ptr<platform::PositionalFile> file_;
};

// A fresh sparse file of `bytes` bytes, open for reading and writing.
inline ImageFile CreateSparseImage(const std::filesystem::path& path, std::uint64_t bytes) {
    auto file = platform::PositionalFile::Create(path, bytes);
    if (!file) throw std::runtime_error("cannot create " + path.string());
    return ImageFile(std::move(file));
}

inline bool PWriteAll(platform::PositionalFile* file, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    return file->WriteAt({data, size}, offset);
}

inline bool PReadAll(platform::PositionalFile* file, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    return file->ReadAt({data, size}, offset);
}

inline std::vector<std::uint8_t> ReadBytes(platform::PositionalFile* file, std::uint64_t offset, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    if (!PReadAll(file, bytes.data(), size, offset)) throw std::runtime_error("short read");
    return bytes;
}

// Copies [offset, offset + length) of `source` into a new sparse file, only its data
// (tests/support/<host>/disk_image_host.cpp: the data extents on POSIX).
void ExtractRange(const std::filesystem::path& source, std::uint64_t offset, std::uint64_t length,
                  const std::filesystem::path& target);

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Runs a shell command line built by the test itself (fixed tool names, temporary paths) on a
// Linux host; elsewhere it runs nothing and ends with -1 (tests/support/<host>/disk_image_host.cpp).
ToolRun RunTool(const std::string& commandLine);

inline bool ToolPresent(const std::string& name) {
    return !kWindowsHost && RunTool("command -v " + name + " >/dev/null").exitCode == 0;
}

}  // namespace kmp::test
