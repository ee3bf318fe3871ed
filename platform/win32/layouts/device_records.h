#pragma once
// The device tree's answers as bytes: the interface detail record (a 4-byte size, then the
// path), an instance-ID buffer and a registry property. Outside input: texts end at their first
// 0 or at the end of the bytes the system returned, whichever comes first.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kmp::platform::win32 {

// The size field the 32-bit system expects in the detail record: the size field and one character.
inline constexpr std::uint32_t kInterfaceDetailCbSize = 5;
inline constexpr std::size_t kInterfaceDetailPathOffset = 4;

// The system's registry value types that a property can have.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegMultiSz = 7;

// Text up to the first 0 or the end.
[[nodiscard]] std::string TextUpToNul(std::span<const std::uint8_t> bytes);

// The interface path of a detail record of `returned` bytes; nullopt when it holds no path.
[[nodiscard]] std::optional<std::string> InterfacePathFromDetail(std::span<const std::uint8_t> record);

// A registry property as text: a string's text, a string list's first string (the most
// specific of a device's hardware IDs); nullopt for other types or an empty text.
[[nodiscard]] std::optional<std::string> PropertyText(std::uint32_t registryType, std::span<const std::uint8_t> value);

}  // namespace kmp::platform::win32
