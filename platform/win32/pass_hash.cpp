#include "platform/pass_hash.h"

#include <limits>

#include "platform/win32/windows_api.h"
// After windows.h: the CNG declarations need its types.
#include <bcrypt.h>

namespace kmp::platform {
namespace {

constexpr ULONG kUlongMax = std::numeric_limits<ULONG>::max();

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The HMAC-SHA-256 provider, closed when it goes out of scope.
class HmacSha256 {
public:
    HmacSha256() {
        if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                     BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
            handle_ = nullptr;
        }
    }
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;
    ~HmacSha256() {
        if (handle_ != nullptr) ::BCryptCloseAlgorithmProvider(handle_, 0);
    }
    [[nodiscard]] BCRYPT_ALG_HANDLE Get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> Pbkdf2HmacSha256(std::string_view phrase, std::span<const std::uint8_t> salt,
                                                          std::uint32_t iterations, std::size_t keyLength) {
    if (iterations == 0 || keyLength == 0 || keyLength > kUlongMax || phrase.size() > kUlongMax ||
        salt.size() > kUlongMax) {
        return std::nullopt;
    }
    HmacSha256 prf;
    if (prf.Get() == nullptr) return std::nullopt;
    // The call takes non-const buffers; it reads them only.
    std::vector<UCHAR> password(phrase.begin(), phrase.end());
    std::vector<UCHAR> saltCopy(salt.begin(), salt.end());
    std::vector<std::uint8_t> key(keyLength);
    if (!Succeeded(::BCryptDeriveKeyPBKDF2(prf.Get(), password.data(), static_cast<ULONG>(password.size()),
                                           saltCopy.data(), static_cast<ULONG>(saltCopy.size()), iterations,
                                           key.data(), static_cast<ULONG>(key.size()), 0))) {
        return std::nullopt;
    }
    return key;
}

bool ConstantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size()) return false;
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

std::optional<std::vector<std::uint8_t>> RandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (count > kUlongMax) return std::nullopt;
    if (count > 0 && !Succeeded(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(count),
                                                  BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace kmp::platform
