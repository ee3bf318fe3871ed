#include "disk/diskpart.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include "device/system_probes.h"
#include "disk/locks.h"
#include "platform/locked_file.h"
#include "platform/services.h"
#include "platform/system_tools.h"

namespace kmp {
namespace {

constexpr std::size_t kMaxTempFolderLength = 259;
constexpr unsigned kNameSpace = 0x10000;  // four hex digits

// Names are handed out from one process-wide sequence, so two operations of this process
// never share one even after a file is gone; the exclusive create keeps other processes' files.
std::atomic<unsigned>& NameSequence() {
    // The counter wraps at a multiple of 65536, so the values taken modulo 65536 continue without
    // a jump.
    static std::atomic<unsigned> sequence{std::random_device{}() % kNameSpace};
    return sequence;
}

bool WriteWhole(const std::filesystem::path& path, std::string_view text) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Buffered bytes may reach the disk only at the close, so its result counts too. It runs
    // before the return, so a short write still releases the file.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

void RemoveFile(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, and a file that is already gone is
    // no error. The destructor relies on both.
    std::filesystem::remove(path, ec);
}

}  // namespace

std::optional<DiskpartScriptName> DiskpartScriptName::Make() {
    const std::filesystem::path folder = platform::GetSystem().TempFolder();
    const std::string folderText = folder.string();
    if (folderText.empty() || folderText.size() > kMaxTempFolderLength) return std::nullopt;
    for (unsigned attempt = 0; attempt < kNameSpace; ++attempt) {
        const unsigned value = NameSequence().fetch_add(1) % kNameSpace;
        char name[16];
        std::snprintf(name, sizeof name, "dvr%04X.tmp", value);
        const std::filesystem::path path = folder / name;
        // Created only when the name is free, on every host (the C library's "x" mode is not).
        std::unique_ptr<platform::LockedFile> file = platform::LockedFile::Open(path, platform::LockedOpen::CreateNew);
        if (!file) {
            std::error_code ec;
            if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
            continue;
        }
        file->Close();
        return DiskpartScriptName(path);
    }
    return std::nullopt;
}

DiskpartScriptName::DiskpartScriptName(DiskpartScriptName&& other) noexcept : path_(std::move(other.path_)) {
    // A moved-from path has no guaranteed content. Clearing it leaves one owner, so the file is
    // not deleted while the new object still uses it.
    other.path_.clear();
}

DiskpartScriptName& DiskpartScriptName::operator=(DiskpartScriptName&& other) noexcept {
    if (this != &other) {
        // The file held so far has no other owner, so it goes before its path is overwritten.
        if (!path_.empty()) RemoveFile(path_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

DiskpartScriptName::~DiskpartScriptName() {
    if (!path_.empty()) RemoveFile(path_);
}

bool DiskpartPresent() {
    return IsPlainFile((platform::GetSystem().SystemFolder() / "diskpart.exe").string()) == 1;
}

int RunDiskpartScript(const DiskpartScriptName& name, std::string_view text, bool holdLock, std::uint32_t& exitCode) {
    // Declared first, so the lock is released on every return after the script is deleted.
    // RelinkLock is a plain mutex: a caller that already holds it must pass holdLock as false or
    // it deadlocks.
    std::unique_lock<std::mutex> lock(RelinkLock(), std::defer_lock);
    if (holdLock) platform::LockCountedAsBlocked(lock, platform::GetClock());
    if (!WriteWhole(name.Path(), text)) {
        RemoveFile(name.Path());
        return 0;
    }
    const platform::ToolRun run = platform::GetSystemTools().RunDiskpart(name.Path(), platform::kDiskpartTimeLimit);
    RemoveFile(name.Path());
    // On this path exitCode keeps the caller's value, so read it only after a result of 1.
    if (!run.started || run.timedOut) return 0;
    exitCode = run.exitCode;
    return 1;
}

int DiskpartRescan() {
    if (!DiskpartPresent()) return 0;
    const auto name = DiskpartScriptName::Make();
    if (!name) return 0;
    constexpr std::string_view kRescan = "rescan\r\n";
    std::uint32_t exitCode = 0;
    // Each run takes and releases the lock by itself, so another holder can get in between the
    // two.
    if (RunDiskpartScript(*name, kRescan, true, exitCode) == 0) return 0;
    if (exitCode != 0) return 1;
    return RunDiskpartScript(*name, kRescan, true, exitCode);
}

}  // namespace kmp
