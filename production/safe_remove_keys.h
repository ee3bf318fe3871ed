#pragma once
// The window-side rules around Safe Remove: the key '0' that starts it, and the serial-number
// edit made ready for the next barcode scan. Pure decisions; the window applies them.
#include <cstdint>

namespace kmp {

struct Key0State {
    bool loopDebug = false;         // EnLoopDebug
    bool rdChecked = false;         // "RD Version" checked (engineering mode)
    bool runActive = false;         // RunActive
    bool safeRemoveEnabled = false; // the "Safe Remove" button enabled
    bool key0SafeRemove = false;    // EnKey0SafeRemove
};

// True when the key starts Safe Remove. The key is never consumed: it still reaches the
// focused control (a '0' typed into the S/N edit stays there).
bool Key0StartsSafeRemove(char key, const Key0State& state);

struct SnFocusState {
    bool resultWindowVisible = false;
    bool eepromUpdate = false;       // EnEEPROMUpdate
    bool autoStartReady = false;     // AutoStartReady
    std::int32_t activePortCount = 0;
    bool panel5EnabledAndVisible = false;
    bool string3EnabledAndVisible = false;
};

struct SnFocusAction {
    bool clearEdit = false;
    bool focusEdit = false;
};

// FocusSNEdit(clear): empty the S/N edit when asked; with the result window shown nothing
// more; otherwise focus it when EEPROM update is on, the devices are ready and the edit can
// take the scan.
SnFocusAction FocusSNEdit(bool clear, const SnFocusState& state);

}  // namespace kmp
