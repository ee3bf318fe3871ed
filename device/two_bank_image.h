#pragma once
// The two-bank firmware image of chip codes 21-24 (two 128 KB banks, each with a signature,
// CRC-32s and a 1 KB configuration area) and its operations: the configuration patch from
// the settings and the sealing of the bank headers. Pure functions on caller-owned memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kmp {

inline constexpr std::size_t kTwoBankSize = 0x40000;
inline constexpr std::size_t kBankSize = 0x20000;
inline constexpr std::size_t kBankSignatureAt = 0x200;
inline constexpr std::size_t kBankCrcCopyAt = 0x208;
inline constexpr std::size_t kHeaderCrcAt = 0x3FC;
inline constexpr std::size_t kConfigAreaAt = 0x400;
inline constexpr std::size_t kConfigCrcAt = 0x7FC;
inline constexpr std::size_t kBankCrcAt = 0x1FFFC;
inline constexpr std::size_t kSourceModeAt = 0x600;
inline constexpr std::size_t kConfigVendorAt = 0x610;   // 8 bytes
inline constexpr std::size_t kConfigProductAt = 0x618;  // 16 bytes
inline constexpr std::size_t kManufacturerAreaAt = 0x628;
inline constexpr std::size_t kProductAreaAt = 0x648;
inline constexpr std::size_t kStringAreaSize = 32;
inline constexpr std::size_t kStringAreaChars = 30;

// Polynomial 04C11DB7h from FFFFFFFFh over whole 4-byte groups, each group's bytes from the
// last, each byte's bits from bit 0; no final XOR. A tail of 1-3 bytes is not fed.
[[nodiscard]] std::uint32_t TwoBankCrc32(std::span<const std::uint8_t> data);

// The texts of the configuration patch. Vendor and product are fixed fields that end at their
// first 00h (at most 8 and 16 bytes); the two strings end at their first 00h and keep at most
// 30 characters.
struct TwoBankTexts {
    std::string_view vendor;
    std::string_view product;
    std::string_view manufacturer;
    std::string_view productString;
};

// A text of a fixed field: up to its first 00h.
[[nodiscard]] std::string_view FieldText(std::span<const char> field);

// Writes the configuration of bank 1, and of bank 2 when `clone` is off, and recomputes the
// configuration and bank CRC of each bank written. `image` must hold 40000h bytes (a shorter
// one is left alone).
void PatchTwoBankConfig(std::span<std::uint8_t> image, const TwoBankTexts& texts, bool manuProdSource,
                        bool inquirySource, bool clone);
// Signature, zero word, copy of the bank CRC and header CRC of both banks. The bank CRC is
// not recomputed.
void SealTwoBankImage(std::span<std::uint8_t> image);

// Big-endian helpers of the image.
[[nodiscard]] std::uint32_t ReadBe32(std::span<const std::uint8_t> bytes, std::size_t at);
void WriteBe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value);

}  // namespace kmp
