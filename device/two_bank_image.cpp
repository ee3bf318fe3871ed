/*
 * Edits a two-bank firmware image in memory so that its texts, checksums and headers agree.
 * PatchTwoBankConfig writes the settings and then the CRCs that cover them; SealTwoBankImage fills
 * in the bank headers. When both are used, the patch must come first, because sealing copies the
 * bank CRC that the patch rewrites. Images below 40000h bytes are left untouched by both.
 */
#include "device/two_bank_image.h"

#include <algorithm>
#include <array>

namespace kmp {
namespace {

constexpr std::array<std::uint8_t, 4> kBankSignature{0x5A, 0xC3, 0x69, 0xE1};

// A fixed field: bank 1 fills with 00h; bank 2 with blanks, a shorter text followed by one 00h.
void PutField(std::span<std::uint8_t> field, std::string_view text, bool blankFill) {
    std::fill(field.begin(), field.end(), blankFill ? std::uint8_t{0x20} : std::uint8_t{0});
    const std::size_t n = std::min(text.size(), field.size());
    std::copy_n(text.begin(), n, field.begin());
    // For example, "ABC" in an 8-byte blank-filled field becomes 41 42 43 00 20 20 20 20; a text
    // that fills the field gets no 00h.
    if (blankFill && n < field.size()) field[n] = 0;
}

void PutStringArea(std::span<std::uint8_t> area, std::string_view text) {
    std::fill(area.begin(), area.end(), std::uint8_t{0});
    const std::size_t n = std::min(text.size(), kStringAreaChars);
    // The length byte counts two bytes per character plus the two header bytes, as in a USB string
    // descriptor, although the text is stored here with one byte each. Five characters give 0Ch,
    // the full 30 give 3Eh.
    area[0] = static_cast<std::uint8_t>(2 * n + 2);
    area[1] = 0x03;
    std::copy_n(text.begin(), n, area.begin() + 2);
}

// Without a 00h, find returns npos and substr keeps the whole text.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

// No bounds check: at + 3 must lie inside the span.
std::uint32_t ReadBe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

void WriteBe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Feeds one bit at a time, combining it with the register's top bit before the shift. Input
// shorter than four bytes returns FFFFFFFFh. The ranges used below are whole groups: 3FCh bytes,
// for instance, are 255 of them.
std::uint32_t TwoBankCrc32(std::span<const std::uint8_t> data) {
    std::uint32_t reg = 0xFFFFFFFFu;
    for (std::size_t group = 0; group + 4 <= data.size(); group += 4) {
        for (std::size_t k = 4; k-- > 0;) {
            const std::uint8_t byte = data[group + k];
            for (unsigned bit = 0; bit < 8; ++bit) {
                const std::uint32_t t = ((byte >> bit) & 1u) ^ (reg >> 31);
                reg <<= 1;
                if (t != 0) reg ^= 0x04C11DB7u;
            }
        }
    }
    return reg;
}

std::string_view FieldText(std::span<const char> field) {
    return UpToZero(std::string_view(field.data(), field.size()));
}

void PatchTwoBankConfig(std::span<std::uint8_t> image, const TwoBankTexts& texts, bool manuProdSource,
                        bool inquirySource, bool clone) {
    if (image.size() < kTwoBankSize) return;
    const std::string_view vendor = UpToZero(texts.vendor).substr(0, 8);
    const std::string_view product = UpToZero(texts.product).substr(0, 16);
    const std::string_view manufacturer = UpToZero(texts.manufacturer);
    const std::string_view productString = UpToZero(texts.productString);
    for (std::size_t bank = 0; bank < (clone ? 1u : 2u); ++bank) {
        const auto b = image.subspan(bank * kBankSize, kBankSize);
        const bool blanks = bank == 1;
        // Bit 0 is the inquiry source and bit 1 the string source, so only the strings give 2 and
        // both give 3. The update code tests the same bits when it reads a bridge's page.
        b[kSourceModeAt] = static_cast<std::uint8_t>((inquirySource ? 1 : 0) + 2 * (manuProdSource ? 1 : 0));
        PutField(b.subspan(kConfigVendorAt, 8), vendor, blanks);
        PutField(b.subspan(kConfigProductAt, 16), product, blanks);
        PutStringArea(b.subspan(kManufacturerAreaAt, kStringAreaSize), manufacturer);
        PutStringArea(b.subspan(kProductAreaAt, kStringAreaSize), productString);
        // The configuration CRC lies inside the range of the bank CRC, so it has to be stored
        // first.
        WriteBe32(b, kConfigCrcAt, TwoBankCrc32(b.subspan(kConfigAreaAt, kConfigCrcAt - kConfigAreaAt)));
        WriteBe32(b, kBankCrcAt, TwoBankCrc32(b.first(kBankCrcAt)));
    }
}

void SealTwoBankImage(std::span<std::uint8_t> image) {
    if (image.size() < kTwoBankSize) return;
    for (std::size_t bank = 0; bank < 2; ++bank) {
        const auto b = image.subspan(bank * kBankSize, kBankSize);
        std::copy(kBankSignature.begin(), kBankSignature.end(), b.begin() + kBankSignatureAt);
        WriteBe32(b, kBankSignatureAt + 4, 0);
        std::copy_n(b.begin() + kBankCrcAt, 4, b.begin() + kBankCrcCopyAt);
        // Comes last because it covers bytes 000h-3FBh, which include the signature, the zero word
        // and the CRC copy just written.
        WriteBe32(b, kHeaderCrcAt, TwoBankCrc32(b.first(kHeaderCrcAt)));
    }
}

}  // namespace kmp
