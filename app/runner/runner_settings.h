#pragma once
// Where the runner's settings come from. The settings in use are a copy in the bench's program
// folder, written back after the pass as the window's close writes its file, so that a second
// run in the same work folder continues the serial numbers. The file the operator named is
// never written.
#include <filesystem>
#include <string>

namespace kmp::runner {

enum class SettingsPlacement {
    Copied,     // a fresh copy of the given settings
    Continued,  // the copy the last run left, since the given settings are the same as then
    Recopied,   // the given settings changed since the last run: a fresh copy over the old one
};

// Puts the settings `given` (the bytes of the operator's file or of the demo settings) in place as
// `copy`. What was given last time is kept beside the program folder, as "settings-given.ini" in
// the folder above `copy`'s. Throws std::runtime_error when a file cannot be written.
SettingsPlacement PlaceSettings(const std::filesystem::path& copy, const std::string& given);

// The whole file, or nothing when it cannot be read or is a folder.
[[nodiscard]] bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes);

}  // namespace kmp::runner
