#pragma once
// Stand-ins for the maker's firmware images on the bench and in tests. We do not have the
// maker's images and must not invent their content as theirs, so each stand-in says what it
// is. Layout of a placeholder of `size` bytes for resource `name`:
//   0-15   "KMP-PLACEHOLDER" and one 00h byte
//   16-47  the resource name, 00h-filled
//   48-51  the size, big-endian
//   52-63  00h
//   64-    body: byte i is the low byte of x(i), x = xorshift32 (13, 17, 5) stepped once per
//          byte from a seed of FNV-1a-32 over the name (a seed of 0 becomes 1)
// Only bench and test builds link this; the shipped program's provider reads real files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/resources.h"

namespace kmp::sim {

inline constexpr std::size_t kPlaceholderHeaderSize = 64;

[[nodiscard]] std::vector<std::uint8_t> MakePlaceholderImage(std::string_view name, std::size_t size);
// True when `image` is the placeholder of `name` (header and size; the body is not read).
[[nodiscard]] bool IsPlaceholderFor(std::span<const std::uint8_t> image, std::string_view name);

// Serves the placeholder of every name of the firmware table, at that name's size.
class PlaceholderResources final : public platform::Resources {
public:
    std::optional<std::vector<std::uint8_t>> Load(std::string_view type, std::string_view name) override;
};

}  // namespace kmp::sim
