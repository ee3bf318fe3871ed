#pragma once
// The USB hub requests' records, built and read by offset (the system packs them to 1 byte):
// node information, the three connection-information forms, connection and driver-key names,
// and the descriptor request. Answers are outside input: a short answer reads as zeros, a name
// never reaches past the bytes the hub returned.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/usb_hubs.h"

namespace kmp::platform::win32 {

inline constexpr std::size_t kNodeInformationSize = 76;
// The buffers the requests are sent with: room for the pipe list behind the fixed part.
inline constexpr std::size_t kConnectionInformationBufferSize = 388;
inline constexpr std::size_t kConnectionInformationExBufferSize = 384;
inline constexpr std::size_t kConnectionInformationFixedSize = 35;
inline constexpr std::size_t kConnectionInformationExV2Size = 16;
inline constexpr std::size_t kConnectionNameBufferSize = 520;
// Index, actual length and one character: the size that asks for the actual length.
inline constexpr std::size_t kNameRecordMinimumSize = 10;
inline constexpr std::size_t kNameRecordTextOffset = 8;
inline constexpr std::size_t kDescriptorRequestHeaderSize = 12;

namespace hub_field {
inline constexpr std::size_t kNodeNumberOfPorts = 6;
inline constexpr std::size_t kNodeHubIsBusPowered = 75;
inline constexpr std::size_t kConnectionIndex = 0;
inline constexpr std::size_t kDeviceDescriptor = 4;
inline constexpr std::size_t kCurrentConfigurationValue = 22;
inline constexpr std::size_t kSpeed = 23;  // LowSpeed in the plain form
inline constexpr std::size_t kDeviceIsHub = 24;
inline constexpr std::size_t kDeviceAddress = 25;
inline constexpr std::size_t kNumberOfOpenPipes = 27;
inline constexpr std::size_t kConnectionStatus = 31;
inline constexpr std::size_t kV2Length = 4;
inline constexpr std::size_t kV2SupportedProtocols = 8;
inline constexpr std::size_t kV2Flags = 12;
inline constexpr std::size_t kNameActualLength = 4;
inline constexpr std::size_t kSetupBmRequest = 4;
inline constexpr std::size_t kSetupBRequest = 5;
inline constexpr std::size_t kSetupWValue = 6;
inline constexpr std::size_t kSetupWIndex = 8;
inline constexpr std::size_t kSetupWLength = 10;
}  // namespace hub_field

[[nodiscard]] UsbNodeInformation ParseNodeInformation(std::span<const std::uint8_t> answer);

// A request buffer of `size` bytes with the connection index filled in (plain, EX, names).
[[nodiscard]] std::vector<std::uint8_t> ConnectionRequest(std::uint32_t port, std::size_t size);

[[nodiscard]] UsbConnectionInformation ParseConnectionInformation(std::span<const std::uint8_t> answer);
[[nodiscard]] UsbConnectionInformationEx ParseConnectionInformationEx(std::span<const std::uint8_t> answer);

[[nodiscard]] std::vector<std::uint8_t> ConnectionInformationExV2Request(std::uint32_t port,
                                                                         std::uint32_t supportedProtocols);
[[nodiscard]] UsbConnectionInformationExV2 ParseConnectionInformationExV2(std::span<const std::uint8_t> answer);

// The actual length a name record asks for (the whole record, in bytes).
[[nodiscard]] std::uint32_t NameRecordActualLength(std::span<const std::uint8_t> answer);
// The name of a connection-name or driver-key-name record, up to its terminating 0, within
// both the actual length and the bytes returned.
[[nodiscard]] std::u16string ParseNameRecord(std::span<const std::uint8_t> answer);

// A name asked of the hub: first with `firstSize` bytes, again at the actual length the first
// answer gives when that is longer (up to 64 KiB). `ask` sends a record of the given size and
// gives the bytes returned, or nullopt when the request failed. nullopt while the port has no
// name (an actual length that holds no character).
using AskNameRecord = std::function<std::optional<std::vector<std::uint8_t>>(std::size_t size)>;
inline constexpr std::size_t kLongestNameRecord = 65536;
[[nodiscard]] std::optional<std::u16string> AskName(std::size_t firstSize, const AskNameRecord& ask);

// A descriptor request for the port: the header and wLength zeroed data bytes.
[[nodiscard]] std::vector<std::uint8_t> DescriptorRequest(std::uint32_t port, const UsbSetupPacket& setup);
// The data phase of the answer: the bytes behind the header that came back, at most wLength.
[[nodiscard]] std::vector<std::uint8_t> DescriptorData(std::span<const std::uint8_t> answer, std::size_t returned,
                                                       std::uint16_t wLength);

}  // namespace kmp::platform::win32
