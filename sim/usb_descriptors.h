#pragma once
// What a USB device answers to GET_DESCRIPTOR, by the USB standard: its device descriptor,
// a configuration (one interface), the language list and its string descriptors.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/usb_hubs.h"
#include "sim/sim_bridge.h"

namespace kmp::sim {

inline constexpr std::uint16_t kLanguageUsEnglish = 0x0409;

// A USB device that is not a bridge of the bench. Texts are UTF-8; a character outside
// Latin-1 reaches the host as its 16-bit code.
struct PlainUsbDevice {
    std::uint16_t vendorId = 0x1D50;
    std::uint16_t productId = 0x0001;
    std::string manufacturer = "Sim Peripherals";
    std::string product = "USB Mouse";
    std::optional<std::string> serial;  // nullopt: the device has no serial-number string
    bool hasLanguageList = true;        // false: string descriptor 0 stalls
    std::vector<std::uint16_t> languages{kLanguageUsEnglish};  // the list string descriptor 0 holds
    UsbLinkSpeed speed = UsbLinkSpeed::Full;
};

struct DescriptorSet {
    platform::UsbDeviceDescriptor device{};
    std::vector<std::uint8_t> configuration;
    bool hasLanguageList = true;
    std::vector<std::uint16_t> languages{kLanguageUsEnglish};
    std::map<std::uint8_t, std::u16string> strings;  // by string index
};

// UTF-8 to 16-bit characters (characters beyond the 16-bit range and bad bytes become U+FFFD).
std::u16string Utf8ToUtf16(std::string_view text);

DescriptorSet BridgeDescriptorSet(const UsbIdentity& usb);
DescriptorSet PlainDescriptorSet(const PlainUsbDevice& device);
DescriptorSet HubDescriptorSet(std::uint16_t vendorId, std::uint16_t productId);
platform::UsbDeviceDescriptor BridgeDeviceDescriptor(const UsbIdentity& usb);
platform::UsbDeviceDescriptor PlainDeviceDescriptor(const PlainUsbDevice& device);
platform::UsbDeviceDescriptor HubDeviceDescriptor(std::uint16_t vendorId, std::uint16_t productId);

// The data phase of a standard GET_DESCRIPTOR request (at most wLength bytes); nullopt when
// the device stalls it (another request, a string index it lacks, the language list missing).
std::optional<std::vector<std::uint8_t>> AnswerDescriptorRequest(const DescriptorSet& set,
                                                                 const platform::UsbSetupPacket& setup);

}  // namespace kmp::sim
