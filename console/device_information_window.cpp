/*
 * Fills the window's fields only on the way from closed to open, so an open window costs no device
 * commands.
 */
#include "console/device_information_window.h"

#include <optional>
#include <utility>

namespace kmp::console {

bool DeviceInformationWindow::Show(const PortTable& table, std::int32_t selectedPort) {
    // Comes before the port check, so a raise succeeds even for an empty slot.
    if (visible_) {
        ++raises_;
        return true;
    }
    std::optional<DeviceInformation> info = BuildDeviceInformationForPort(table, selectedPort);
    if (!info) return false;
    fields_ = std::move(*info);
    visible_ = true;
    ++opens_;
    return true;
}

}  // namespace kmp::console
