#pragma once
// The Device Information window in Qt Widgets: a tool window that stays on top and mirrors the
// console model's DeviceInformationWindow (its 13 read-only fields, shown, raised, hidden).
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

#include "console/device_information_window.h"

class QLineEdit;

namespace kmp::console::qt {

inline constexpr std::size_t kDeviceInformationFields = 13;

class QtDeviceInformation final : public QWidget {
public:
    // `closed`: the operator closed the window.
    QtDeviceInformation(QWidget* owner, std::function<void()> closed);

    void Mirror(const DeviceInformationWindow& model);
    // In the window's order: ChipID, Firmware Ver., Flash Type, Vendor ID, Product ID,
    // Manufacture String, USB Product String, Serial Number String, Disk Name, Disk Letter,
    // HDD Capacity, HDD FW Rev., Device Type.
    [[nodiscard]] QLineEdit* Field(std::size_t index) const { return fields_.at(index); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::array<QLineEdit*, kDeviceInformationFields> fields_{};
    std::function<void()> closed_;
    std::int32_t opensSeen_ = 0;
    std::int32_t raisesSeen_ = 0;
};

}  // namespace kmp::console::qt
