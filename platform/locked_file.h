#pragma once
// A file held open for writing with other writers denied. On Windows that is the open's share
// mode (reading shared, writing denied); on POSIX, between instances of this program, an
// exclusive advisory lock taken without waiting: while another holder keeps it, the open fails.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace kmp::platform {

enum class LockedOpen {
    Existing,   // the file must exist
    CreateNew,  // the file must not exist yet; it is created empty
};

class LockedFile {
public:
    // Null when the file cannot be opened this way or another writer holds its lock.
    [[nodiscard]] static std::unique_ptr<LockedFile> Open(const std::filesystem::path& file, LockedOpen how);

    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile();

    // Bytes in the file now; nullopt when the query fails.
    [[nodiscard]] std::optional<std::uint64_t> Size() const;
    // Writes every byte at the end of the file; false when not all of them were written.
    [[nodiscard]] bool Append(std::string_view bytes);
    // Releases the lock and closes; false when the close reported an error. Idempotent.
    bool Close();

private:
    struct Handle;  // the host's open file; null once closed
    explicit LockedFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace kmp::platform
