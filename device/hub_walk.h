#pragma once
// What one hub port tells about the device on it: the device descriptor's IDs and string
// indices, its strings, its driver key, its instance ID (found through the device tree by
// the driver key) and its link speed. The port table's walk (production/port_scan.h) builds
// on these. Every hub answer is outside input: short or malformed answers give the failure
// value, never a read past what was received.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/usb_hubs.h"

namespace kmp {

// The one rule that turns the system's 16-bit texts into 8-bit text: each character up to
// FFh is kept as that byte, every other becomes "?". The same answer on every system.
[[nodiscard]] std::string UsbTextToAnsi(std::u16string_view text);

// The text of a string descriptor's data: the 16-bit characters from byte 2 up to the first
// 0 character or the end of what was received, through UsbTextToAnsi.
[[nodiscard]] std::string StringDescriptorText(std::span<const std::uint8_t> data);

// The first language code of a string descriptor 0 (bytes 2-3, little-endian); 0 when the
// answer is shorter.
[[nodiscard]] std::uint16_t FirstLanguageId(std::span<const std::uint8_t> data);

// Fields of the 18-byte device descriptor.
struct DeviceDescriptorFields {
    std::uint16_t vendorId = 0;   // bytes 8-9
    std::uint16_t productId = 0;  // bytes 10-11
    std::uint8_t manufacturerIndex = 0;  // byte 14
    std::uint8_t productIndex = 0;       // byte 15
    std::uint8_t serialIndex = 0;        // byte 16
};
[[nodiscard]] DeviceDescriptorFields ReadDeviceDescriptor(const platform::UsbDeviceDescriptor& descriptor);

// Fetch-only form: settles the language ID (string descriptor 0 when it is 0) and fetches
// string `index` once. Returns the language ID to use next.
std::uint16_t DisplayStringDescriptor(platform::UsbHub& hub, std::uint32_t port, std::uint16_t languageId,
                                      std::uint8_t index);
// Storing form: as above, and `text` receives the string (empty when the request failed).
// Index 0 means the device has no such string: `text` is "?" whatever the language list
// (string descriptor 0) holds, so a device without a serial number always reads "?".
std::uint16_t DisplayStringDescriptor(platform::UsbHub& hub, std::uint32_t port, std::uint16_t languageId,
                                      std::uint8_t index, std::string& text);

// What the device descriptor and the three strings of a port give.
struct DeviceStrings {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

// Reads the IDs and the three strings (each index that is not 0 fetched once with the
// fetch-only form first, then every one with the storing form). Returns the language ID to
// use for the port's next strings.
std::uint16_t ReadDeviceStrings(platform::UsbHub& hub, std::uint32_t port, std::uint16_t languageId,
                                const platform::UsbDeviceDescriptor& descriptor, DeviceStrings& out);

// The driver key of the device on a port; nullopt when the hub gives none (or an empty one).
[[nodiscard]] std::optional<std::string> GetDriverKeyName(platform::UsbHub& hub, std::uint32_t port);

// The instance ID of the device whose driver property equals `driverKey` (without regard to
// case), found by walking the whole device tree depth-first from its root; nullopt when none
// matches, the matching device's ID cannot be read, or the key is empty. The walk visits each
// device once, so a tree that loops ends.
[[nodiscard]] std::optional<std::string> GetDeviceIdByDriverKey(std::string_view driverKey);

// True when two USB instance IDs name the same device (compared without regard to case). An
// empty ID never equals anything: a port read just after a reset has none yet.
[[nodiscard]] bool SameUsbId(std::string_view a, std::string_view b);

// Lower-case copy of an ID (ASCII only).
[[nodiscard]] std::string LowerCaseId(std::string_view id);

// Link speed codes as the port table stores them.
inline constexpr std::int32_t kPortSpeedHighOrSlower = 2;
inline constexpr std::int32_t kPortSpeedSuper = 3;
inline constexpr std::int32_t kPortSpeedSuperPlus = 4;
inline constexpr std::int32_t kPortSpeedFailed = 255;

// The link speed of a port: 2 (USB 2 or slower), 3 SuperSpeed, 4 SuperSpeedPlus, 255 when
// the query failed ("Failed to acquire USB information." is shown for each failed query).
[[nodiscard]] std::int32_t GetPortSpeed(const std::string& hubPath, std::uint32_t port);

// The speed decision on what the two queries gave (pure): `exSpeed` nullopt = EX failed,
// `v2Flags` nullopt = V2 failed or not asked.
[[nodiscard]] std::int32_t PortSpeedFromAnswers(std::optional<std::uint8_t> exSpeed,
                                                std::optional<std::uint32_t> v2Flags);

inline constexpr std::string_view kUsbInfoFailedText = "Failed to acquire USB information.";

}  // namespace kmp
