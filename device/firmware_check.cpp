#include "device/firmware_check.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "device/firmware_check_head.h"
#include "device/firmware_check_readback.h"
#include "device/firmware_file.h"
#include "device/flash_chunked.h"
#include "device/flash_commands.h"
#include "device/flash_crc.h"
#include "device/flash_update.h"
#include "device/flash_waits.h"
#include "device/io_buffer.h"
#include "device/vendor_commands.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr std::size_t k8000 = 0x8000;
constexpr std::size_t kSmallBuffer = 0x10000;  // chip codes 9, 11-13, 30, 35
constexpr std::size_t kConfigHead = 0x90;      // configuration head and product revision
constexpr int kSpiBusyWaits = 502;
constexpr std::uint32_t kSpiBusyWaitMs = 10;

// The file, read into a zeroed buffer of at least `minimum` bytes; n = the bytes read.
struct CheckFile {
    // Never shorter than the minimum asked for, so a short file looks as if zeros followed it; n
    // tells the real bytes from that padding.
    std::vector<std::uint8_t> bytes;
    std::size_t n = 0;
};

// The length is taken before anything is read, so nothing longer than `limit` is ever read
// and no read runs past the buffer, even when the file grows meanwhile.
std::optional<CheckFile> ReadCheckFile(const std::filesystem::path& file, std::size_t minimum, std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::uint64_t total = GetFileLength(in);
    if (total > limit) return std::nullopt;
    const auto length = static_cast<std::size_t>(total);
    CheckFile out;
    out.bytes.assign(std::max(length, minimum), 0);
    in.read(reinterpret_cast<char*>(out.bytes.data()), static_cast<std::streamsize>(length));
    out.n = static_cast<std::size_t>(in.gcount());
    // Applies only when the full length came in. A shorter read is kept, and the callers judge it
    // by n.
    if (out.n == length && in.peek() != std::char_traits<char>::eof()) return std::nullopt;  // grew while read
    return out;
}

using Range = par_identity::Field;  // [begin, end)

// Equal over [0, length) except the skipped ranges.
bool SameExcept(std::span<const std::uint8_t> file, std::span<const std::uint8_t> bridge, std::size_t length,
                std::span<const Range> skipped) {
    if (file.size() < length || bridge.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const bool skip = std::any_of(skipped.begin(), skipped.end(), [i](Range r) { return i >= r.begin && i < r.end; });
        if (!skip && file[i] != bridge[i]) return false;
    }
    return true;
}
bool SameExcept(std::span<const std::uint8_t> file, std::span<const std::uint8_t> bridge, std::size_t length,
                std::initializer_list<Range> skipped) {
    return SameExcept(file, bridge, length, std::span(skipped.begin(), skipped.size()));
}

bool Is8000Family(ChipCode c) { return (c >= 1 && c <= 7) || c == 15 || c == 16 || c == 18; }

// Takes a file of exactly 8000h bytes: the limit refuses a longer one and the test of n a shorter
// one. No range is skipped in the comparison.
int Check8000(const std::string& path, const std::filesystem::path& name) {
    const auto file = ReadCheckFile(name, k8000, k8000);
    if (!file || file->n != k8000) return 0;
    std::uint8_t status = 0;
    platform::Clock& clock = platform::GetClock();
    // Waits while status bit 0 is set, at most 502 x 10 ms = 5.02 s. A failed status command also
    // ends the loop; either way the read below is still tried and decides the result.
    for (int waits = 0; SpiFlashStatus(path, status) && (status & 0x01) != 0 && waits < kSpiBusyWaits; ++waits) {
        clock.SleepMs(kSpiBusyWaitMs);
    }
    IoBuffer bridge = AllocIoBuffer(k8000, kIoAlignment);
    if (!bridge) return 0;
    const auto image = bridge.aligned();
    if (!SpiFlashRead(path, 0, image.first(0x4000)) || !SpiFlashRead(path, 0x4000, image.subspan(0x4000, 0x4000))) {
        return 0;
    }
    return SameExcept(file->bytes, image, k8000, {}) ? 1 : 0;
}

// Chip codes 9 and 11-13: the file's bytes from 90h on, as the update wrote them. A chip-9
// file without its own head sits behind the head kept in the flash, so all of it is compared
// from flash 1000h.
int CheckSpiHead(const std::string& path, const std::filesystem::path& name, ChipCode chip) {
    const auto file = ReadCheckFile(name, kSmallBuffer, kSmallBuffer);
    if (!file || file->n == 0) return 0;
    // Only the n real bytes are searched for a head, not the zero padding.
    const bool behindHead = chip == 9 && !FirmwareHasHead(std::span(file->bytes).first(file->n));
    // With 90h, bytes 0-8Fh are skipped and a file of 90h bytes or fewer fails. With 0 the skipped
    // range is empty.
    const std::size_t from = behindHead ? 0 : kConfigHead;
    if (file->n <= from) return 0;  // nothing of the firmware to compare
    (void)WaitSpiReady(path);
    IoBuffer bridge = AllocIoBuffer(file->n, kIoAlignment);
    if (!bridge) return 0;
    const auto image = bridge.aligned();
    const bool read = chip == 9 ? SpiReadChunked(path, behindHead ? kChip9HeadSize : 0, image)
                                : ReadFlashChunked(path, 0, image);
    if (!read) return 0;
    return SameExcept(file->bytes, image, file->n, {{0, from}}) ? 1 : 0;
}

// Uses the first C000h bytes of the file and ignores what follows. The bridge's last two bytes
// must hold a checksum computed here, so the file's own last two bytes play no part.
int Check19And20(const std::string& path, const std::filesystem::path& name) {
    constexpr std::size_t kImage = 0xC000;
    const auto file = ReadCheckFile(name, kImage, kCheckFileLimit);
    if (!file || file->n < kImage) return 0;
    (void)WaitSpiReady(path);
    IoBuffer bridge = AllocIoBuffer(kImage, kIoAlignment);
    if (!bridge) return 0;
    const auto image = bridge.aligned();
    if (!ReadFlashChunked(path, 0, image)) return 0;
    // Covers 0-BFFBh. A result of 1234h must stand as 12h at BFFEh and 34h at BFFFh. Bytes
    // BFFCh-BFFDh lie outside the sum but are still compared below.
    const std::uint16_t crc = Crc16Block(std::span(file->bytes).first(0xBFFC), 0);
    if (image[0xBFFE] != static_cast<std::uint8_t>(crc >> 8) || image[0xBFFF] != static_cast<std::uint8_t>(crc)) {
        return 0;
    }
    return SameExcept(file->bytes, image, 0xBFFE, {}) ? 1 : 0;
}

int CheckTwoBank(const std::string& path, const std::filesystem::path& name, bool clone) {
    const auto file = ReadCheckFile(name, kTwoBankImageSize, kCheckFileLimit);
    // The read limit is also 40000h, so the file must be exactly that long, even when only its
    // first bank is compared.
    if (!file || file->n < kTwoBankImageSize) return 0;
    IoBuffer bridge = AllocIoBuffer(kTwoBankImageSize, kIoAlignment);
    if (!bridge) return 0;
    const auto image = bridge.aligned();
    if (!clone) {
        if (!ReadBackBank(path, 0, image.first(kTwoBankBankSize))) return 0;
        return SameExcept(file->bytes, image, kTwoBankBankSize, {{0x200, 0xA00}, {0x1FFFC, 0x20000}}) ? 1 : 0;
    }
    // The marker on the bridge decides which buffer ID fills which half, so the halves line up
    // with the file's banks. The second pair of skipped ranges is the first moved up one bank:
    // 200h + 20000h = 20200h.
    if (!ReadBackClone(path, 0, image, ReadCloneMarker(path))) return 0;
    return SameExcept(file->bytes, image, kTwoBankImageSize,
                      {{0x200, 0xA00}, {0x1FFFC, 0x20000}, {0x20200, 0x20A00}, {0x3FFFC, 0x40000}})
               ? 1
               : 0;
}

// Chip codes 25-29 through buffer ID 1; chip 26's large layout from the flash.
int CheckBuffer1K(const std::string& path, const std::filesystem::path& name, ChipCode chip, std::uint8_t revision) {
    const std::size_t minimum = chip >= 27 ? 0x10600 : 0xC600;
    std::uint8_t info = 0;
    // The info byte is asked for only on chip 26 revision 2; if that read fails, the small layout
    // is assumed.
    const bool large = chip == 26 && revision == 2 && ReadFlashInfoByte(path, info) && (info & 0x10) != 0;
    // Chip 26 files are padded to 10600h because the large layout compares that many bytes, while
    // the size test below asks for only C600h.
    const auto file = ReadCheckFile(name, chip == 26 ? std::size_t{kRomLayoutFileSize} : minimum, kCheckFileLimit);
    if (!file || file->n < minimum) return 0;
    IoBuffer bridge = AllocIoBuffer(kRomLayoutFileSize, kIoAlignment);
    if (!bridge) return 0;
    const auto image = bridge.aligned();
    if (large) {
        if (!ReadBackRomLayout(path, image)) return 0;
        // ReadBackRomLayout fills these two skipped ranges from flash 0-1FFh and D000h-D1FFh.
        return SameExcept(file->bytes, image, kRomLayoutFileSize, {{0x200, 0x400}, {0xC400, 0xC600}}) ? 1 : 0;
    }
    // This is 200h below the minimum size, so the last 200h bytes of a minimum-size file are not
    // compared: 10600h - 200h = 10400h.
    const std::size_t compared = chip >= 27 ? 0x10400 : 0xC400;
    if (!ReadFirmwareForCheck(path, 0, image.first(compared))) return 0;
    return SameExcept(file->bytes, image, compared, {{0x200, 0x400}}) ? 1 : 0;
}

int CheckParallel(const std::string& path, const std::filesystem::path& name) {
    const auto file = ReadCheckFile(name, kSmallBuffer, kCheckFileLimit);
    if (!file || file->n == 0) return 0;
    IoBuffer bridge = AllocIoBuffer(file->n, kIoAlignment);
    if (!bridge) return 0;
    const auto image = bridge.aligned();
    if (!ParFlashEnable(path) || !ParFlashRead(path, 0, image)) return 0;
    // The update writes each port's own USB identity into these fields; the bytes between
    // them are firmware like the rest.
    return SameExcept(file->bytes, image, file->n, par_identity::kFields) ? 1 : 0;
}

}  // namespace

// The first matching branch decides, and a code that no branch takes gives 0 without the file
// being opened.
int VerifyFirmware(const std::string& path, const std::filesystem::path& file, ChipCode chipCode,
                   std::uint8_t chipRevision, const FirmwareCheckOptions& options) {
    if (Is8000Family(chipCode)) return Check8000(path, file);
    if (chipCode == 9 || (chipCode >= 11 && chipCode <= 13)) return CheckSpiHead(path, file, chipCode);
    if (chipCode == 19 || chipCode == 20) return Check19And20(path, file);
    if (chipCode >= 21 && chipCode <= 24) return CheckTwoBank(path, file, options.cloneProduct);
    if (chipCode >= 25 && chipCode <= 29) return CheckBuffer1K(path, file, chipCode, chipRevision);
    if (IsChip745Family(chipCode)) return CheckParallel(path, file);
    return 0;
}

}  // namespace kmp
