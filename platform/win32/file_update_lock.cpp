#include "platform/file_update_lock.h"

#include <cstdint>
#include <cwctype>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "platform/services.h"
#include "platform/win32/windows_api.h"

namespace kmp::platform {

// A kernel mutex named after the file's folder. A lock on the folder itself would need a
// handle that refuses sharing, which any program browsing the folder defeats.
struct FileUpdateLock::Held {
    explicit Held(HANDLE opened) : mutex(opened) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
    }
    HANDLE mutex;
};

namespace {

// FNV-1a over the folder's full name, lower-cased: the same in every program, and short enough
// for a kernel object name whatever the path's length.
std::uint64_t FolderKey(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(folder, ec);
    if (ec) full = folder;
    std::uint64_t hash = 14695981039346656037ull;
    const std::wstring name = full.lexically_normal().native();
    for (wchar_t c : name) {
        if (c == L'/') c = L'\\';
        hash ^= static_cast<std::uint64_t>(std::towlower(static_cast<wint_t>(c)));
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string MutexName(const std::filesystem::path& folder) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name = GetSystem().NamedObjectPrefix() + "kmp-file-update-";
    const std::uint64_t key = FolderKey(folder);
    for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kDigits[(key >> shift) & 0xF]);
    return name;
}

}  // namespace

FileUpdateLock::FileUpdateLock(const std::filesystem::path& file, std::chrono::milliseconds bound) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::string name = MutexName(folder);
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return;
    DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited == WAIT_TIMEOUT) {
        const BlockingScope waiting(GetClock());
        const auto ms = bound.count() <= 0 ? 0 : bound.count();
        waited = ::WaitForSingleObject(mutex, static_cast<DWORD>(ms));
    }
    // An owner that died without releasing leaves it abandoned: it is ours all the same.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        state_ = waited == WAIT_TIMEOUT ? UpdateLockState::TimedOut : UpdateLockState::Unavailable;
        return;
    }
    held_ = std::make_unique<Held>(mutex);
    state_ = UpdateLockState::Held;
}

FileUpdateLock::~FileUpdateLock() = default;

}  // namespace kmp::platform
