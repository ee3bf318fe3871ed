#pragma once
// The yield counters (passed / counted) kept across program runs in "log/Kestrin.log" beside the
// program, an INI file with one section "TestRecord".
#include <filesystem>
#include <string>

#include "production/mp_setting.h"
#include "production/settings_view.h"

namespace kmp {

inline constexpr std::string_view kYieldSection = "TestRecord";

// The folder "log" in the program's folder.
[[nodiscard]] std::filesystem::path LogFolderPath();
// Creates the log folder when it is missing; false when there is none afterwards.
[[nodiscard]] bool EnsureLogFolder();
[[nodiscard]] std::filesystem::path YieldFilePath();

// Reads both counters; a missing file, section, key or a value that is no integer gives 0.
void LoadYieldCounters(MPSetting& setting);
// Writes both counters (file and section made when missing). Throws ProfileWriteError.
void WriteYieldCounters(const MPSetting& setting);

// "%d / %d", passed first.
[[nodiscard]] std::string YieldText(const MPSetting& setting);
void UpdateYieldEdit(SettingsView& view, const MPSetting& setting);
// The "Reset" button: both counters 0 and shown; the file is left until shut-down.
void ResetYieldCounters(MPSetting& setting, SettingsView& view);

}  // namespace kmp
