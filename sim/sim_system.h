#pragma once
// The operating system as the bench shows it: settable version answers, folders in the bench's
// work directory, a settable wall time that runs with bench time, top-level dialogs that tests
// put up, and recorded debug output.
#include <mutex>
#include <string>
#include <vector>

#include "platform/system.h"
#include "sim/virtual_clock.h"

namespace kmp::sim {

struct TopLevelWindow {
    std::string windowClass;
    std::string title;
};

class SimSystem final : public platform::System {
public:
    SimSystem(VirtualClock& clock, const std::filesystem::path& workDir);

    std::optional<platform::VersionRecord> QueryVersion(bool extended) override;
    std::filesystem::path ProgramFolder() override;
    std::filesystem::path TempFolder() override;
    std::filesystem::path SystemFolder() override;
    std::optional<std::uint32_t> FileAttributes(const std::string& path) override;
    platform::LocalTime LocalNow() override;
    std::int64_t UnixTimeSeconds() override;
    bool CloseTopLevelWindow(std::string_view windowClass, std::string_view title) override;
    void DebugOutput(std::string_view line) override;
    std::optional<platform::FileVersion> ProgramFileVersion() override;
    // "kmp-" and the bench's work folder name.
    std::string NamedObjectPrefix() override;

    // nullopt makes that form of the query fail.
    void SetVersion(std::optional<platform::VersionRecord> extended,
                    std::optional<platform::VersionRecord> basic);
    // The program file's version (1.0.0.0 unless set); nullopt: the file carries none.
    void SetProgramFileVersion(std::optional<platform::FileVersion> version);
    // The wall time at bench time 0 (weekday is derived, the field given is ignored).
    void SetBaseTime(const platform::LocalTime& base);

    void OpenWindow(TopLevelWindow window);
    std::vector<TopLevelWindow> OpenWindows() const;
    std::uint32_t CloseRequests() const;
    std::vector<std::string> DebugLines() const;

private:
    VirtualClock& clock_;
    std::filesystem::path programFolder_;
    std::filesystem::path tempFolder_;
    std::filesystem::path systemFolder_;
    mutable std::mutex mutex_;
    std::optional<platform::VersionRecord> extended_;
    std::optional<platform::VersionRecord> basic_;
    std::optional<platform::FileVersion> programFileVersion_ = platform::FileVersion{1, 0, 0, 0};
    std::int64_t baseMs_ = 0;  // milliseconds since 1970-01-01 00:00 local
    std::vector<TopLevelWindow> windows_;
    std::uint32_t closeRequests_ = 0;
    std::vector<std::string> debugLines_;
};

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day);
platform::LocalTime LocalTimeFromMs(std::int64_t msSinceEpoch);

}  // namespace kmp::sim
