/*
 * Asks a USB hub about the device on one port and turns the raw answers into IDs, 8-bit text and a
 * speed code. String reads hand a language ID from call to call, so the device's language list is
 * requested for that purpose only while the ID is still 0. The driver key read from the hub is the
 * link to the device tree, where a depth-first walk finds the instance ID. Callers pass in an open
 * hub, except for the speed query, which opens one by path itself.
 */
#include "device/hub_walk.h"

#include <algorithm>
#include <unordered_set>

#include "device/process_values.h"
#include "platform/device_tree.h"
#include "platform/operator_dialogs.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr std::uint8_t kRequestDeviceToHost = 0x80;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint16_t kStringDescriptorType = 0x0300;
constexpr std::uint16_t kLanguageListLength = 4;
constexpr std::uint16_t kStringRequestLength = 255;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::optional<std::vector<std::uint8_t>> RequestString(platform::UsbHub& hub, std::uint32_t port,
                                                       std::uint8_t index, std::uint16_t languageId,
                                                       std::uint16_t length) {
    platform::UsbSetupPacket setup;
    setup.bmRequest = kRequestDeviceToHost;
    setup.bRequest = kGetDescriptor;
    // The descriptor type sits in the high byte and the string index in the low one, so index 2
    // asks for 0302h.
    setup.wValue = static_cast<std::uint16_t>(kStringDescriptorType + index);
    setup.wIndex = languageId;
    setup.wLength = length;
    auto data = hub.DescriptorFromConnection(port, setup);
    if (data && data->size() > length) data->resize(length);  // never more than asked for
    return data;
}

// A failed or short language list leaves the ID at 0; the string request then goes out with
// language 0, and the next call asks for the list again.
std::uint16_t SettleLanguage(platform::UsbHub& hub, std::uint32_t port, std::uint16_t languageId) {
    if (languageId != 0) return languageId;
    auto list = RequestString(hub, port, 0, 0, kLanguageListLength);
    return list ? FirstLanguageId(*list) : 0;
}

void ShowUsbInfoFailed() {
    platform::MessageRequest request;
    request.style = platform::MessageStyle::System;
    request.caption = "Error";
    request.text = std::string(kUsbInfoFailedText);
    request.icon = platform::MessageIcon::Error;
    request.taskModal = true;
    platform::GetDialogs().ShowMessage(request);
}

}  // namespace

std::string UsbTextToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each 16-bit unit is judged alone, so a character stored as a surrogate pair becomes two
    // question marks.
    for (char16_t c : text) out.push_back(c <= 0xFF ? static_cast<char>(static_cast<unsigned char>(c)) : '?');
    return out;
}

std::string StringDescriptorText(std::span<const std::uint8_t> data) {
    std::u16string text;
    // Bytes 0 and 1 are the descriptor's length and type; the length is not consulted. The i + 1
    // test drops an odd last byte, so a full 255-byte answer yields at most 126 characters, from
    // bytes 2 to 253.
    for (std::size_t i = 2; i + 1 < data.size(); i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return UsbTextToAnsi(text);
}

std::uint16_t FirstLanguageId(std::span<const std::uint8_t> data) {
    if (data.size() < 4) return 0;
    // Low byte first: 09 04 in bytes 2 and 3 gives 0409h.
    return static_cast<std::uint16_t>(data[2] | (data[3] << 8));
}

DeviceDescriptorFields ReadDeviceDescriptor(const platform::UsbDeviceDescriptor& d) {
    DeviceDescriptorFields f;
    f.vendorId = static_cast<std::uint16_t>(d[8] | (d[9] << 8));
    f.productId = static_cast<std::uint16_t>(d[10] | (d[11] << 8));
    f.manufacturerIndex = d[14];
    f.productIndex = d[15];
    f.serialIndex = d[16];
    return f;
}

std::uint16_t DisplayStringDescriptor(platform::UsbHub& hub, std::uint32_t port, std::uint16_t languageId,
                                      std::uint8_t index) {
    languageId = SettleLanguage(hub, port, languageId);
    (void)RequestString(hub, port, index, languageId, kStringRequestLength);
    return languageId;
}

std::uint16_t DisplayStringDescriptor(platform::UsbHub& hub, std::uint32_t port, std::uint16_t languageId,
                                      std::uint8_t index, std::string& text) {
    languageId = SettleLanguage(hub, port, languageId);
    auto data = RequestString(hub, port, index, languageId, kStringRequestLength);
    if (index == 0) {
        // The answer is the language list, not a text: read as characters it gives one "?"
        // per language, or a letter on a code page that has one.
        text = "?";
    } else {
        text = data ? StringDescriptorText(*data) : std::string();
    }
    return languageId;
}

std::uint16_t ReadDeviceStrings(platform::UsbHub& hub, std::uint32_t port, std::uint16_t languageId,
                                const platform::UsbDeviceDescriptor& descriptor, DeviceStrings& out) {
    const DeviceDescriptorFields fields = ReadDeviceDescriptor(descriptor);
    out.vendorId = fields.vendorId;
    out.productId = fields.productId;
    const std::pair<std::uint8_t, std::string*> strings[] = {
        {fields.manufacturerIndex, &out.manufacturer},
        {fields.productIndex, &out.product},
        {fields.serialIndex, &out.serialNumber},
    };
    for (const auto& [index, text] : strings) {
        // The text of this fetch is dropped, but the language ID it settles carries into the
        // storing call and from there to the next string.
        if (index != 0) languageId = DisplayStringDescriptor(hub, port, languageId, index);
        languageId = DisplayStringDescriptor(hub, port, languageId, index, *text);
    }
    return languageId;
}

std::optional<std::string> GetDriverKeyName(platform::UsbHub& hub, std::uint32_t port) {
    auto key = hub.DriverKeyName(port);
    if (!key || key->empty()) return std::nullopt;
    return UsbTextToAnsi(*key);
}

// A device is tested before its children; after a leaf comes its next sibling, else that of the
// nearest ancestor that has one. With root R, children A and B, and C under A, the order is R, A,
// C, B.
std::optional<std::string> GetDeviceIdByDriverKey(std::string_view driverKey) {
    if (driverKey.empty()) return std::nullopt;
    platform::DeviceTree& tree = platform::GetDeviceTree();
    const auto root = tree.Root();
    if (!root) return std::nullopt;
    std::unordered_set<platform::DevInst> visited;
    platform::DevInst current = *root;
    while (visited.insert(current).second) {
        const auto driver = tree.Property(current, platform::DeviceProperty::Driver);
        // The first match ends the search even when its ID cannot be read; no later device with
        // the same key is tried.
        if (driver && EqualIgnoringCase(*driver, driverKey)) return tree.DeviceId(current);

        std::optional<platform::DevInst> next = tree.Child(current);
        // No child: the next sibling, else the parent's next sibling, climbing up to the root.
        std::size_t climbed = 0;
        for (platform::DevInst node = current; !next; ++climbed) {
            // Back at the root with nothing left, the walk is over; the root's own siblings are
            // not visited. The climb count stops parent links that loop among visited devices,
            // which the visited test below would let through.
            if (node == *root || climbed > visited.size()) return std::nullopt;
            next = tree.Sibling(node);
            if (next) break;
            const auto parent = tree.Parent(node);
            if (!parent || visited.count(*parent) == 0) return std::nullopt;  // a parent never walked
            node = *parent;
        }
        current = *next;
    }
    return std::nullopt;  // the tree loops back onto a device already seen
}

std::string LowerCaseId(std::string_view id) {
    std::string out(id);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

bool SameUsbId(std::string_view a, std::string_view b) {
    return !a.empty() && !b.empty() && EqualIgnoringCase(a, b);
}

// V2 flags, when present, overrule the EX speed: EX SuperSpeed with neither flag set gives 2, and
// a failed EX query with only the SuperSpeed flag gives 3. The result is 255 only when EX gave
// nothing usable and no flags came.
std::int32_t PortSpeedFromAnswers(std::optional<std::uint8_t> exSpeed, std::optional<std::uint32_t> v2Flags) {
    // A raw speed above SuperSpeed names no link the query defines: unknown, not a USB 3 link.
    std::int32_t speed = exSpeed && *exSpeed <= platform::kUsbSpeedSuper ? *exSpeed : kPortSpeedFailed;
    if (v2Flags) {
        // The higher flag is tested first, so an answer with both flags set gives 4, not 3.
        if (*v2Flags & platform::kV2OperatingAtSuperSpeedPlusOrHigher) speed = kPortSpeedSuperPlus;
        else if (*v2Flags & platform::kV2OperatingAtSuperSpeedOrHigher) speed = kPortSpeedSuper;
        else speed = kPortSpeedHighOrSlower;
    }
    // Low and full speed are "USB 2 or slower" in the port table, as is high speed.
    if (speed == platform::kUsbSpeedLow || speed == platform::kUsbSpeedFull) speed = kPortSpeedHighOrSlower;
    return speed;
}

std::int32_t GetPortSpeed(const std::string& hubPath, std::uint32_t port) {
    // An open failure shows as the failure of the queries below.
    platform::UsbHubOpen opened = platform::GetUsbHubs().Open(hubPath);
    std::optional<std::uint8_t> exSpeed;
    if (opened.hub) {
        if (auto ex = opened.hub->ConnectionInformationEx(port)) exSpeed = ex->speed;
    }
    if (!exSpeed) ShowUsbInfoFailed();

    std::optional<std::uint32_t> v2Flags;
    // Family 3 asks V2 for every port, other families only after EX reported SuperSpeed. On family
    // 3 a hub that does not open therefore shows the message twice, once per query.
    if (OsFamily.load() == 3 || (exSpeed && *exSpeed == platform::kUsbSpeedSuper)) {
        if (opened.hub) {
            if (auto v2 = opened.hub->ConnectionInformationExV2(port, platform::kUsbProtocol300)) v2Flags = v2->flags;
        }
        // An older system answers no V2 query for a SuperSpeed device: that is no failure.
        if (!v2Flags && !(exSpeed && *exSpeed == platform::kUsbSpeedSuper)) ShowUsbInfoFailed();
    }
    return PortSpeedFromAnswers(exSpeed, v2Flags);
}

}  // namespace kmp
