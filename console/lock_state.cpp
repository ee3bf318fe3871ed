/*
 * Maps between the lock's control positions and the window's settings controls through one table,
 * and builds the lock's input from the form: first from the settings alone, then, for an unlock,
 * with a scan of the ports.
 */
#include "console/lock_state.h"

#include <array>

#include "production/process_settings.h"

namespace kmp::console {
namespace {

using C = SettingsControl;

// In LockedControl's order.
constexpr std::array<C, kLockedControlCount> kLockedControls = {
    C::INISaveBtn,     C::CapChkCmbx,     C::CapacityUserDefEdit, C::ExecutionGroup, C::EEPROMSettingGroup,
    C::SerialPanel,    C::FirmwareGroup,  C::FlashTypeGroup,      C::CopyGroup,      C::EEVerifyGroup,
};

}  // namespace

// A value outside the table makes at() throw std::out_of_range instead of reading past the end.
SettingsControl ControlOf(LockedControl locked) { return kLockedControls.at(static_cast<std::size_t>(locked)); }

std::optional<LockedControl> LockedControlOf(SettingsControl control) {
    for (std::size_t i = 0; i < kLockedControls.size(); ++i) {
        if (kLockedControls[i] == control) return static_cast<LockedControl>(i);
    }
    return std::nullopt;
}

// chip21To24Selected stays false here, whatever the ports hold.
LockContext LockSettingsOf(const MainForm& form) {
    LockContext context;
    context.mpVersion = form.Setting.MPVersion;
    context.customer = MPBrevikCustomer.load() != 0;
    context.barcodeMode = form.Setting.EnBarcodeMode != 0;
    context.capacity = form.Setting.Capacity;
    return context;
}

LockContext LockContextOf(const MainForm& form) {
    LockContext context = LockSettingsOf(form);
    if (form.Ports != nullptr) {
        for (const PortData& port : form.Ports->SnapshotAll()) {
            // Both ends count: a Selected port with code 21 or 24 sets the flag, one with 20 or 25
            // does not.
            if (port.Selected == 1 && port.ChipCode >= 21 && port.ChipCode <= 24) context.chip21To24Selected = true;
        }
    }
    return context;
}

}  // namespace kmp::console
