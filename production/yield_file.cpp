/*
 * Carries the yield counters between the INI file in the log folder, the MPSetting in memory and
 * the yield edit on screen. Loading fills the setting, the text functions show it, and writing
 * puts it back. Loading and resetting touch only one side each, so the caller must refresh the
 * edit after a load and write the file after a reset.
 */
#include "production/yield_file.h"

#include <system_error>

#include "platform/services.h"
#include "production/profile_file.h"

namespace kmp {

std::filesystem::path LogFolderPath() { return platform::GetSystem().ProgramFolder() / "log"; }

// The second check decides the result, not the create call, so a folder that another process made
// in between still counts, while a plain file named "log" gives false.
bool EnsureLogFolder() {
    const auto folder = LogFolderPath();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directory(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

std::filesystem::path YieldFilePath() { return LogFolderPath() / "Kestrin.log"; }

void LoadYieldCounters(MPSetting& setting) {
    const ProfileReader reader(YieldFilePath());
    setting.TotalTestCount = reader.Int(kYieldSection, "TotalTestCount", 0);
    setting.NumberOfPass = reader.Int(kYieldSection, "NumberOfPass", 0);
}

void WriteYieldCounters(const MPSetting& setting) {
    const auto file = YieldFilePath();
    WriteProfileString(file, kYieldSection, "TotalTestCount", std::to_string(setting.TotalTestCount));
    WriteProfileString(file, kYieldSection, "NumberOfPass", std::to_string(setting.NumberOfPass));
}

std::string YieldText(const MPSetting& setting) {
    return std::to_string(setting.NumberOfPass) + " / " + std::to_string(setting.TotalTestCount);
}

void UpdateYieldEdit(SettingsView& view, const MPSetting& setting) {
    view.SetText(SettingsControl::YieldEdit, YieldText(setting));
}

void ResetYieldCounters(MPSetting& setting, SettingsView& view) {
    setting.TotalTestCount = 0;
    setting.NumberOfPass = 0;
    UpdateYieldEdit(view, setting);
}

}  // namespace kmp
