/*
 * Turns one port record into the finished texts and styles of a list row, with no widget or shared
 * state involved. MakePortListRow first has PortListCells write the texts, then derives the styles
 * from those texts alone, so the wording of a status decides its colour. ConnectionText and
 * ClampProgress can also be called on their own.
 */
#include "console/port_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "production/settings_view.h"

namespace kmp::console {
namespace {

// Four hexadecimal digits with leading zeros, whatever the C library does with "%04s".
std::string Hex4(std::uint16_t value) {
    // A 16-bit value needs at most four digits, so eight bytes hold it with its terminator: 0x5AC
    // gives "05AC".
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string Upper(std::string text) {
    // The lambda takes unsigned char because toupper is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Status(StepStatus status) { return std::string(StepStatusListText(status)); }

std::string RWTestText(const PortData& p, bool showRWPerf) {
    // Speeds are shown only for a finished test; other states fall back to the plain status text.
    if (!showRWPerf || (p.RWTestStatus != StepStatus::Pass && p.RWTestStatus != StepStatus::Fail)) {
        return Status(p.RWTestStatus);
    }
    char text[96];
    // The word Pass or Fail stays in the text, so CellStyleFor still colours a result such as
    // "Pass (98.5 91.2)".
    std::snprintf(text, sizeof text, "%s (%.1f %.1f)", p.RWTestStatus == StepStatus::Pass ? "Pass" : "Fail",
                  static_cast<double>(p.ReadMBps), static_cast<double>(p.WriteMBps));
    return text;
}

}  // namespace

CellStyle CellStyleFor(std::string_view text) {
    if (text.find("Fail") != std::string_view::npos || text.find("Unmatched") != std::string_view::npos) {
        return {kColorRed, true};
    }
    if (text.find("Pass") != std::string_view::npos) return {kColorBlue, true};
    return {kColorBlack, false};
}

std::string ConnectionText(ChipCode chipCode, std::int32_t usbSpeed) {
    const unsigned chip = chipCode;
    if (chip != 13 && (chip < 19 || chip > 24)) return "YES";
    // 255 is a failed query: never shown as a USB 3 link.
    return usbSpeed < kUsbSpeedSuper || usbSpeed == kUsbSpeedQueryFailed ? "2.0" : "3.0";
}

std::array<std::string, kPortListColumns> PortListCells(const PortData& p, const PortListOptions& options) {
    if (p.Selected != 1) return {};
    char capacity[48];
    if (options.freeSpaceCheckOn) {
        std::snprintf(capacity, sizeof capacity, "%lld Bytes", static_cast<long long>(p.FreeBytes));
    } else {
        std::snprintf(capacity, sizeof capacity, "%d MB", static_cast<int>(p.CapacityMB));
    }
    // The order must follow kPortListColumnsTable, since captions and cells are matched by
    // position alone; "F/W" is the eighth in both.
    return {
        std::to_string(p.HubPort),
        ConnectionText(p.ChipCode, p.UsbSpeed),
        Upper(Hex4(p.VendorId) + " / " + Hex4(p.ProductId) + " / " + p.SerialNumber.Str()),
        capacity,
        p.HasFirmware != 0 ? p.FirmwareVersion.Str() : "InCode",
        Status(p.VendorCheckStatus),
        Status(p.Usb3Status),
        Status(options.firmwareCheck ? p.FWCheckStatus : p.FirmwareStatus),
        Status(p.EEPROMStatus),
        Status(p.PartitionStatus),
        Status(p.FormatStatus),
        RWTestText(p, options.showRWPerf),
        Status(p.SWCopyStatus),
        Status(p.FolderCompareStatus),
    };
}

PortListRow MakePortListRow(const PortData& port, const PortListOptions& options) {
    PortListRow row;
    row.cells = PortListCells(port, options);
    // The port number keeps the list's own look.
    for (std::size_t c = 1; c < kPortListColumns; ++c) row.styles[c] = CellStyleFor(row.cells[c]);
    return row;
}

std::int32_t ClampProgress(std::int64_t percent) {
    // Clamped while still 64 bits wide: 4,294,967,296 becomes 100, where narrowing first would
    // give 0.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(percent, 0, 100));
}

}  // namespace kmp::console
