// The flash type of a chip code, from the bridge's type word and the ID probes.
#include <array>

#include "device/chip_identification.h"
#include "device/flash_commands.h"
#include "device/flash_detect.h"

namespace kmp {
namespace {

using Detector = int (*)(const std::string&, FlashOpcodes&);

// The type a probe identified; nullopt when it matched nothing or got no answer (it then
// reports 1 with type FFh), so the code from the type word stands.
std::optional<FlashTypeCode> Detect(Detector detector, const std::string& path) {
    FlashOpcodes opcodes;
    if (!detector(path, opcodes) || opcodes.type == kFlashTypeUnknown) return std::nullopt;
    return opcodes.type;
}

}  // namespace

std::string_view FlashVendorText(FlashTypeCode code) {
    constexpr std::array<std::string_view, 21> kTexts{
        "Unknown", "Unknown", "Unknown",
        "PMC/ISSI", "SST", "ST/EON/MXIC/ISSI/FUDAN/BERG/BOYA/ACE/BOHONG", "ATMEL", "MXIC/KH", "WINBOND",
        "AMIC", "EON", "ESMT", "SANYO", "GIGADEVICE", "VPOWERWINS/SHANGHAI FUDAN", "PMC/ISSI",
        "BOYA/BERG/BOHONG", "BERG/ACE", "ACE/BOHONG/BOYA", "XTX", "PUYA",
    };
    return code < kTexts.size() ? kTexts[code] : kTexts[0];
}

FlashTypeCode GetFlashTypeCode(ChipCode chipCode, const std::string& path) {
    if (chipCode < 1 || chipCode > 29) return kFlashTypeUnknown;
    if (chipCode == 7 || chipCode == 18) return Detect(DetectSpiFlash, path).value_or(kFlashTypeUnknown);

    std::array<std::uint8_t, 4> word{};
    const bool wordOk = ReadFlashTypeWord(path, word) == 1;
    const std::uint8_t b = word[0];
    FlashTypeCode code = (!wordOk || b == 0) ? kFlashTypeUnknown : static_cast<FlashTypeCode>(b + 2);

    if (wordOk && (chipCode == 13 || chipCode == 19 || chipCode == 20) && (b == 0 || b == 3)) {
        if (auto detected = Detect(DetectSpiFlash, path)) code = *detected;
    }
    if (chipCode >= 21 && chipCode <= 24 && (code == kFlashTypeUnknown || code == 5)) {
        if (auto detected = Detect(DetectSpiFlashDirect, path)) code = *detected;
    }
    if (chipCode >= 25 && chipCode <= 29 && (code == kFlashTypeUnknown || code == 3 || code == 5)) {
        if (auto detected = Detect(DetectSpiFlashFromId, path)) code = *detected;
    }
    return code;
}

}  // namespace kmp
