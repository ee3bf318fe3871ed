/*
 * Shows the device information of the console model in a small fixed window of label and edit
 * pairs. The constructor builds the 13 pairs once; Mirror then follows the model's visibility and
 * compares its open and raise counts with the last ones seen, so repeated calls don't refill the
 * fields or pull the window forward again. Closing is reported through the callback.
 */
#include "console/qt/qt_device_information.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <utility>

namespace kmp::console::qt {
namespace {

// Positions in the field order that kLabels and TextsOf share; a reordering must change all three.
constexpr std::size_t kSerialField = 7;
constexpr std::size_t kHddRevisionField = 11;

constexpr std::array<const char*, kDeviceInformationFields> kLabels = {
    "ChipID ",    "Firmware Ver. ",        "Flash Type", "Vendor ID",    "Product ID",
    "Manufacture String ", "USB Product String ", "Serial Number String ", "Disk Name", "Disk Letter ",
    "HDD Capacity ", "HDD FW Rev.", "Device Type",
};

std::array<const std::string*, kDeviceInformationFields> TextsOf(const DeviceInformation& info) {
    // The pointers refer into info, so they may be used only while it lives.
    return {&info.chipId,       &info.firmwareVersion, &info.flashType,   &info.vendorId,  &info.productId,
            &info.manufacturer, &info.product,         &info.serialNumber, &info.diskName, &info.diskLetter,
            &info.hddCapacity,  &info.hddFirmwareRev,  &info.deviceType};
}

}  // namespace

QtDeviceInformation::QtDeviceInformation(QWidget* owner, std::function<void()> closed)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      closed_(std::move(closed)) {
    setWindowTitle("Device Information");
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    auto* grid = new QGridLayout(this);
    // Labels above their edits, in three columns.
    for (std::size_t i = 0; i < kDeviceInformationFields; ++i) {
        auto* label = new QLabel(kLabels[i]);
        auto* edit = new QLineEdit;
        edit->setReadOnly(true);
        label->setBuddy(edit);
        // Each field takes a label row and an edit row: index 7 gives label row 4, edit row 5,
        // column 1.
        const int row = static_cast<int>(i / 3) * 2;
        const int column = static_cast<int>(i % 3);
        grid->addWidget(label, row, column);
        grid->addWidget(edit, row + 1, column);
        fields_[i] = edit;
        // Hidden, but still filled by Mirror and reachable through Field.
        if (i == kSerialField) {
            label->hide();
            edit->hide();
        }
    }
    setFixedSize(575, 298);
}

void QtDeviceInformation::Mirror(const DeviceInformationWindow& model) {
    if (!model.Visible()) {
        if (isVisible()) hide();
        return;
    }
    if (model.Opens() != opensSeen_) {
        opensSeen_ = model.Opens();
        const auto texts = TextsOf(model.Fields());
        for (std::size_t i = 0; i < kDeviceInformationFields; ++i) fields_[i]->setText(QString::fromStdString(*texts[i]));
        fields_[kHddRevisionField]->setEnabled(model.Fields().hddFirmwareRevEnabled);
    }
    if (!isVisible()) show();
    if (model.Raises() != raisesSeen_) {
        raisesSeen_ = model.Raises();
        raise();
        activateWindow();
    }
}

void QtDeviceInformation::closeEvent(QCloseEvent* event) {
    // The model must learn of the close: while it still reports visible, the next Mirror shows the
    // window again.
    if (closed_) closed_();
    event->accept();
}

}  // namespace kmp::console::qt
