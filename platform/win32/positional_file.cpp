#include "platform/positional_file.h"

#include <algorithm>

#include "platform/win32/windows_api.h"
// After windows.h: the sparse-file control code needs its types.
#include <winioctl.h>

namespace kmp::platform {
namespace {

OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

DWORD Chunk(std::size_t left) { return static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30)); }

}  // namespace

struct PositionalFile::Handle {
    explicit Handle(HANDLE opened) : file(opened) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { ::CloseHandle(file); }
    HANDLE file;
};

PositionalFile::PositionalFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PositionalFile::~PositionalFile() = default;

std::unique_ptr<PositionalFile> PositionalFile::Create(const std::filesystem::path& file, std::uint64_t size) {
    HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return nullptr;
    auto handle = std::make_unique<Handle>(opened);
    DWORD returned = 0;
    // Not every file system keeps sparse files; the size is set all the same.
    ::DeviceIoControl(opened, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(opened, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(opened)) return nullptr;
    return std::unique_ptr<PositionalFile>(new PositionalFile(std::move(handle)));
}

std::unique_ptr<PositionalFile> PositionalFile::Open(const std::filesystem::path& file) {
    HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<PositionalFile>(new PositionalFile(std::make_unique<Handle>(opened)));
}

bool PositionalFile::ReadAt(std::span<std::uint8_t> out, std::uint64_t offset) const {
    while (!out.empty()) {
        OVERLAPPED at = At(offset);
        DWORD n = 0;
        if (!::ReadFile(handle_->file, out.data(), Chunk(out.size()), &n, &at)) {
            if (::GetLastError() != ERROR_HANDLE_EOF) return false;
            n = 0;
        }
        if (n == 0) {  // past the end of the file: zeros
            std::fill(out.begin(), out.end(), 0);
            return true;
        }
        out = out.subspan(n);
        offset += n;
    }
    return true;
}

bool PositionalFile::WriteAt(std::span<const std::uint8_t> in, std::uint64_t offset) {
    while (!in.empty()) {
        OVERLAPPED at = At(offset);
        DWORD n = 0;
        if (!::WriteFile(handle_->file, in.data(), Chunk(in.size()), &n, &at) || n == 0) return false;
        in = in.subspan(n);
        offset += n;
    }
    return true;
}

}  // namespace kmp::platform
