#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/volume_files.h"
#include "platform/volumes.h"
#include "platform/win32/windows_api.h"

namespace kmp::platform {
namespace {

class HostFile final : public VolumeFile {
public:
    explicit HostFile(HANDLE file) : file_(file) {}
    ~HostFile() override { ::CloseHandle(file_); }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    IoResult Write(std::span<const std::uint8_t> data) override {
        std::uint64_t done = 0;
        while (done < data.size()) {
            DWORD n = 0;
            if (!::WriteFile(file_, data.data() + done, Chunk(data.size() - done), &n, nullptr)) {
                return {false, static_cast<std::uint32_t>(::GetLastError()), done};
            }
            if (n == 0) return {false, kErrorWriteFault, done};
            done += n;
        }
        return {true, 0, done};
    }

    IoResult Read(std::span<std::uint8_t> data) override {
        std::uint64_t done = 0;
        while (done < data.size()) {
            DWORD n = 0;
            if (!::ReadFile(file_, data.data() + done, Chunk(data.size() - done), &n, nullptr)) {
                return {false, static_cast<std::uint32_t>(::GetLastError()), done};
            }
            if (n == 0) break;  // end of file: a short read
            done += n;
        }
        return {true, 0, done};
    }

private:
    // Whole sectors stay whole: the limit is a multiple of every sector size.
    static DWORD Chunk(std::uint64_t left) { return static_cast<DWORD>(std::min<std::uint64_t>(left, 1u << 30)); }
    HANDLE file_;
};

}  // namespace

OpenedFile OpenHostFile(const std::filesystem::path& file, FileOpenMode mode, bool unbuffered) {
    const bool create = mode == FileOpenMode::CreateNew;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (unbuffered ? FILE_FLAG_NO_BUFFERING : 0);
    HANDLE opened = ::CreateFileW(file.c_str(), create ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                                  create ? CREATE_NEW : OPEN_EXISTING, flags, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return {nullptr, static_cast<std::uint32_t>(::GetLastError())};
    return {std::make_unique<HostFile>(opened), 0};
}

RequestResult DeleteHostFile(const std::filesystem::path& file) {
    if (!::DeleteFileW(file.c_str())) return RequestResult::Failure(static_cast<std::uint32_t>(::GetLastError()));
    return RequestResult::Success();
}

bool IsHostFile(const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace kmp::platform
