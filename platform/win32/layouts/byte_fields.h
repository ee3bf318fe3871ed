#pragma once
// Little-endian fields of the system's records, read and written by offset. Reads past the end
// give 0 and writes past the end do nothing, so a short answer can never be read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kmp::platform::win32 {

template <typename T>
[[nodiscard]] T ReadLe(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return T{0};
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return static_cast<T>(value);
}

template <typename T>
void WriteLe(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return;
    const auto raw = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<std::uint8_t>(raw >> (8 * i));
}

}  // namespace kmp::platform::win32
