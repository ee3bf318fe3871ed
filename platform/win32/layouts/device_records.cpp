#include "platform/win32/layouts/device_records.h"

#include <algorithm>

namespace kmp::platform::win32 {

std::string TextUpToNul(std::span<const std::uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

std::optional<std::string> InterfacePathFromDetail(std::span<const std::uint8_t> record) {
    if (record.size() <= kInterfaceDetailPathOffset) return std::nullopt;
    std::string path = TextUpToNul(record.subspan(kInterfaceDetailPathOffset));
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<std::string> PropertyText(std::uint32_t registryType, std::span<const std::uint8_t> value) {
    if (registryType != kRegSz && registryType != kRegExpandSz && registryType != kRegMultiSz) return std::nullopt;
    std::string text = TextUpToNul(value);
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace kmp::platform::win32
