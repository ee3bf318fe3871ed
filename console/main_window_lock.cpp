// The engineering lock's click on the main window.
#include "console/lock_state.h"
#include "console/main_window.h"
#include "platform/services.h"

namespace kmp::console {

void MainWindow::RDCheckClick() {
    const LockContext context = LockContextOf(form_);
    const RdCheckResult result =
        kmp::RDCheckClick(context, model_.IsChecked(SettingsControl::RDCheck), platform::GetDialogs(), passHashes_);
    for (std::size_t i = 0; i < kLockedControlCount; ++i) {
        const SettingsControl control = ControlOf(static_cast<LockedControl>(i));
        if (result.actions[i] == LockAction::Enable) model_.SetEnabled(control, true);
        if (result.actions[i] == LockAction::Disable) model_.SetEnabled(control, false);
    }
    // A changed box runs this handler once more, as the operator's click would: it locks again
    // (or, without the lock, keeps the box checked) and asks nothing.
    model_.SetChecked(SettingsControl::RDCheck, result.rdChecked);
}

}  // namespace kmp::console
