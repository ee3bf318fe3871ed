#include "platform/locked_file.h"

#include <algorithm>

#include "platform/win32/windows_api.h"

namespace kmp::platform {

struct LockedFile::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

LockedFile::LockedFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

std::unique_ptr<LockedFile> LockedFile::Open(const std::filesystem::path& file, LockedOpen how) {
    // Appending only, readers allowed, every other writer refused while this stays open.
    HANDLE opened = ::CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ, nullptr, how == LockedOpen::CreateNew ? CREATE_NEW : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<LockedFile>(new LockedFile(std::make_unique<Handle>(Handle{opened})));
}

LockedFile::~LockedFile() { Close(); }

std::optional<std::uint64_t> LockedFile::Size() const {
    LARGE_INTEGER size{};
    if (!handle_ || !::GetFileSizeEx(handle_->file, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool LockedFile::Append(std::string_view bytes) {
    if (!handle_) return false;
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(handle_->file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool LockedFile::Close() {
    if (!handle_) return true;
    const HANDLE file = handle_->file;
    handle_.reset();
    return ::CloseHandle(file) != 0;
}

}  // namespace kmp::platform
