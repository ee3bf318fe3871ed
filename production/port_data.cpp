/*
 * Turns status and speed codes into display texts and gives access to the slots of the port table.
 * Whole-table operations go slot by slot through each slot's own lock, and no lock covers the
 * table as a whole.
 */
#include "production/port_data.h"

namespace kmp {

std::string_view StepStatusListText(StepStatus status) {
    switch (status) {
        case StepStatus::Fail: return "Fail";
        case StepStatus::Off: return "";
        case StepStatus::Pass: return "Pass";
        case StepStatus::Running: return "Running";
        case StepStatus::Skipped: return "N/A";
        case StepStatus::Unmatched: return "Unmatched";
    }
    return "";
}

std::string_view StepStatusLogText(StepStatus status) {
    switch (status) {
        case StepStatus::Fail: return "Fail";
        case StepStatus::Pass: return "Pass";
        case StepStatus::Unmatched: return "Unmatched";
        case StepStatus::Off:
        case StepStatus::Running:
        case StepStatus::Skipped: return "----";
    }
    return "----";
}

std::string_view UsbSpeedText(std::int32_t usbSpeed) {
    switch (usbSpeed) {
        case kUsbSpeedNotMeasured: return "";
        case kUsbSpeedHighOrSlower: return "USB 2.0";
        case kUsbSpeedSuper: return "USB 3.1 Gen 1";
        case kUsbSpeedSuperPlus: return "USB 3.1 Gen 2";
        // `kUsbSpeedQueryFailed` (255) ends here, as does a code without a case of its own, such
        // as 1.
        default: return "Unknown";
    }
}

PortSlot* PortTable::SlotByNumber(std::int32_t slotNumber) {
    // The range is tested before the cast, because 0 would become a huge index. Number 1 gives
    // index 0, 16 gives 15.
    if (slotNumber < 1 || slotNumber > static_cast<std::int32_t>(kPortSlotCount)) return nullptr;
    return &slots_[static_cast<std::size_t>(slotNumber - 1)];
}

void PortTable::ClearAll() {
    for (auto& slot : slots_) slot.Replace(PortData{});
}

void PortTable::ReplaceSlot(std::size_t index, PortData record) { slots_.at(index).Replace(std::move(record)); }

std::array<PortData, kPortSlotCount> PortTable::SnapshotAll() const {
    std::array<PortData, kPortSlotCount> all;
    // Slots are copied one after another, so records may stem from slightly different moments
    // while workers run.
    for (std::size_t i = 0; i < kPortSlotCount; ++i) all[i] = slots_[i].Snapshot();
    return all;
}

PortTable& PortDataTable() {
    static PortTable table;
    return table;
}

}  // namespace kmp
