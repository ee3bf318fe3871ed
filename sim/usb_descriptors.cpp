/*
 * Builds USB descriptors as raw bytes for bridges, plain devices and hubs, and answers descriptor
 * requests from them. A device's properties are first reduced to a set of device fields, from
 * which the 18-byte device descriptor is laid out; the same fields supply the string indexes, so
 * the indexes in the descriptor and the stored strings agree. The answering function works only on
 * a finished set and keeps no state.
 */
#include "sim/usb_descriptors.h"

#include <algorithm>

namespace kmp::sim {
namespace {

constexpr std::uint8_t kDeviceType = 1;
constexpr std::uint8_t kConfigurationType = 2;
constexpr std::uint8_t kStringType = 3;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDeviceToHost = 0x80;
// With 126 characters the length byte is 2 + 2 * 126 = 254; 127 would need 256, which no longer
// fits.
constexpr std::size_t kMaxStringCharacters = 126;  // bLength is one byte

struct DeviceFields {
    std::uint16_t bcdUsb = 0x0200;
    std::uint8_t deviceClass = 0;
    std::uint8_t maxPacket0 = 64;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::uint8_t manufacturerIndex = 0;
    std::uint8_t productIndex = 0;
    std::uint8_t serialIndex = 0;
};

// Sixteen-bit fields go out low byte first, so bcdUsb 0x0320 becomes 20 03. The leading 18 is the
// descriptor's own length and the closing 1 the number of configurations.
platform::UsbDeviceDescriptor MakeDevice(const DeviceFields& f) {
    return {18, kDeviceType,
            static_cast<std::uint8_t>(f.bcdUsb), static_cast<std::uint8_t>(f.bcdUsb >> 8),
            f.deviceClass, 0, 0, f.maxPacket0,
            static_cast<std::uint8_t>(f.vendorId), static_cast<std::uint8_t>(f.vendorId >> 8),
            static_cast<std::uint8_t>(f.productId), static_cast<std::uint8_t>(f.productId >> 8),
            static_cast<std::uint8_t>(f.bcdDevice), static_cast<std::uint8_t>(f.bcdDevice >> 8),
            f.manufacturerIndex, f.productIndex, f.serialIndex, 1};
}

struct Endpoint {
    std::uint8_t address;
    std::uint8_t attributes;
    std::uint16_t maxPacket;
    std::uint8_t interval;
};

std::vector<std::uint8_t> MakeConfiguration(std::uint8_t interfaceClass, std::uint8_t subClass,
                                            std::uint8_t protocol, std::initializer_list<Endpoint> endpoints) {
    std::vector<std::uint8_t> c = {9, kConfigurationType, 0, 0, 1, 1, 0, 0x80, 0x32,
                                   9, 4, 0, 0, static_cast<std::uint8_t>(endpoints.size()), interfaceClass,
                                   subClass, protocol, 0};
    for (const Endpoint& e : endpoints) {
        c.insert(c.end(), {7, 5, e.address, e.attributes, static_cast<std::uint8_t>(e.maxPacket),
                           static_cast<std::uint8_t>(e.maxPacket >> 8), e.interval});
    }
    // The total length is known only after the endpoints are appended: two of them give 9 + 9 + 2
    // * 7 = 32, stored as 20 00.
    c[2] = static_cast<std::uint8_t>(c.size());
    c[3] = static_cast<std::uint8_t>(c.size() >> 8);
    return c;
}

bool IsUsb3(UsbLinkSpeed speed) { return speed == UsbLinkSpeed::Super || speed == UsbLinkSpeed::SuperPlus; }

DeviceFields BridgeFields(const UsbIdentity& usb) {
    DeviceFields f;
    f.bcdUsb = usb.speed == UsbLinkSpeed::SuperPlus ? 0x0320 : IsUsb3(usb.speed) ? 0x0300 : 0x0210;
    // USB 3 states the packet size of endpoint 0 as a power of two, so 9 means 512 bytes; older
    // speeds state the bytes themselves.
    f.maxPacket0 = IsUsb3(usb.speed) ? 9 : 64;
    f.vendorId = usb.vendorId;
    f.productId = usb.productId;
    f.bcdDevice = usb.bcdDevice;
    // Index 0 tells the host that there is no such string, so an empty text gets no descriptor.
    f.manufacturerIndex = usb.manufacturer.empty() ? 0 : 1;
    f.productIndex = usb.product.empty() ? 0 : 2;
    f.serialIndex = usb.serial.empty() ? 0 : 3;
    return f;
}

DeviceFields PlainFields(const PlainUsbDevice& d) {
    DeviceFields f;
    f.bcdUsb = IsUsb3(d.speed) ? 0x0300 : 0x0200;
    f.maxPacket0 = d.speed == UsbLinkSpeed::Low ? 8 : 64;
    f.vendorId = d.vendorId;
    f.productId = d.productId;
    f.manufacturerIndex = d.manufacturer.empty() ? 0 : 1;
    f.productIndex = d.product.empty() ? 0 : 2;
    // Unlike a bridge, a plain device with a present but empty serial keeps index 3 and answers
    // with a two-byte string descriptor.
    f.serialIndex = d.serial ? 3 : 0;
    return f;
}

void AddString(DescriptorSet& set, std::uint8_t index, std::string_view text) {
    // Index 0 also belongs to the language list, so nothing may be stored under it.
    if (index != 0) set.strings[index] = Utf8ToUtf16(text);
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length; 0 marks a stray continuation byte or a four-byte lead,
        // so a four-byte character comes out as four U+FFFD.
        std::size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : 0;
        if (length == 0 || i + length > text.size()) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // For C3 A9 the lead leaves 3, and the loop makes (3 << 6) | 29h = E9h.
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : (b & 0x0F);
        bool ok = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont >> 6) != 0x2) ok = false;
            c = (c << 6) | (cont & 0x3F);
        }
        out.push_back(ok ? static_cast<char16_t>(c) : u'\uFFFD');
        // After a bad continuation only the lead is skipped, so C3 41 gives U+FFFD and then 'A'.
        i += ok ? length : 1;
    }
    return out;
}

platform::UsbDeviceDescriptor BridgeDeviceDescriptor(const UsbIdentity& usb) { return MakeDevice(BridgeFields(usb)); }
platform::UsbDeviceDescriptor PlainDeviceDescriptor(const PlainUsbDevice& d) { return MakeDevice(PlainFields(d)); }
platform::UsbDeviceDescriptor HubDeviceDescriptor(std::uint16_t vendorId, std::uint16_t productId) {
    DeviceFields f;
    f.deviceClass = 9;
    f.vendorId = vendorId;
    f.productId = productId;
    return MakeDevice(f);
}

DescriptorSet BridgeDescriptorSet(const UsbIdentity& usb) {
    DescriptorSet set;
    const DeviceFields f = BridgeFields(usb);
    set.device = MakeDevice(f);
    const std::uint16_t bulk = IsUsb3(usb.speed) ? 1024 : 512;
    // Mass storage, SCSI commands, bulk-only transport, with one bulk endpoint in and one out.
    set.configuration = MakeConfiguration(0x08, 0x06, 0x50, {{0x81, 0x02, bulk, 0}, {0x02, 0x02, bulk, 0}});
    AddString(set, f.manufacturerIndex, usb.manufacturer);
    AddString(set, f.productIndex, usb.product);
    AddString(set, f.serialIndex, usb.serial);
    return set;
}

DescriptorSet PlainDescriptorSet(const PlainUsbDevice& d) {
    DescriptorSet set;
    const DeviceFields f = PlainFields(d);
    set.device = MakeDevice(f);
    // A boot-protocol HID mouse with one interrupt endpoint, whatever the product text says.
    set.configuration = MakeConfiguration(0x03, 0x01, 0x02, {{0x81, 0x03, 8, 10}});
    set.hasLanguageList = d.hasLanguageList;
    set.languages = d.languages;
    AddString(set, f.manufacturerIndex, d.manufacturer);
    AddString(set, f.productIndex, d.product);
    if (d.serial) AddString(set, f.serialIndex, *d.serial);
    return set;
}

DescriptorSet HubDescriptorSet(std::uint16_t vendorId, std::uint16_t productId) {
    DescriptorSet set;
    set.device = HubDeviceDescriptor(vendorId, productId);
    set.configuration = MakeConfiguration(0x09, 0x00, 0x00, {{0x81, 0x03, 1, 12}});
    return set;
}

std::optional<std::vector<std::uint8_t>> AnswerDescriptorRequest(const DescriptorSet& set,
                                                                 const platform::UsbSetupPacket& setup) {
    if (setup.bmRequest != kDeviceToHost || setup.bRequest != kGetDescriptor) return std::nullopt;
    // The high byte is the descriptor type and the low byte its index: 0x0302 asks for string 2.
    // The language in wIndex is not looked at, so any language gets the same text.
    const auto type = static_cast<std::uint8_t>(setup.wValue >> 8);
    const auto index = static_cast<std::uint8_t>(setup.wValue & 0xFF);
    std::vector<std::uint8_t> answer;
    if (type == kDeviceType && index == 0) {
        answer.assign(set.device.begin(), set.device.end());
    } else if (type == kConfigurationType && index == 0) {
        answer = set.configuration;
    } else if (type == kStringType && index == 0) {
        if (!set.hasLanguageList) return std::nullopt;
        answer = {static_cast<std::uint8_t>(2 + 2 * set.languages.size()), kStringType};
        for (const std::uint16_t language : set.languages) {
            answer.push_back(static_cast<std::uint8_t>(language));
            answer.push_back(static_cast<std::uint8_t>(language >> 8));
        }
    } else if (type == kStringType) {
        const auto found = set.strings.find(index);
        if (found == set.strings.end()) return std::nullopt;
        const std::u16string text = found->second.substr(0, kMaxStringCharacters);
        answer.push_back(static_cast<std::uint8_t>(2 + 2 * text.size()));
        answer.push_back(kStringType);
        for (char16_t c : text) {
            answer.push_back(static_cast<std::uint8_t>(c));
            answer.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    } else {
        return std::nullopt;
    }
    // A host may ask for just the first 9 bytes of the configuration; the total length in them
    // stays the full one, so it knows how much to request next.
    if (answer.size() > setup.wLength) answer.resize(setup.wLength);
    return answer;
}

}  // namespace kmp::sim
