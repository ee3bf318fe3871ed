// The holds over the controls' own enabled flags: the engineering lock and Safe Remove.
#include "console/console_model.h"
#include "console/lock_state.h"

namespace kmp::console {

bool ConsoleModel::HeldDisabled(SettingsControl control) const {
    // Safe Remove's hold is tested first and covers four buttons; other controls go on to the
    // lock's test.
    if (safeRemoveBusy_) {
        switch (control) {
            case SettingsControl::ExecuteBtn:
            case SettingsControl::btnStartTest2:
            case SettingsControl::RefreshBtn:
            case SettingsControl::SafeRmBtn: return true;
            default: break;
        }
    }
    // A control with no entry in the lock's table can be held by Safe Remove alone.
    const std::optional<LockedControl> locked = LockedControlOf(control);
    if (!locked) return false;
    // Worked out from the current settings on each call, so no stored hold can go stale.
    const LockedEnabled held = kmp::HeldByLock(LockSettingsOf(form_), IsChecked(SettingsControl::RDCheck));
    return held[static_cast<std::size_t>(*locked)];
}

bool ConsoleModel::EnabledForInput(SettingsControl control) const {
    return State(control).enabled && !HeldDisabled(control);
}

}  // namespace kmp::console
