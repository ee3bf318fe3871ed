/*
 * Gathers the texts for one port, joining fields of the port's record with answers to commands
 * sent during the call. BuildDeviceInformationForPort checks the port number and copies the table,
 * then BuildDeviceInformation fills the fields through the text helpers. The same copy settles a
 * flag that depends on the selection across the whole table, not just on the port shown.
 */
#include "console/device_information.h"

#include <cstdio>
#include <span>
#include <string_view>

#include "device/chip_identification.h"
#include "device/flash_type_codes.h"
#include "device/standard_commands.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

constexpr std::size_t kInquiryLength = 40;
constexpr std::size_t kRevisionBlockLength = 32;
// IDENTIFY data holds the firmware revision in words 23 to 26, which are bytes 46 to 53.
constexpr std::size_t kIdentifyRevisionOffset = 46;
constexpr std::size_t kIdentifyRevisionLength = 8;

std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::string Hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
    return text;
}

bool Is21To24(ChipCode code) { return code >= 21 && code <= 24; }

}  // namespace

std::string ChipNameText(ChipCode chipCode, const std::string& diskPath) {
    switch (chipCode) {
        case 13: return "DVR143/186 Series";
        case 19: return "DVR186B Series";
        case 20: {
            std::array<std::uint8_t, kRevisionBlockLength> block{};
            // A failed read leaves the series open, so the text names all three models. After a
            // good read byte 8 decides: 1 gives 294/305, anything else 282.
            if (ReadRevisionBlock(diskPath, block) != 1) return "DVR305/294/282 Series";
            return block[8] == 1 ? "DVR294/305 Series" : "DVR282 Series";
        }
        default: return "DV60" + std::string(ModelDigits(chipCode));
    }
}

std::string DiskNameText(const std::string& diskPath) {
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    if (Inquiry(diskPath, inquiry) != 1) return {};
    const std::string_view all(reinterpret_cast<const char*>(inquiry.data()), inquiry.size());
    const std::string_view vendor = TrimTrailingBlanks(all.substr(8, 8));
    const std::string_view product = TrimTrailingBlanks(all.substr(16, 16));
    // The fields are text; a NUL ends each as it would a C text.
    const auto cut = [](std::string_view t) { return t.substr(0, t.find('\0')); };
    // The joining blank is added even when both fields are empty, so only a failed INQUIRY gives
    // an empty text.
    return std::string(cut(vendor)) + " " + std::string(cut(product));
}

std::string DiskFirmwareRevisionText(ChipCode chipCode, const std::string& diskPath) {
    std::array<std::uint8_t, kIdentifySize> identify{};
    if (IdentifyDevice(diskPath, identify, UsesSatIdentify(chipCode)) != 1) return {};
    // TrimTrailingBlanks returns a view and copies nothing, so the string is built in the same
    // expression, while whatever CopyIdentifyString returned still exists.
    return std::string(
        TrimTrailingBlanks(CopyIdentifyString(identify, kIdentifyRevisionOffset, kIdentifyRevisionLength)));
}

DeviceInformation BuildDeviceInformation(const PortData& port, bool anySelected21To24) {
    DeviceInformation info;
    const std::string& path = port.DiskPath;
    info.chipId = ChipNameText(port.ChipCode, path);
    info.diskName = DiskNameText(path);
    info.serialNumber = port.SerialNumber.Str();
    info.vendorId = Hex4(port.VendorId);
    info.productId = Hex4(port.ProductId);
    info.hddCapacity = std::to_string(port.CapacityMB) + " MB";
    if (port.DriveLetter != 0) info.diskLetter = std::string(1, port.DriveLetter);
    info.hddFirmwareRev = DiskFirmwareRevisionText(port.ChipCode, path);
    info.firmwareVersion = port.HasFirmware != 0 ? port.FirmwareVersion.Str() : "Internal code";
    // For chip codes 8 and 17 the flash type is not asked for at all; the condition skips the
    // call.
    info.flashType = (port.ChipCode == 8 || port.ChipCode == 17)
                         ? "Unknown"
                         : std::string(FlashVendorText(GetFlashTypeCode(port.ChipCode, path)));
    info.manufacturer = port.Manufacturer.Str();
    info.product = port.Product.Str();
    info.deviceType = port.Uasp != 0 ? "UASP" : "USB";
    info.hddFirmwareRevEnabled = !anySelected21To24;
    return info;
}

std::optional<DeviceInformation> BuildDeviceInformationForPort(const PortTable& table, std::int32_t selectedPort) {
    // Port numbers start at 1. The check must precede the subtraction below, since 0 would become
    // -1 and turn into a huge index.
    if (selectedPort < 1 || selectedPort > static_cast<std::int32_t>(kPortSlotCount)) return std::nullopt;
    const std::array<PortData, kPortSlotCount> ports = table.SnapshotAll();
    const PortData& port = ports[static_cast<std::size_t>(selectedPort - 1)];
    if (port.Present == 0) return std::nullopt;
    bool any21To24 = false;
    // Looks at every slot, so another selected port with a chip code from 21 to 24 also turns the
    // revision field off.
    for (const PortData& p : ports) any21To24 = any21To24 || (p.Selected == 1 && Is21To24(p.ChipCode));
    return BuildDeviceInformation(port, any21To24);
}

}  // namespace kmp
