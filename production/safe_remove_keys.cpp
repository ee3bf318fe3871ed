/*
 * Decides from the state passed in, keeping none of its own, whether a key starts Safe Remove and
 * how the serial-number edit is prepared.
 */
#include "production/safe_remove_keys.h"

namespace kmp {

bool Key0StartsSafeRemove(char key, const Key0State& state) {
    return key == '0' && !state.loopDebug && !state.rdChecked && !state.runActive && state.safeRemoveEnabled &&
           state.key0SafeRemove;
}

SnFocusAction FocusSNEdit(bool clear, const SnFocusState& state) {
    SnFocusAction action;
    action.clearEdit = clear;
    // The clear request is already stored; only the focus is withheld.
    if (state.resultWindowVisible) return action;
    action.focusEdit = state.eepromUpdate && state.autoStartReady && state.activePortCount > 0 &&
                       state.panel5EnabledAndVisible && state.string3EnabledAndVisible;
    return action;
}

}  // namespace kmp
