// The port worker's verification compares: IDs out of a USB device ID, the INQUIRY disk
// name and the disk's firmware revision.
#include <array>

#include "device/chip_identification.h"
#include "device/standard_commands.h"

namespace kmp {
namespace {

int CopyAfterKey(std::string_view id, std::string_view key, std::string& out) {
    constexpr std::size_t kSkip = 4;  // "vid_"
    constexpr std::size_t kDigits = 4;
    const std::size_t at = id.find(key);
    if (at == std::string_view::npos) return 1;
    const std::string_view rest = id.substr(std::min(id.size(), at + kSkip));
    out.assign(rest.substr(0, std::min(kDigits, rest.find('\0'))));
    return 1;
}

// A field as a C text (to its first NUL), trailing blanks and control characters cut.
std::string_view Trimmed(std::span<const std::uint8_t> field) {
    std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    return text;
}

}  // namespace

int GetVidFromId(std::string_view deviceId, std::string& out) { return CopyAfterKey(deviceId, "vid", out); }
int GetPidFromId(std::string_view deviceId, std::string& out) { return CopyAfterKey(deviceId, "pid", out); }

int CompareInquiryText(const std::string& path, std::string_view diskName) {
    std::array<std::uint8_t, 40> inquiry{};
    if (!Inquiry(path, inquiry)) return 0;
    std::string text(Trimmed(std::span(inquiry).subspan(8, 8)));
    text += ' ';
    text += Trimmed(std::span(inquiry).subspan(16, 16));
    return text == diskName ? 1 : 0;
}

int CompareDiskFirmwareRev(const std::string& path, std::string_view text, bool useSat) {
    std::array<std::uint8_t, kIdentifySize> identify{};
    if (!IdentifyDevice(path, identify, useSat)) return 0;
    const std::string revision = CopyIdentifyString(identify, 46, 8);
    return text.substr(0, revision.size()) == revision ? 1 : 0;
}

}  // namespace kmp
