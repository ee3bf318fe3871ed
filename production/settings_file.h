#pragma once
// Loading and saving the settings file: the record, the process-wide settings and the main-window
// values, and the controls that show them.
#include <functional>
#include <stdexcept>
#include <string>

#include "production/mp_setting.h"
#include "production/process_settings.h"
#include "production/settings_view.h"

namespace kmp {

inline constexpr std::string_view kSettingsFileName = "DVMassProd.ini";

// The one failure of a load that reaches its caller: "Cannot create log directory.".
class SettingsLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The full path of "DVMassProd.ini" in the program's folder.
[[nodiscard]] std::string DefaultSettingsFilePath();

// Loads the yield counters, then the named settings file into the record, the process-wide
// settings and the main-window values, and shows them through the view in a fixed order (the
// console's reactions to changed boxes depend on it). A missing file shows a message and changes
// nothing more. A value that cannot be read gives its key's default and the load goes on.
// Throws SettingsLoadError when the log folder is missing and cannot be made.
void LoadINISettings(const std::string& fileName, MPSetting& setting, MainWindowSettings& window,
                     SettingsView& view);

// Writes the record and the current process-wide settings and main-window values into the named
// file, key by key in the table's order; read-only keys and the yield counters are not written.
// Throws ProfileWriteError at the first refused key; the keys before it stay written.
void WriteINISettings(const std::string& fileName, MPSetting setting, const MainWindowSettings& window);

// The save of the shut-down: gathers the controls (when given), writes the settings file in use
// when it exists and is not read-only, writes "DVMassProd.ini" in the program's folder as well
// when another file is in use, then the yield counters. A refused write is shown in an error box
// and the next write goes on.
void SaveSettingsAtShutDown(MPSetting& setting, const MainWindowSettings& window,
                            const std::function<void(MPSetting&)>& gatherSettings);

}  // namespace kmp
