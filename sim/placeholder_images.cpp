#include "sim/placeholder_images.h"

#include <algorithm>

#include "resources/firmware_resources.h"

namespace kmp::sim {
namespace {

constexpr std::string_view kMagic = "KMP-PLACEHOLDER";
constexpr std::size_t kNameAt = 16;
constexpr std::size_t kNameSize = 32;
constexpr std::size_t kSizeAt = 48;

std::uint32_t Fnv1a(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

}  // namespace

std::vector<std::uint8_t> MakePlaceholderImage(std::string_view name, std::size_t size) {
    std::vector<std::uint8_t> image(size, 0);
    std::uint32_t x = Fnv1a(name);
    // Xorshift never leaves zero, so a zero seed would make the whole body 00h.
    if (x == 0) x = 1;
    for (std::size_t i = kPlaceholderHeaderSize; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = static_cast<std::uint8_t>(x);
    }
    // No room for a header, and the loop above wrote nothing, so the result is `size` zero bytes,
    // which IsPlaceholderFor refuses.
    if (size < kPlaceholderHeaderSize) return image;
    std::copy(kMagic.begin(), kMagic.end(), image.begin());
    const std::size_t n = std::min(name.size(), kNameSize);
    std::copy_n(name.begin(), n, image.begin() + kNameAt);
    for (std::size_t i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so size 0x00012345 is stored as 00 01 23 45.
        image[kSizeAt + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(size) >> (24 - 8 * i));
    }
    return image;
}

bool IsPlaceholderFor(std::span<const std::uint8_t> image, std::string_view name) {
    if (image.size() < kPlaceholderHeaderSize || name.size() > kNameSize) return false;
    if (!std::equal(kMagic.begin(), kMagic.end(), image.begin()) || image[kMagic.size()] != 0) return false;
    for (std::size_t i = 0; i < kNameSize; ++i) {
        // All 32 bytes are compared, padding included, so a name that is merely the start of the
        // stored one does not match.
        const std::uint8_t want = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
        if (image[kNameAt + i] != want) return false;
    }
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) size = size << 8 | image[kSizeAt + i];
    return size == image.size();
}

std::optional<std::vector<std::uint8_t>> PlaceholderResources::Load(std::string_view type, std::string_view name) {
    if (type != resources::kFirmwareType) return std::nullopt;
    const auto size = resources::FirmwareResourceSize(name);
    if (!size) return std::nullopt;
    return MakePlaceholderImage(name, *size);
}

}  // namespace kmp::sim
