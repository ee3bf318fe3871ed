#include "platform/win32/layouts/hub_answers.h"

#include <algorithm>

#include "platform/win32/layouts/byte_fields.h"

namespace kmp::platform::win32 {

namespace f = hub_field;

UsbNodeInformation ParseNodeInformation(std::span<const std::uint8_t> answer) {
    UsbNodeInformation info;
    info.portCount = ReadLe<std::uint8_t>(answer, f::kNodeNumberOfPorts);
    info.busPowered = ReadLe<std::uint8_t>(answer, f::kNodeHubIsBusPowered) != 0;
    return info;
}

std::vector<std::uint8_t> ConnectionRequest(std::uint32_t port, std::size_t size) {
    std::vector<std::uint8_t> request(size, 0);
    WriteLe<std::uint32_t>(request, f::kConnectionIndex, port);
    return request;
}

UsbConnectionInformation ParseConnectionInformation(std::span<const std::uint8_t> answer) {
    UsbConnectionInformation info;
    info.connectionIndex = ReadLe<std::uint32_t>(answer, f::kConnectionIndex);
    if (answer.size() >= f::kDeviceDescriptor + kUsbDeviceDescriptorSize) {
        std::copy_n(answer.begin() + f::kDeviceDescriptor, kUsbDeviceDescriptorSize, info.deviceDescriptor.begin());
    }
    info.currentConfigurationValue = ReadLe<std::uint8_t>(answer, f::kCurrentConfigurationValue);
    info.deviceIsHub = ReadLe<std::uint8_t>(answer, f::kDeviceIsHub) != 0;
    info.deviceAddress = ReadLe<std::uint16_t>(answer, f::kDeviceAddress);
    info.numberOfOpenPipes = ReadLe<std::uint32_t>(answer, f::kNumberOfOpenPipes);
    info.connectionStatus = static_cast<UsbConnectionStatus>(ReadLe<std::uint32_t>(answer, f::kConnectionStatus));
    return info;
}

UsbConnectionInformationEx ParseConnectionInformationEx(std::span<const std::uint8_t> answer) {
    UsbConnectionInformationEx info;
    info.base = ParseConnectionInformation(answer);
    info.speed = ReadLe<std::uint8_t>(answer, f::kSpeed);
    return info;
}

std::vector<std::uint8_t> ConnectionInformationExV2Request(std::uint32_t port, std::uint32_t supportedProtocols) {
    std::vector<std::uint8_t> request = ConnectionRequest(port, kConnectionInformationExV2Size);
    WriteLe<std::uint32_t>(request, f::kV2Length, kConnectionInformationExV2Size);
    WriteLe<std::uint32_t>(request, f::kV2SupportedProtocols, supportedProtocols);
    return request;
}

UsbConnectionInformationExV2 ParseConnectionInformationExV2(std::span<const std::uint8_t> answer) {
    UsbConnectionInformationExV2 info;
    info.connectionIndex = ReadLe<std::uint32_t>(answer, f::kConnectionIndex);
    info.supportedUsbProtocols = ReadLe<std::uint32_t>(answer, f::kV2SupportedProtocols);
    info.flags = ReadLe<std::uint32_t>(answer, f::kV2Flags);
    return info;
}

std::uint32_t NameRecordActualLength(std::span<const std::uint8_t> answer) {
    return ReadLe<std::uint32_t>(answer, f::kNameActualLength);
}

std::u16string ParseNameRecord(std::span<const std::uint8_t> answer) {
    const std::size_t end = std::min<std::size_t>(answer.size(), NameRecordActualLength(answer));
    std::u16string name;
    for (std::size_t at = kNameRecordTextOffset; at + 2 <= end; at += 2) {
        const auto c = static_cast<char16_t>(ReadLe<std::uint16_t>(answer, at));
        if (c == 0) break;
        name.push_back(c);
    }
    return name;
}

std::optional<std::u16string> AskName(std::size_t firstSize, const AskNameRecord& ask) {
    auto answer = ask(firstSize);
    if (!answer) return std::nullopt;
    const std::uint32_t actual = NameRecordActualLength(*answer);
    if (actual <= kNameRecordMinimumSize) return std::nullopt;
    if (actual > firstSize) {
        if (actual > kLongestNameRecord) return std::nullopt;
        answer = ask(actual);
        if (!answer) return std::nullopt;
    }
    std::u16string name = ParseNameRecord(*answer);
    if (name.empty()) return std::nullopt;
    return name;
}

std::vector<std::uint8_t> DescriptorRequest(std::uint32_t port, const UsbSetupPacket& setup) {
    std::vector<std::uint8_t> request = ConnectionRequest(port, kDescriptorRequestHeaderSize + setup.wLength);
    request[f::kSetupBmRequest] = setup.bmRequest;
    request[f::kSetupBRequest] = setup.bRequest;
    WriteLe<std::uint16_t>(request, f::kSetupWValue, setup.wValue);
    WriteLe<std::uint16_t>(request, f::kSetupWIndex, setup.wIndex);
    WriteLe<std::uint16_t>(request, f::kSetupWLength, setup.wLength);
    return request;
}

std::vector<std::uint8_t> DescriptorData(std::span<const std::uint8_t> answer, std::size_t returned,
                                         std::uint16_t wLength) {
    const std::size_t got = std::min(returned, answer.size());
    if (got <= kDescriptorRequestHeaderSize) return {};
    const std::size_t count = std::min<std::size_t>(got - kDescriptorRequestHeaderSize, wLength);
    const auto first = answer.begin() + static_cast<std::ptrdiff_t>(kDescriptorRequestHeaderSize);
    return {first, first + static_cast<std::ptrdiff_t>(count)};
}

}  // namespace kmp::platform::win32
