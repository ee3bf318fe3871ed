#pragma once
// The Device Information window without a GUI: shown for one port with the fields read at the
// moment it opens; while it is open, another request only brings it to the front and leaves
// the fields as they are. The widgets mirror it.
#include <cstdint>

#include "console/device_information.h"
#include "production/port_data.h"

namespace kmp::console {

class DeviceInformationWindow {
public:
    // Opens the window for `selectedPort` (1-16), its fields read now; when it is open already,
    // only raises it. False when the slot holds no device any more: the window stays as it was.
    bool Show(const PortTable& table, std::int32_t selectedPort);
    // The operator closed it; the next request reads the fields again.
    void Close() { visible_ = false; }

    [[nodiscard]] bool Visible() const { return visible_; }
    [[nodiscard]] const DeviceInformation& Fields() const { return fields_; }
    // How often it was opened (fields read) and how often a request only raised it.
    [[nodiscard]] std::int32_t Opens() const { return opens_; }
    [[nodiscard]] std::int32_t Raises() const { return raises_; }

private:
    bool visible_ = false;
    DeviceInformation fields_;
    std::int32_t opens_ = 0;
    std::int32_t raises_ = 0;
};

}  // namespace kmp::console
