#pragma once
// Where the engineering lock meets the window: which settings control each locked control is,
// and the lock's inputs as the window's engine holds them now.
#include <optional>

#include "console/engineering_lock.h"
#include "production/port_data.h"
#include "production/settings_view.h"

namespace kmp::console {

[[nodiscard]] SettingsControl ControlOf(LockedControl locked);
[[nodiscard]] std::optional<LockedControl> LockedControlOf(SettingsControl control);

// The settings as they stand: MPVersion, the customer mode, the barcode mode and the capacity
// setting (what decides which controls the lock holds).
[[nodiscard]] LockContext LockSettingsOf(const MainForm& form);
// The same and whether a Selected port has chip code 21-24 (what an unlock needs).
[[nodiscard]] LockContext LockContextOf(const MainForm& form);

}  // namespace kmp::console
