#include "platform/file_replace.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/win32/windows_api.h"

namespace kmp::platform {
namespace {

constexpr int kNameAttempts = 16;
// Scanners and indexers open a new file for a moment: errors 5 and 32 are retried this often.
constexpr int kBusyAttempts = 20;
constexpr DWORD kBusyWaitMs = 50;
// A temporary older than this was left by a write that was killed.
constexpr std::uint64_t kStaleAfterMs = 60 * 1000;

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    [[nodiscard]] HANDLE Get() const { return handle_; }
    [[nodiscard]] bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Reports whether the close succeeded (a failed close can mean lost data).
    bool Close() {
        if (!Valid()) return true;
        const bool closed = ::CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

bool Busy(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// Runs `attempt` until it succeeds or fails with an error other than 5 or 32.
template <typename Attempt>
bool RetryingWhileBusy(Attempt attempt) {
    for (int i = 0; i < kBusyAttempts; ++i) {
        if (attempt()) return true;
        if (!Busy(::GetLastError())) return false;
        ::Sleep(kBusyWaitMs);
    }
    return false;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool ReadsBackAs(HANDLE file, std::string_view expected) {
    LARGE_INTEGER size{};
    LARGE_INTEGER start{};
    if (!::GetFileSizeEx(file, &size) || static_cast<std::uint64_t>(size.QuadPart) != expected.size() ||
        !::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return false;
    }
    std::string chunk(4096, '\0');
    while (!expected.empty()) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min(chunk.size(), expected.size()));
        if (!::ReadFile(file, chunk.data(), want, &got, nullptr) || got == 0) return false;
        if (expected.substr(0, got) != std::string_view(chunk.data(), got)) return false;
        expected.remove_prefix(got);
    }
    return true;
}

std::uint64_t FileTimeMs(const FILETIME& time) {
    return ((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 10000;
}

void RemoveStaleTemporaries(const std::filesystem::path& file) {
    const std::wstring pattern = file.wstring() + std::filesystem::path(kReplaceTemporaryMark).wstring() + L"*";
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME nowTime{};
    ::GetSystemTimeAsFileTime(&nowTime);
    const std::uint64_t now = FileTimeMs(nowTime);
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (now - std::min(now, FileTimeMs(found.ftLastWriteTime)) < kStaleAfterMs) continue;
        // A temporary still open by its writer refuses the delete.
        ::DeleteFileW((file.parent_path() / found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

enum class Replaced { Ok, TryInPlace, Failed };

Replaced ReplaceThroughTemporary(const std::filesystem::path& file, bool exists, std::string_view content) {
    std::random_device random;
    std::mt19937_64 engine((static_cast<std::uint64_t>(random()) << 32) ^ random() ^ ::GetCurrentProcessId());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string tail = std::string(kReplaceTemporaryMark) + "-";
        for (int i = 0; i < 12; ++i) tail += kLetters[engine() % (sizeof kLetters - 1)];
        std::filesystem::path temporary = file;
        temporary += tail;
        Handle written(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr));
        if (!written.Valid()) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return error == ERROR_ACCESS_DENIED ? Replaced::TryInPlace : Replaced::Failed;
        }
        auto discard = [&](Replaced result) {
            written.Close();
            ::DeleteFileW(temporary.c_str());
            return result;
        };
        if (!WriteAll(written.Get(), content) || !::FlushFileBuffers(written.Get())) return discard(Replaced::Failed);
        // Windows renames no file that is open: closed first, then put in place.
        if (!written.Close()) return discard(Replaced::Failed);
        const bool placed = RetryingWhileBusy([&] {
            // ReplaceFileW keeps the file's security and attributes.
            return exists ? ::ReplaceFileW(file.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                           nullptr, nullptr) != 0
                          : ::MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        });
        if (!placed) return discard(exists ? Replaced::TryInPlace : Replaced::Failed);
        return Replaced::Ok;
    }
    return Replaced::Failed;
}

bool WriteInPlace(const std::filesystem::path& file, std::string_view content) {
    Handle opened(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened.Valid()) return false;
    // New bytes first, then the cut: the file is never empty in between.
    if (!WriteAll(opened.Get(), content) || !::SetEndOfFile(opened.Get()) || !::FlushFileBuffers(opened.Get()) ||
        !ReadsBackAs(opened.Get(), content)) {
        return false;
    }
    return opened.Close();
}

}  // namespace

bool ReplaceFileContent(const std::filesystem::path& file, std::string_view content) {
    RemoveStaleTemporaries(file);
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    bool exists = false;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) return false;
        exists = true;
    } else if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    switch (ReplaceThroughTemporary(file, exists, content)) {
        case Replaced::Ok: return true;
        case Replaced::Failed: return false;
        case Replaced::TryInPlace: return exists && WriteInPlace(file, content);
    }
    return false;
}

}  // namespace kmp::platform
