#pragma once
// The key derivation and comparison behind pass-phrase checks: PBKDF2 with HMAC-SHA-256, a
// compare whose time does not depend on where the inputs differ, and random bytes for salts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kmp::platform {

// nullopt when the system library refuses (zero iterations, no memory).
std::optional<std::vector<std::uint8_t>> Pbkdf2HmacSha256(std::string_view phrase, std::span<const std::uint8_t> salt,
                                                          std::uint32_t iterations, std::size_t keyLength);
// False for different lengths; otherwise the time taken depends only on the length.
bool ConstantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
// nullopt when the system has no good randomness to give.
std::optional<std::vector<std::uint8_t>> RandomBytes(std::size_t count);

}  // namespace kmp::platform
