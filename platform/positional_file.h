#pragma once
// A host file read and written at byte offsets, from any thread at once (the bench's disk
// images). Reads past the written end give zeros.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace kmp::platform {

class PositionalFile {
public:
    // Creates or empties `file` and gives it `size` bytes, sparse where the host allows; null
    // when that fails.
    [[nodiscard]] static std::unique_ptr<PositionalFile> Create(const std::filesystem::path& file, std::uint64_t size);
    // An existing file, for reading and writing; null when it cannot be opened.
    [[nodiscard]] static std::unique_ptr<PositionalFile> Open(const std::filesystem::path& file);
    PositionalFile(const PositionalFile&) = delete;
    PositionalFile& operator=(const PositionalFile&) = delete;
    ~PositionalFile();

    [[nodiscard]] bool ReadAt(std::span<std::uint8_t> out, std::uint64_t offset) const;
    [[nodiscard]] bool WriteAt(std::span<const std::uint8_t> in, std::uint64_t offset);

private:
    struct Handle;
    explicit PositionalFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace kmp::platform
