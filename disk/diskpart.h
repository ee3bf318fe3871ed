#pragma once
// The one way the program runs diskpart: a script file in the temporary folder, written, run
// and deleted, with RelinkLock held around all three when the caller asks for it. Each
// operation makes its own script name; nothing falls back to a name shared between ports.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kmp {

// A script name unique to one operation ("dvr" and four hex digits, ".tmp", in the temporary
// folder). Making it creates the file, as the system's unique-name call does; the file is
// removed when the name goes. Every script of the operation reuses the name.
class DiskpartScriptName {
public:
    // nullopt when the temporary folder is unknown, too long (over 259 characters), or no
    // unique name can be made there.
    static std::optional<DiskpartScriptName> Make();

    DiskpartScriptName(DiskpartScriptName&& other) noexcept;
    DiskpartScriptName& operator=(DiskpartScriptName&& other) noexcept;
    DiskpartScriptName(const DiskpartScriptName&) = delete;
    DiskpartScriptName& operator=(const DiskpartScriptName&) = delete;
    ~DiskpartScriptName();

    const std::filesystem::path& Path() const { return path_; }

private:
    explicit DiskpartScriptName(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// "diskpart.exe" in the system folder is a plain file.
bool DiskpartPresent();

// Writes `text` to the script file (replacing it), runs diskpart on it and deletes it. With
// holdLock, RelinkLock is held from before the write until after the delete. 1 when diskpart
// ran to its end (exitCode set); 0 when the file cannot be written, diskpart cannot be
// started, or it was killed at its time limit.
int RunDiskpartScript(const DiskpartScriptName& name, std::string_view text, bool holdLock, std::uint32_t& exitCode);

// Runs "rescan" with the lock held, and a second time when the first exited with 0. 0 when
// diskpart is missing or a script or run cannot be made; diskpart's exit codes do not count.
int DiskpartRescan();

}  // namespace kmp
