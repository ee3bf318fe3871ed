/*
 * Judges and loads the operator's firmware file. CheckFirmwareFile reads a short header at a
 * position set by the chip code, and Decide matches it against the model text or byte pattern for
 * that chip. LoadFirmwareFile works separately: it fills the process-wide buffer and lets
 * IsCloneImage judge the loaded bytes, without testing the chip's header. Both open only regular
 * files.
 */
#include "device/firmware_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "device/chip_codes.h"
#include "device/chip_identification.h"
#include "device/firmware_buffer.h"
#include "device/vendor_commands.h"
#include "platform/host_file_names.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr std::array<std::uint8_t, 4> kHeadMark = {0x55, 0xAA, 0xAA, 0x55};
constexpr std::uint64_t k823Fallback = 0x1000;
constexpr std::uint64_t kChip26SmallLimit = 0xC600;
constexpr std::uint64_t kChip26LargeMinimum = 0x10600;
constexpr std::uint8_t kFlashInfoLargeBit = 0x10;
constexpr std::size_t kFirstBankTail = 0x1FFFC;
constexpr std::size_t kSecondBankTail = 0x3FFFC;

// The header bytes the file holds at a position: fewer than ten when the file ends inside it.
using Header = std::vector<std::uint8_t>;

Header ReadHeader(std::ifstream& file, std::uint64_t position) {
    Header header(kFirmwareHeaderLength);
    // An earlier read that hit the end of the file leaves failure flags that would make the seek
    // fail. The clear after the read does the same for the next user of the stream.
    file.clear();
    file.seekg(static_cast<std::streamoff>(position));
    if (!file) return {};
    file.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    file.clear();
    return header;
}

// Byte numbers in the header tests count from this position, so for chip 19 byte 4 is file offset
// BFF4h.
std::uint64_t HeaderPosition(unsigned chip) {
    if (chip == 7 || chip == 18) return 0x4000;
    if (chip == 19 || chip == 20) return 0xBFF0;
    return 0;
}

// The header holds these bytes from `first` on; bytes past the file's end match nothing.
bool BytesAt(const Header& header, std::size_t first, std::span<const std::uint8_t> expected) {
    if (header.size() < first + expected.size()) return false;
    return std::equal(expected.begin(), expected.end(), header.begin() + static_cast<std::ptrdiff_t>(first));
}

bool TextAt(const Header& header, std::size_t first, std::string_view expected) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(expected.data());
    return BytesAt(header, first, std::span<const std::uint8_t>(bytes, expected.size()));
}

// The model text (bytes 4-7) does not begin with the family prefix; needs the prefix's bytes.
bool NotFamilyPrefix(const Header& header) {
    // A header too short to hold the prefix gives false, so a truncated file is not accepted
    // merely for lacking the prefix.
    return header.size() >= 4 + kFamilyPrefix.size() && !TextAt(header, 4, kFamilyPrefix);
}

bool Has823Head(const Header& header) {
    return BytesAt(header, 0, kHeadMark) && TextAt(header, 4, ModelDigits(9));
}

bool Accepts823Head(unsigned chip) {
    return chip == 9 || chip == 11 || chip == 12 || chip == 13 || chip == 19 || chip == 20;
}

// The suffix digit is one below the revision: revision 1 appends '0' and revision 3 appends '2'.
// Revisions 1-10 give a digit; others give some other character.
std::string WithRevision(unsigned modelCode, unsigned revision) {
    std::string text(ModelDigits(modelCode));
    text += static_cast<char>('0' + (static_cast<int>(revision) - 1));
    return text;
}

bool HeaderBytesOf(const Header& header, const FirmwareHeaderBytes& bytes) { return BytesAt(header, 4, bytes); }

bool Chip26SizeRule(std::uint64_t length, const std::optional<std::string>& path) {
    // Without a disk path the bridge cannot be asked, so the file is refused.
    if (!path) return false;
    std::string version;
    (void)GetFirmwareVersionText(26, *path, version);
    // A bridge that reports no flash firmware takes a file of any length here.
    if (HasFlashFirmware(*path, 26, version) == 0) return true;
    std::uint8_t info = 0;
    // If the info byte cannot be read, the small limit applies.
    if (ReadFlashInfoByte(*path, info) != 1) return length <= kChip26SmallLimit;
    // Lengths between the two limits fit neither layout: D000h is too long for the small one and
    // too short for the large one.
    return (info & kFlashInfoLargeBit) != 0 ? length >= kChip26LargeMinimum : length <= kChip26SmallLimit;
}

// Expects a non-empty file, which the caller has checked; chips 31-34 accept it whatever the
// header says. A header cut short by the end of the file fails the other tests, because BytesAt
// and NotFamilyPrefix both want their bytes present.
bool Decide(unsigned chip, unsigned revision, const Header& h, std::uint64_t length,
            const std::optional<std::string>& chip26DiskPath) {
    switch (chip) {
        // Revision 1 is tested by exclusion, any model text but the family prefix; later revisions
        // need the exact digits.
        case 1: return revision == 1 ? NotFamilyPrefix(h) : TextAt(h, 4, WithRevision(1, revision));
        case 4: return TextAt(h, 4, WithRevision(4, revision));
        case 7: return TextAt(h, 4, std::string(ModelDigits(7)) + "E");
        case 9: return TextAt(h, 4, ModelDigits(9));
        case 10: return TextAt(h, 4, WithRevision(10, revision));
        case 11:
        case 12: return TextAt(h, 4, ModelDigits(12));
        case 13: return TextAt(h, 4, ModelDigits(13));
        case 15:
        case 16: return TextAt(h, 4, WithRevision(15, revision));
        case 18: return TextAt(h, 4, ModelDigits(18));
        case 19: return TextAt(h, 4, ModelDigits(19));
        case 20: return TextAt(h, 4, ModelDigits(20));
        case 21:
            // Chip 21 also takes images made for 23 and 24, while 22-24 take only their own. The
            // digits start at byte 3 here, not 4.
            return TextAt(h, 3, ModelDigits(21)) || TextAt(h, 3, ModelDigits(23)) || TextAt(h, 3, ModelDigits(24));
        case 22:
        case 23:
        case 24: return TextAt(h, 3, ModelDigits(chip));
        case 26:
            if (revision == 1) return HeaderBytesOf(h, FirmwareHeaderBytesTable[26 - kFirstHeaderBytesChip]);
            // Revision 2 needs both the byte pattern and a length that suits the bridge; revisions
            // other than 1 and 2 are refused.
            if (revision == 2) {
                return HeaderBytesOf(h, kChip26Rev2HeaderBytes) && Chip26SizeRule(length, chip26DiskPath);
            }
            return false;
        case 25:
        case 27:
        case 28:
        case 29: return HeaderBytesOf(h, FirmwareHeaderBytesTable[chip - kFirstHeaderBytesChip]);
        case 30:
        case 35: return NotFamilyPrefix(h);
        case 31:
        case 32:
        case 33:
        case 34: return true;
        default: return false;
    }
}

// The file as this host names it, when it is a regular file.
std::optional<std::filesystem::path> RegularFile(const std::string& fileName) {
    const auto host = platform::HostFileName(fileName);
    if (!host) return std::nullopt;
    std::error_code ec;
    // The error_code form keeps a missing or unreadable path from throwing; it counts as not a
    // regular file.
    if (!std::filesystem::is_regular_file(*host, ec)) return std::nullopt;
    return host;
}

std::uint32_t BigEndianAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) << 24 | static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | static_cast<std::uint32_t>(bytes[offset + 3]);
}

}  // namespace

std::uint64_t GetFileLength(std::istream& stream) {
    const auto state = stream.rdstate();
    // tellg gives -1 on a stream whose fail flag is set, so the flags are cleared for measuring
    // and put back afterwards, as is the read position. A result of 0 means an empty stream or a
    // failed measurement.
    stream.clear();
    const std::streampos position = stream.tellg();
    if (position == std::streampos(-1)) {
        stream.setstate(state);
        return 0;
    }
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.seekg(position);
    stream.setstate(state);
    return end == std::streampos(-1) ? 0 : static_cast<std::uint64_t>(static_cast<std::streamoff>(end));
}

int CheckFirmwareFile(const std::string& fileName, std::uint16_t chipCodeWord,
                      const std::optional<std::string>& chip26DiskPath) {
    std::ifstream file;
    if (const auto host = RegularFile(fileName)) file.open(*host, std::ios::binary);
    if (!file.is_open()) {
        // Only a file that cannot be opened brings up a message; the other refusals return 0
        // silently.
        platform::MessageRequest request;
        request.caption = "Error";
        request.text = kOpenFirmwareFileError;
        platform::GetDialogs().ShowMessage(request);
        return 0;
    }
    // The low byte is the chip code and the high byte the revision: 021Ah is chip 26, revision 2.
    const unsigned chip = chipCodeWord & 0xFFu;
    const unsigned revision = chipCodeWord >> 8;

    const Header header = ReadHeader(file, HeaderPosition(chip));
    // For these chips an 823 head, at the usual position or at 1000h, is enough by itself, so the
    // chip's own model text is not tested.
    if (Accepts823Head(chip) && (Has823Head(header) || Has823Head(ReadHeader(file, k823Fallback)))) return 1;
    const std::uint64_t length = GetFileLength(file);
    file.close();
    if (length == 0) return 0;
    return Decide(chip, revision, header, length, chip26DiskPath) ? 1 : 0;
}

bool IsCloneImage() {
    const auto image = FirmwareImage();
    // The last four bytes of each 20000h bank are compared. A file of 1FFFCh bytes or fewer leaves
    // both fields 0 in the zero-filled buffer and so is not a clone.
    return BigEndianAt(image, kFirstBankTail) != BigEndianAt(image, kSecondBankTail);
}

FirmwareLoadResult LoadFirmwareFile(const std::string& fileName, bool cloneProduct) {
    // Clearing first means that a failed open or an empty file leaves no earlier image behind.
    // Only the Loaded result ends with a non-zero length.
    ClearFirmwareImage();
    std::ifstream file;
    if (const auto host = RegularFile(fileName)) file.open(*host, std::ios::binary);
    if (!file.is_open()) return FirmwareLoadResult::OpenFailed;
    std::vector<std::uint8_t> bytes(kFirmwareBufferSize);
    // At most 256 KB are read; the rest of a longer file is ignored without an error.
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    if (bytes.empty()) return FirmwareLoadResult::Empty;
    (void)LoadFirmwareImage(bytes);
    // IsCloneImage looks at the process-wide buffer, so the bytes must be loaded before this call.
    // An image of the wrong kind is then cleared out again.
    const bool clone = IsCloneImage();
    if (cloneProduct && !clone) {
        ClearFirmwareImage();
        return FirmwareLoadResult::NotCloneImage;
    }
    if (!cloneProduct && clone) {
        ClearFirmwareImage();
        return FirmwareLoadResult::CloneImage;
    }
    return FirmwareLoadResult::Loaded;
}

}  // namespace kmp
