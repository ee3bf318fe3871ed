// The running firmware's version text and whether the flash holds a runtime firmware.
#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>

#include "device/chip_identification.h"
#include "device/flash_chunked.h"
#include "device/flash_commands.h"
#include "device/process_values.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

using TextBuffer = std::array<char, 48>;

// The text snprintf left in `buffer`, by the count it reported.
std::string Finish(const TextBuffer& buffer, int n) {
    // snprintf reports the length the text would have had, so the count is capped at the 47
    // characters that fit beside the terminator. A negative count is a formatting error and gives
    // an empty text.
    if (n <= 0) return {};
    return std::string(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), buffer.size() - 1));
}

// Bit `bit` of byte `index` of the 4-byte register word at `address`; a failed read is clear.
bool RegisterBit(const std::string& path, std::uint16_t address, std::size_t index, unsigned bit) {
    std::array<std::uint8_t, 4> word{};
    if (!ReadBridgeMemory(path, word, address)) return false;
    return ((word[index] >> bit) & 1u) != 0;
}

constexpr std::array<std::uint8_t, 4> kHeaderMark{0x55, 0xAA, 0xAA, 0x55};

// 55 AA AA 55 followed by one of the model digit texts.
bool IsHeader(std::span<const std::uint8_t> bytes, std::initializer_list<std::string_view> models) {
    // Seven bytes are the four mark bytes and three digits; "186", for example, must follow the
    // mark as 31h 38h 36h.
    if (bytes.size() < 7 || !std::equal(kHeaderMark.begin(), kHeaderMark.end(), bytes.begin())) return false;
    const std::string_view digits(reinterpret_cast<const char*>(bytes.data() + 4), 3);
    return std::find(models.begin(), models.end(), digits) != models.end();
}

bool MemoryHeader(const std::string& path, std::string_view model) {
    std::array<std::uint8_t, 10> bytes{};
    return ReadBridgeMemory(path, bytes, bridge_reg::kFirmwareHeaderC000) && IsHeader(bytes, {model});
}

bool FlashHeader(const std::string& path, std::uint32_t address, std::initializer_list<std::string_view> models) {
    std::array<std::uint8_t, 512> bytes{};
    return ReadFlashChunked(path, address, bytes) && IsHeader(bytes, models);
}

bool OneOf(std::string_view text, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

constexpr std::size_t kRuntimeFlagsByte = 2;  // 703Ah in the word at 7038h

// 55 AA, the two guard letters and the chip's model digits at SPI flash 4000h.
bool SpiFirmwareHeader(const std::string& path, ChipCode chipCode) {
    // The whole 1024-byte block is read, though only its first seven bytes are compared.
    std::array<std::uint8_t, 1024> bytes{};
    if (!SpiFlashRead(path, 0x4000, bytes)) return false;
    const std::string_view model = ModelDigits(chipCode);
    return bytes[0] == 0x55 && bytes[1] == 0xAA && bytes[2] == static_cast<std::uint8_t>(GuardBytes2[0]) &&
           bytes[3] == static_cast<std::uint8_t>(GuardBytes2[1]) &&
           std::string_view(reinterpret_cast<const char*>(bytes.data() + 4), 3) == model;
}

// The tests run from cheap to costly: a register bit, the version text, the revision code, then
// the flash. Once the revision code is read, its byte 19 settles the answer and the flash is not
// consulted.
bool Chip19Firmware(const std::string& path, std::string_view version) {
    if (!RegisterBit(path, bridge_reg::kRuntimeFlags70F0, 3, 0)) return false;
    if (OneOf(version, {"1.0.0.0", "1.0.0.1", "49.48.48.49"})) return false;
    std::array<std::uint8_t, 20> block{};
    if (ReadRevisionCode(path, block) != 0) return block[19] != 0;
    std::array<std::uint8_t, 1024> bytes{};
    // The header lies at offset 3F0h of the block read from BC00h, which is flash address BFF0h.
    return ReadFlashChunked(path, 0xBC00, bytes) && IsHeader(std::span(bytes).subspan(0x3F0), {"186"});
}

std::optional<InfoBlock> Info(const std::string& path) { return ReadInfoBlock(path); }

}  // namespace

// Returns 0 only when the information block cannot be read. A block without its mark still gives 1
// but leaves the caller's text as it was, so callers should set that text beforehand.
int GetFirmwareVersionText(ChipCode chipCode, const std::string& path, std::string& text) {
    std::array<std::uint8_t, kInfoBlockSize> raw{};
    std::uint32_t transferred = 0;
    if (!ReadInfoBlock(path, raw, &transferred)) return 0;
    const InfoBlock info{raw};
    if (!info.HasMark()) return 1;
    const auto& b = info.bytes;
    TextBuffer buf{};
    if (chipCode == 8 || chipCode == 17) {
        text = "  --.--.--";
    } else if (chipCode == 11 || chipCode == 12 || chipCode == 13) {
        // On chip code 13 a result of 1 from the register test flips the lowest bit of the last
        // field, so a raw 1 is shown as 00 and a raw 0 as 01. HasFlashFirmware compares whole
        // texts, so the flip can decide whether a listed version matches.
        unsigned last = b[14];
        if (chipCode == 13 && TestRegister506A(path) == 1) last ^= 1u;
        // The fields come from bytes 6, 7, 12, 13 and 14: values 9, 18, 1, 16 and 0 give
        // "9.18.01.16.00". The precision of 2 pads short numbers but does not cut a three-digit
        // one.
        const int n = std::snprintf(buf.data(), buf.size(), "%u.%.2u.%.2u.%.2u.%.2u", unsigned{b[6]}, unsigned{b[7]},
                                    unsigned{b[12]}, unsigned{b[13]}, last);
        text = Finish(buf, n);
    } else if (chipCode >= 19 && chipCode <= 29) {
        const int n = std::snprintf(buf.data(), buf.size(), "%.2u.%.2u.%.2u.%.2u", unsigned{b[12]}, unsigned{b[13]},
                                    unsigned{b[14]}, unsigned{b[15]});
        text = Finish(buf, n);
    } else if (transferred > 12) {
        // The transferred count selects the layout: more than 12 bytes gives three fields, so 2, 0
        // and 0 become "2.00.00", the text tested for chip codes 7 and 18. A shorter reply gives
        // two fields from bytes 6 and 7.
        text = Finish(buf, std::snprintf(buf.data(), buf.size(), "%u.%.2u.%.2u", unsigned{b[12]}, unsigned{b[13]}, unsigned{b[14]}));
    } else {
        text = Finish(buf, std::snprintf(buf.data(), buf.size(), "%u.%.2u", unsigned{b[6]}, unsigned{b[7]}));
    }
    return 1;
}

// The version text must have the exact form that GetFirmwareVersionText gives for the chip code,
// leading zeros included, because it is compared as a string. Where a runtime flag is tested it
// comes first, and a clear flag skips the memory and flash reads.
int HasFlashFirmware(const std::string& path, ChipCode chipCode, std::string_view versionText) {
    const auto flags = [&path](unsigned bit) {
        return RegisterBit(path, bridge_reg::kRuntimeFlags7038, kRuntimeFlagsByte, bit);
    };
    bool present = true;
    switch (chipCode) {
        case 4:
        case 6: present = flags(0) && MemoryHeader(path, "768"); break;
        case 7:
        case 18: present = flags(0) && versionText != "2.00.00" && SpiFirmwareHeader(path, chipCode); break;
        case 8: present = false; break;
        case 9: present = flags(2) && MemoryHeader(path, "823"); break;
        case 11:
        case 12:
            // All three conditions must hold: a listed version counts as no flash firmware even
            // when a valid header is present at 1000h.
            present = flags(2) && !OneOf(versionText, {"7.07.00.16.00", "11.19.02.16.00", "4.10.02.16.00"}) &&
                      FlashHeader(path, 0x1000, {"871", "846"});
            break;
        case 13:
            present = flags(4) &&
                      !OneOf(versionText, {"9.18.01.16.00", "12.01.02.16.00", "2.05.11.16.00", "4.08.11.16.00",
                                           "5.13.11.16.00"}) &&
                      FlashHeader(path, 0x1000, {"143"});
            break;
        case 19: present = Chip19Firmware(path, versionText); break;
        case 20: {
            std::array<std::uint8_t, 32> block{};
            present = (ReadRevisionBlock(path, block) && block[19] == 1) || versionText != "00.00.00.01";
            break;
        }
        case 21: case 22: case 23: case 24: {
            const auto info = Info(path);
            // Zero counts as present here, while chip codes 25 and 27-29 below treat zero in the
            // same byte as absent. An unreadable block gives 0 in both groups.
            present = info && (info->bytes[6] == 0 || info->bytes[6] == 3);
            break;
        }
        case 25: case 27: case 28: case 29: {
            const auto info = Info(path);
            present = info && info->bytes[6] != 0;
            break;
        }
        case 26: {
            const auto info = Info(path);
            // Byte 11 chooses which byte decides: at 2, byte 7 must differ from FFh; at other
            // values, byte 6 must be nonzero.
            present = info && ((info->bytes[11] == 2 && info->bytes[7] != 0xFF) ||
                               (info->bytes[11] != 2 && info->bytes[6] != 0));
            break;
        }
        // Chip codes without a case, such as 17, report 1 without any device access.
        default: present = true; break;
    }
    return present ? 1 : 0;
}

}  // namespace kmp
