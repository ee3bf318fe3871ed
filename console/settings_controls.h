#pragma once
// The settings controls' reactions and the two copies START makes of the window: the controls
// into the settings record, and the control states the workers obey.
//
// Both copies read each control's own flags: a box inside a hidden or disabled group still
// counts as shown; only the box's own flag (set by the refresh) stops its step.
#include <optional>
#include <string>
#include <string_view>

#include "console/console_model.h"
#include "production/port_data.h"

namespace kmp::console {

inline constexpr std::string_view kFat32LabelText = "FAT32 only support Volume label 11 characters!";

// Installs the reactions of the step boxes, the format, capacity, cluster, firmware and flash
// lists and the number edits. `refresh` runs the device refresh (the firmware rule's).
void InstallSettingsReactions(ConsoleModel& model, MainForm& form, std::function<void()> refresh);

// Copies the controls into `form.Setting`. A VID or PID text that is not hexadecimal leaves
// the record's old value and gives the message that stops START.
[[nodiscard]] std::optional<std::string> GatherSettings(const ConsoleModel& model, MainForm& form);

[[nodiscard]] RunControls CaptureRunControls(const ConsoleModel& model);

// The firmware rule's file check: the file against the first port, then a refresh when it
// suits, or START disabled and the message when it does not.
void CheckFirmwareFileRule(ConsoleModel& model, MainForm& form, const std::function<void()>& refresh);

// A number edit's value: digits only (after trimming blanks), 0 when empty, nullopt otherwise.
[[nodiscard]] std::optional<std::int32_t> EditNumber(std::string_view text);

}  // namespace kmp::console
