/*
 * Builds the text of log rows from port snapshots and settings, without opening a file.
 * BuildLogRow joins the number, time, identity, verify, step, speed and result cells in the order
 * of the columns in kLogHeader, so the two must change together. The identity cell has three
 * sources: the settings just written, the USB values in the port record, or the bridge's flash
 * read through the context's callback. Device and settings texts pass through CellText before they
 * are joined, which keeps stray control bytes from breaking the columns.
 */
#include "production/production_log_rows.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace kmp {
namespace {

// Every byte below 20h becomes a blank, so a text can never add a cell or a line.
std::string CellText(std::string_view text) {
    std::string cell(text);
    for (char& c : cell) {
        // Without the cast, bytes from 80h up would be negative where char is signed, and would be
        // blanked as well.
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return cell;
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

// to_chars ignores the locale, so the decimal separator is always a point: 123.46 becomes "123.5".
std::string Speed(float mbps) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(mbps),
                                         std::chars_format::fixed, 1);
    return ec == std::errc{} ? std::string(text, end) : std::string("0.0");
}

std::string JoinIdentity(const std::array<std::string, 5>& parts, std::string_view end) {
    std::string cell;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) cell += " / ";
        cell += CellText(parts[i]);
    }
    // Added after the cleaning, because CellText would turn its TAB into a blank.
    cell += end;
    return cell;
}

struct FlashConfigArea {
    std::uint32_t address = 0;
    std::size_t length = 0;
};

// Chips whose configuration the log reads back from flash; length 0 for every other chip.
FlashConfigArea ConfigAreaOf(ChipCode chip) {
    // A non-zero length must cover every byte FlashIdentity reads. The last possible one is 84 + 2
    // + 30 = 116, so 256 is enough.
    switch (chip) {
        case 19: return {0xC000, 256};
        case 20: return {0xC000, 512};
        case 25:
        case 26: return {0xD000, 512};
        case 27:
        case 28:
        case 29: return {0x11000, 512};
        default: return {};
    }
}

// A string descriptor of one-byte characters at `offset`: n = (length byte - 2) / 2 characters
// after the two-byte header when n is 1-31, else "0000". The text ends at its first zero byte.
std::string DescriptorText(std::span<const std::uint8_t> area, std::size_t offset) {
    // Example: a length byte of 16 gives 7 characters. An erased 255 gives 126 and a zero gives
    // -1, and both end as "0000".
    const int n = (static_cast<int>(area[offset]) - 2) / 2;
    if (n < 1 || n > 31) return "0000";
    std::string text;
    for (int i = 0; i < n; ++i) {
        const auto byte = area[offset + 2 + static_cast<std::size_t>(i)];
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::string FlashIdentity(const LogRowContext& context, const PortData& port, FlashConfigArea area) {
    std::vector<std::uint8_t> bytes(area.length, 0);
    const bool read = context.readFlash && context.readFlash(port.DiskPath, area.address, bytes);
    if (!read) {
        // A failed read may have filled part of the buffer. Clearing it makes all five parts read
        // "0000", so the row is still written.
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
        if (context.debugOutput) context.debugOutput("Can't get data.");
    }
    char vid[8];
    char pid[8];
    // The IDs are stored low byte first: bytes 34h 12h are printed as "1234".
    std::snprintf(vid, sizeof vid, "%02X%02X", bytes[1], bytes[0]);
    std::snprintf(pid, sizeof pid, "%02X%02X", bytes[3], bytes[2]);
    return JoinIdentity({vid, pid, DescriptorText(bytes, 12), DescriptorText(bytes, 48), DescriptorText(bytes, 84)},
                        " \t");
}

// The first matching form wins: values written from the settings, then the USB values of the port
// record, then the flash configuration.
std::string IdentityCell(const LogRowContext& context, const PortData& port) {
    const MPSetting& s = *context.settings;
    // Here the cell shows what the run was set to write, not what the device reports; only the
    // serial number comes from the port.
    if (s.EnEEPROMUpdate != 0 && context.eepromToLog) {
        return JoinIdentity({s.VenderID.Str(), s.ProductID.Str(),
                             context.controls.DiskStringChecked ? std::string("Dorvane") : s.StringA.Str(),
                             s.StringB.Str(), port.SerialWritten.Str()},
                            "\t");
    }
    const FlashConfigArea area = ConfigAreaOf(port.ChipCode);
    // A zero length must stop here, because FlashIdentity indexes its buffer without checking the
    // size.
    if (s.EnEPPTypeC != 0 || s.MPPortReset != 0 || area.length == 0) {
        return JoinIdentity({Hex4(port.VendorId), Hex4(port.ProductId), port.Manufacturer.Str(), port.Product.Str(),
                             port.SerialNumber.Str()},
                            "\t");
    }
    return FlashIdentity(context, port, area);
}

// Six cells in the order of the header's vf columns. The conditions mirror those in
// PortWorker::VerifyItems, so a check that was switched off shows "----" instead of "Pass"; change
// both together.
std::string VerifyCells(const LogRowContext& context, const PortData& port) {
    const MPSetting& s = *context.settings;
    const bool vendor = s.EnVenderCheck != 0;
    const struct {
        VerifyFailMaskBit bit;
        bool checked;
    } items[] = {
        {VerifyFailMaskBit::VidPid, vendor},
        {VerifyFailMaskBit::Manufacturer, vendor},
        {VerifyFailMaskBit::Product, vendor},
        {VerifyFailMaskBit::DiskName, vendor && s.EnCheckDiskName != 0},
        {VerifyFailMaskBit::VolumeLabel, vendor && s.EnCheckVolLabel != 0 && context.controls.VolLabelCheckShown},
        {VerifyFailMaskBit::DiskFirmwareRev,
         vendor && s.EnCheckHDDFwRev != 0 && context.controls.HddFwRevCheckShown},
    };
    std::string cells;
    bool first = true;
    for (const auto& item : items) {
        if (!first) cells += ' ';
        first = false;
        if (!item.checked) {
            cells += "----";
        } else {
            cells += (port.VerifyFailMask & MaskOf(item.bit)) != 0 ? "Fail" : "Pass";
        }
        cells += '\t';
    }
    return cells;
}

// Every phase other than 0 and 1 gets the CC2 name.
std::string_view PhaseName(std::int32_t phase) {
    switch (phase) {
        case 0: return "CC1-FwUp";
        case 1: return "CC1-Test";
        default: return "CC2-Test";
    }
}

}  // namespace

// Three digits are a minimum: index 7 gives "_007" and index 1000 gives "_1000".
std::string LogFileName(const platform::LocalTime& day, std::int64_t index) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d_%03lld.txt", day.year, day.month, day.day,
                  static_cast<long long>(index));
    return name;
}

std::string LogTimeText(const platform::LocalTime& now) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d\t%02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    return text;
}

// `context.settings` must not be null. The row number comes from the caller, and the time is the
// context's single reading, so all rows of a run carry the same time.
std::string BuildLogRow(const LogRowContext& context, const PortData& port, std::int64_t number) {
    char numberText[32];
    std::snprintf(numberText, sizeof numberText, "%06lld\t", static_cast<long long>(number));
    std::string row = numberText;
    row += LogTimeText(context.now);
    row += '\t';
    row += IdentityCell(context, port);
    row += VerifyCells(context, port);
    // This order is the header's, from Usb3.0Check to R/W; a status moved here would land under
    // another column's title.
    for (StepStatus status : {port.Usb3Status, port.FirmwareStatus, port.EEPROMStatus, port.FWCheckStatus,
                              port.ReLinkStatus, port.PartitionStatus, port.FormatStatus, port.RWTestStatus}) {
        row += StepStatusLogText(status);
        row += '\t';
    }
    const bool fixture = context.settings->EnEPPTypeC != 0;
    if (fixture && context.eppPhase == 0) {
        row += "--/--";
    } else {
        row += Speed(port.ReadMBps) + "/" + Speed(port.WriteMBps);
    }
    row += '\t';
    row += StepStatusLogText(port.SWCopyStatus);
    row += '\t';
    row += StepStatusLogText(port.FolderCompareStatus);
    row += '\t';
    // Result is kept as a plain number and is cast so that it gets the same wording as the steps.
    row += StepStatusLogText(static_cast<StepStatus>(port.Result));
    if (fixture) {
        row += '\t';
        row += PhaseName(context.eppPhase);
    }
    row += "\r\n";
    return row;
}

std::string CutPhaseText(std::string row) {
    // Example: a row of 300 characters keeps its first 257 and gets CR LF, 259 in all. A row of
    // exactly 259 already ends in its own CR LF and stays as it is.
    if (row.size() <= kEppPhaseTextMax) return row;
    row.resize(kEppPhaseTextMax - 2);
    row += "\r\n";
    return row;
}

}  // namespace kmp
