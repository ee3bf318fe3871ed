// The key '0' that starts Safe Remove, and the S/N edit made ready for the next scan.
#include <gtest/gtest.h>

#include "production/safe_remove_keys.h"

namespace kmp {
namespace {

// Each case after the first changes one thing from the ready state, so a failure names the
// condition that was not checked.
TEST(Key0, StartsSafeRemoveOnlyInProductionModeWithTheSettingOn) {
    // In order: loop debug, engineering mode, run active, button enabled, setting on. The first
    // three must be false and the last two true.
    const Key0State ready{false, false, false, true, true};
    struct Case {
        const char* name;
        char key;
        Key0State state;
        bool starts;
    };
    const Case cases[] = {
        {"ready", '0', ready, true},
        {"other key", '1', ready, false},
        {"loop debug", '0', {true, false, false, true, true}, false},
        {"engineering mode", '0', {false, true, false, true, true}, false},
        {"run active", '0', {false, false, true, true, true}, false},
        {"button disabled (busy)", '0', {false, false, false, false, true}, false},
        {"setting off", '0', {false, false, false, true, false}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(Key0StartsSafeRemove(c.key, c.state), c.starts) << c.name;
}

// Clearing and focusing are decided apart. The edit is emptied whenever that is asked, even if the
// scan could not start a run, while the focus needs every condition of the state to hold.
TEST(FocusSnEdit, ClearsWhenAskedAndFocusesOnlyWhenTheScanCanStartTheRun) {
    // In order: result window shown, EEPROM update on, ready, ports in use, panel enabled, edit
    // visible. The port count only has to be above 0, so 2 stands for some ports in use.
    const SnFocusState ready{false, true, true, 2, true, true};
    struct Case {
        const char* name;
        bool clear;
        SnFocusState state;
        bool clears;
        bool focuses;
    };
    const Case cases[] = {
        {"ready, clear", true, ready, true, true},
        {"ready, keep text", false, ready, false, true},
        {"result window shown: only emptied", true, {true, true, true, 2, true, true}, true, false},
        {"EEPROM update off", true, {false, false, true, 2, true, true}, true, false},
        {"not ready", false, {false, true, false, 2, true, true}, false, false},
        {"no port in use", false, {false, true, true, 0, true, true}, false, false},
        {"panel disabled", false, {false, true, true, 1, false, true}, false, false},
        {"edit hidden", false, {false, true, true, 1, true, false}, false, false},
    };
    for (const Case& c : cases) {
        const SnFocusAction action = FocusSNEdit(c.clear, c.state);
        EXPECT_EQ(action.clearEdit, c.clears) << c.name;
        EXPECT_EQ(action.focusEdit, c.focuses) << c.name;
    }
}

}  // namespace
}  // namespace kmp
