#include "platform/pass_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>

namespace kmp::platform {

std::optional<std::vector<std::uint8_t>> Pbkdf2HmacSha256(std::string_view phrase, std::span<const std::uint8_t> salt,
                                                          std::uint32_t iterations, std::size_t keyLength) {
    constexpr auto kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (iterations == 0 || iterations > kIntMax || keyLength == 0 || keyLength > kIntMax || phrase.size() > kIntMax ||
        salt.size() > kIntMax) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> key(keyLength);
    if (PKCS5_PBKDF2_HMAC(phrase.data(), static_cast<int>(phrase.size()), salt.data(), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(keyLength), key.data()) != 1) {
        return std::nullopt;
    }
    return key;
}

bool ConstantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::vector<std::uint8_t>> RandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return std::nullopt;
    return bytes;
}

}  // namespace kmp::platform
