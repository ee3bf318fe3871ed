#include "device/flash_update.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "device/disk_resident.h"
#include "device/firmware_buffer.h"
#include "device/firmware_check_head.h"
#include "device/flash_commands.h"
#include "device/flash_sst.h"
#include "device/hex_text.h"
#include "device/flash_waits.h"
#include "device/io_buffer.h"
#include "platform/build_settings.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr int kSpiBusyWaits = 502;
constexpr std::uint32_t kEraseSettleMs = 100;
constexpr std::size_t kHeadSize = 0x1000;
constexpr std::uint32_t kKeepHeadFlashFirmware = 0x7000;
constexpr std::uint32_t kKeepHeadMinimum = 0x4000;
constexpr std::size_t kKept48KConfig = 512;

// Gives the next multiple of to, or n itself when it already is one: 4001h rounded to 4000h gives
// 8000h. to must not be zero.
std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

void DebugLine(std::string_view line) { platform::GetSystem().DebugOutput(line); }

// Reads `out` from SPI address `address` in pieces of at most 16 KB.
bool SpiRead(const std::string& path, std::uint32_t address, std::span<std::uint8_t> out) {
    for (std::size_t done = 0; done < out.size(); done += kSpiPieceSize) {
        const std::size_t n = std::min<std::size_t>(kSpiPieceSize, out.size() - done);
        if (!SpiFlashRead(path, static_cast<std::uint32_t>(address + done), out.subspan(done, n))) return false;
    }
    return true;
}

// After an erase the bridge may stay busy for a while: 100 ms, then at most 502 status reads.
void SettleAfterErase(const std::string& path) {
    platform::Clock& clock = platform::GetClock();
    clock.SleepMs(kEraseSettleMs);
    std::uint8_t status = 0;
    for (int reads = 0; reads < kSpiBusyWaits; ++reads) {
        // Bit 0 of the status is the busy flag. A failed status read also ends the wait, and
        // running out of reads is not reported, so callers learn of trouble only from their later
        // reads.
        if (!SpiFlashStatus(path, status) || (status & 0x01) == 0) return;
        clock.SleepMs(kFlashPollMs);
    }
}

// Erases the 32 KB block at `address` and checks that both 16 KB halves read back blank.
bool EraseBlockChecked(const std::string& path, std::uint32_t address, std::span<std::uint8_t> scratch) {
    (void)WaitSpiReady(path);
    if (!SpiFlashBlockErase(path, address)) return false;
    for (std::uint32_t half = 0; half < kSpiBlockSize; half += kSpiPieceSize) {
        (void)WaitSpiReady(path);
        // One buffer serves both halves, so scratch must hold at least 16 KB.
        if (!SpiFlashRead(path, address + half, scratch.first(kSpiPieceSize))) return false;
        if (!IsAllFF(scratch.first(kSpiPieceSize))) return false;
    }
    return true;
}

// Programs `image` (a whole number of 16 KB pieces) from address 0, each piece read back.
bool ProgramPiecesChecked(const std::string& path, std::span<const std::uint8_t> image, bool sst,
                          std::span<std::uint8_t> scratch) {
    for (std::size_t at = 0; at < image.size(); at += kSpiPieceSize) {
        // subspan needs a full piece at every step, which is why image must be a whole number of
        // pieces.
        const auto piece = image.subspan(at, kSpiPieceSize);
        const auto address = static_cast<std::uint32_t>(at);
        if (!WaitSpiReady(path)) return false;
        // Both writers take the same piece and address. The 16 KB step also suits the
        // auto-increment writer, which sends an address only at 16 KB boundaries.
        const int written = sst ? SstAaiWriteChunked(path, address, piece) : SpiFlashWrite(path, address, piece);
        if (!written || !WaitSpiReady(path)) return false;
        if (!SpiFlashRead(path, address, scratch.first(kSpiPieceSize))) return false;
        // Stops at the first piece that differs, leaving the pieces after it erased.
        if (!std::equal(piece.begin(), piece.end(), scratch.begin())) return false;
    }
    return true;
}

// A private copy of the first `size` bytes of the loaded image (zero past its length).
IoBuffer CopyOfLoaded(std::size_t size) {
    IoBuffer copy = AllocIoBuffer(size, kIoAlignment);
    // A failed allocation comes back as an empty buffer, which the callers test along with their
    // own.
    if (!copy) return copy;
    const auto image = FirmwareImage();
    const std::size_t n = std::min(size, image.size());
    std::copy_n(image.begin(), n, copy.aligned().begin());
    return copy;
}

// Empty text is a valid choice and gives the default; nullopt is left for text that cannot be read
// as an ID, so the caller can refuse it.
std::optional<std::uint16_t> HexId(std::string_view text, std::uint16_t whenEmpty) {
    if (text.empty()) return whenEmpty;
    return HexDigitsValue(text);
}

// The default product ID of the chip-745 family: "2" and its model digits, read as hexadecimal.
std::uint16_t DefaultParProductId() {
    const std::string text = "2" + std::string(ModelDigits(30));
    // The leading 2 means the text is never empty, so the 0 is not used; the build's default
    // product ID steps in when the digits do not parse.
    return HexId(text, 0).value_or(build::kMakerDefaultProductId);
}

// Low byte first: 1234h is stored as 34h 12h.
void PutLe16(std::span<std::uint8_t> at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Uses the same offsets in both buffers, with end one past the last byte, so both must reach at
// least end.
void CopyRange(std::span<const std::uint8_t> from, std::span<std::uint8_t> to, std::size_t begin, std::size_t end) {
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(begin), from.begin() + static_cast<std::ptrdiff_t>(end),
              to.begin() + static_cast<std::ptrdiff_t>(begin));
}

}  // namespace

// An empty buffer counts as blank and gives 1.
int IsAllFF(std::span<const std::uint8_t> buffer) {
    return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xFF; }) ? 1 : 0;
}

void MakeStringDescriptor64(std::span<std::uint8_t, par_identity::kDescriptorSize> area, std::string_view text) {
    // Two header bytes leave 62 for text at two bytes per character, so 31 characters fit and
    // longer text is cut.
    constexpr std::size_t kMaxChars = (par_identity::kDescriptorSize - 2) / 2;
    std::fill(area.begin() + 2, area.end(), std::uint8_t{0});
    const std::size_t n = std::min(text.size(), kMaxChars);
    // Three characters give a length byte of 8, and empty text gives 2, a descriptor with a header
    // only.
    area[0] = static_cast<std::uint8_t>(2 * n + 2);
    area[1] = kStringDescriptorType;
    for (std::size_t i = 0; i < n; ++i) {
        area[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
        area[3 + 2 * i] = 0;
    }
}

void MakeInquiryText(std::span<std::uint8_t, par_identity::kInquirySize> area, std::string_view text) {
    constexpr std::size_t kVendor = 8;
    constexpr std::size_t kProduct = 16;
    std::fill(area.begin(), area.end(), std::uint8_t{' '});
    auto dropLeading = [](std::string_view t) {
        const std::size_t first = t.find_first_not_of(' ');
        return first == std::string_view::npos ? std::string_view{} : t.substr(first);
    };
    text = dropLeading(text).substr(0, par_identity::kInquirySize);
    // find gives a huge value when there is no blank, and the two limits bring it down to 8 or the
    // text's length. "AB CDE" gives p = 2, so AB lands at 0 and CDE at 8; "ABCDEFGHIJ" gives p = 8
    // and leaves IJ for the product field.
    const std::size_t p = std::min(std::min(text.find(' '), kVendor), text.size());
    std::copy_n(text.begin(), p, area.begin());
    const std::string_view rest = dropLeading(text.substr(p)).substr(0, kProduct);
    std::copy(rest.begin(), rest.end(), area.begin() + kVendor);
}

// Each case returns its routine's own result. Codes whose flash also keeps the configuration, such
// as 9, are not written here and end in the message box.
int UpdateFirmware(const std::string& path, ChipCode chipCode, std::uint8_t parallelFlashType) {
    switch (chipCode) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 15: case 16: case 18:
            return UpdateSpiFirmware(path);
        case 7:
            return WriteDiskFirmwareFile(path, chipCode);
        case 30:
        case 35:
            return UpdateParFlash(path, parallelFlashType);
        default: {
            platform::MessageRequest request;
            request.caption = "Error";
            request.text = kFirmwareUpdateNotSupported;
            platform::GetDialogs().ShowMessage(request);
            return 0;
        }
    }
}

int UpdateSpiFirmware(const std::string& path) {
    const std::size_t length = FirmwareLength();
    if (length == 0) return 0;  // nothing to write: the flash stays as it is
    // The write goes out in whole 16 KB pieces, so the copy is padded up to one. A length of 9000h
    // programs C000h bytes and erases two 32 KB blocks.
    const std::size_t programmed = RoundUp(length, kSpiPieceSize);
    IoBuffer source = CopyOfLoaded(programmed);
    IoBuffer readBack = AllocIoBuffer(length, kIoAlignment);
    if (!source || !readBack) return 0;
    const auto image = source.aligned();
    const auto back = readBack.aligned();

    // Not being ready is only logged here; the erase that follows decides whether the update goes
    // on.
    if (!WaitSpiReady(path)) DebugLine(kDeviceInitialNotReady);
    const std::size_t blocks = RoundUp(programmed, kSpiBlockSize) / kSpiBlockSize;
    for (std::size_t b = 0; b < blocks; ++b) {
        if (!SpiFlashBlockErase(path, static_cast<std::uint32_t>(b * kSpiBlockSize))) return 0;
        if (b == 0) {
            (void)WaitSpiReady(path);
        } else {
            SettleAfterErase(path);
        }
    }
    // Only a successful read that shows leftover data stops the update. If the read itself fails,
    // programming goes ahead and the final comparison decides.
    if (SpiRead(path, 0, back) && !IsAllFF(back)) return 0;

    for (std::size_t at = 0; at < programmed; at += kSpiPieceSize) {
        if (!SpiFlashWrite(path, static_cast<std::uint32_t>(at), image.subspan(at, kSpiPieceSize))) return 0;
    }
    (void)WaitSpiReady(path);
    // Clears the bytes left by the blank check, so the comparison rests on the new read.
    std::fill(back.begin(), back.end(), std::uint8_t{0});
    if (!SpiRead(path, 0, back)) return 0;
    return std::equal(back.begin(), back.end(), image.begin()) ? 1 : 0;
}

int UpdateParFlash(const std::string& path, std::uint8_t parallelFlashType) {
    const std::size_t length = FirmwareLength();
    // Refused before the enable and erase, so an unsuitable file leaves the flash unchanged.
    if (length == 0 || length > kParFlashImageSize) return 0;
    IoBuffer source = CopyOfLoaded(length);
    IoBuffer readBack = AllocIoBuffer(length, kIoAlignment);
    if (!source || !readBack) return 0;
    const auto image = source.aligned();
    const auto back = readBack.aligned();

    // Every parallel-flash sequence (erase, program) starts with its own enable step.
    if (!ParFlashEnable(path)) return 0;
    if (!ParFlashErase(path, parallelFlashType)) return 0;
    // The update stops here only when the command, the wait and the read all succeed and the chip
    // is still not blank. A failure among the three skips the check and leaves the verdict to the
    // final comparison.
    if (SendVendorCmd01(path) && WaitParFlashReady(path) && ParFlashRead(path, 0, back) && !IsAllFF(back)) return 0;
    (void)WaitParFlashReady(path);
    if (!ParFlashEnable(path) || !ParFlashProgram(path, image, parallelFlashType)) return 0;
    (void)WaitParFlashReady(path);
    std::fill(back.begin(), back.end(), std::uint8_t{0});
    if (!ParFlashRead(path, 0, back)) return 0;
    return std::equal(back.begin(), back.end(), image.begin()) ? 1 : 0;
}

// Without a firmware switch the 7000h bytes at 1000h are read back and written again, since the
// block erase would take them along with the head. Two layouts are possible: firmware that brings
// its own head goes to address 0, and other firmware goes to 1000h behind a 4 KB head. Both are
// completed in memory before the first erase.
int UpdateSpiFirmwareKeepHead(const std::string& path, bool configuration, bool firmware,
                              std::span<const std::uint8_t, kEEPROMImageSize> image) {
    const std::size_t loaded = FirmwareLength();
    if (firmware && loaded == 0) return 0;
    std::size_t n = firmware ? loaded : kKeepHeadFlashFirmware;
    // Room for the source as the flash receives it, whichever of the two layouts it takes.
    const std::size_t room = RoundUp(std::max(n, std::size_t{kKeepHeadMinimum}) + kHeadSize, kSpiPieceSize);
    IoBuffer sourceBuffer = firmware ? CopyOfLoaded(room) : AllocIoBuffer(room, kIoAlignment);
    IoBuffer headBuffer = AllocIoBuffer(kHeadSize, kIoAlignment);
    IoBuffer scratchBuffer = AllocIoBuffer(kSpiPieceSize, kIoAlignment);
    if (!sourceBuffer || !headBuffer || !scratchBuffer) return 0;
    const auto source = sourceBuffer.aligned();
    const auto head = headBuffer.aligned();
    const auto scratch = scratchBuffer.aligned();

    if (!firmware) {
        (void)WaitSpiReady(path);
        if (!SpiRead(path, kHeadSize, source.first(kKeepHeadFlashFirmware))) return 0;
    }
    const bool hasHead = loaded != 0 && FirmwareHasHead(source.first(n)) == 1;
    if (hasHead) {
        if (configuration) {
            // The configuration lies at the very start of the firmware's own head, so only its
            // first kEEPROMImageSize bytes are replaced.
            std::copy(image.begin(), image.end(), source.begin());
        } else {
            (void)WaitSpiReady(path);
            if (!SpiRead(path, 0, head)) return 0;
            // With no new configuration, the one now in the flash replaces the file's, so the
            // device keeps its settings.
            std::copy_n(head.begin(), kEEPROMImageSize, source.begin());
        }
    } else {
        (void)WaitSpiReady(path);
        if (!SpiRead(path, 0, head)) return 0;
        // The rest of the 4 KB head stays as read from the flash.
        if (configuration) std::copy(image.begin(), image.end(), head.begin());
    }

    n = std::max(n, std::size_t{kKeepHeadMinimum});
    // A 2000h-byte firmware is raised to 4000h. With its own head that is one 16 KB piece; behind
    // a separate head it is 5000h, rounded to 8000h.
    const std::size_t d = RoundUp(hasHead ? n : n + kHeadSize, kSpiPieceSize);
    IoBuffer flashBuffer = AllocIoBuffer(d, kIoAlignment);
    if (!flashBuffer) return 0;
    const auto flash = flashBuffer.aligned();
    if (hasHead) {
        std::copy_n(source.begin(), n, flash.begin());
    } else {
        std::copy(head.begin(), head.end(), flash.begin());
        std::copy_n(source.begin(), n, flash.begin() + kHeadSize);
    }

    // The erase works in 32 KB steps and d in 16 KB steps, so with d = C000h the second erase also
    // blanks C000h-FFFFh, which is not programmed again.
    for (std::size_t block = 0; block < d; block += kSpiBlockSize) {
        if (!EraseBlockChecked(path, static_cast<std::uint32_t>(block), scratch)) return 0;
    }
    return ProgramPiecesChecked(path, flash, false, scratch) ? 1 : 0;
}

// Builds the 48 KB image from new parts where a switch is set and from the flash where it is not,
// then erases two 32 KB blocks and programs three 16 KB pieces.
int UpdateSpi48K(const std::string& path, bool configuration, bool firmware,
                 std::span<const std::uint8_t, kEEPROMImageSize> image, bool sst) {
    const std::size_t loaded = FirmwareLength();
    if (firmware && (loaded == 0 || loaded > kSpi48KFirmwareLimit)) return 0;
    IoBuffer flashBuffer = AllocIoBuffer(kSpi48KSize, kIoAlignment);
    IoBuffer scratchBuffer = AllocIoBuffer(kSpiPieceSize, kIoAlignment);
    if (!flashBuffer || !scratchBuffer) return 0;
    const auto flash = flashBuffer.aligned();
    const auto scratch = scratchBuffer.aligned();

    if (firmware) {
        const auto loadedBytes = FirmwareImage().first(loaded);
        std::copy(loadedBytes.begin(), loadedBytes.end(), flash.begin());
    } else {
        // Two reads of 16 KB save the present firmware, which the first block erase would destroy.
        for (std::uint32_t at = 0; at < kSpi48KFirmwareLimit; at += kSpiPieceSize) {
            (void)WaitSpiReady(path);
            if (!SpiFlashRead(path, at, flash.subspan(at, kSpiPieceSize))) return 0;
        }
    }
    if (configuration) {
        std::copy(image.begin(), image.end(), flash.begin() + kSpi48KFirmwareLimit);
    } else if (!SpiFlashRead(path, kSpi48KFirmwareLimit, flash.subspan(kSpi48KFirmwareLimit, kKept48KConfig))) {
        return 0;
    }

    for (std::uint32_t block = 0; block < kSpi48KSize; block += kSpiBlockSize) {
        if (!EraseBlockChecked(path, block, scratch)) return 0;
    }
    return ProgramPiecesChecked(path, flash, sst, scratch) ? 1 : 0;
}

int UpdateParFlashImage(const std::string& path, bool configuration, bool firmware, const ParFlashRecord& record,
                        std::int32_t /*standbyTimer*/, std::uint8_t parallelFlashType) {
    namespace id = par_identity;
    const std::uint8_t type = parallelFlashType == 0xFF ? 0 : parallelFlashType;
    const std::size_t loaded = FirmwareLength();
    if (firmware && (loaded == 0 || loaded > kParFlashImageSize)) return 0;
    std::optional<std::uint16_t> vid;
    std::optional<std::uint16_t> pid;
    if (configuration) {
        vid = HexId(record.vendorId, build::kMakerVendorId);
        pid = HexId(record.productId, DefaultParProductId());
        if (!vid || !pid) return 0;
    }
    IoBuffer currentBuffer = AllocIoBuffer(kParFlashImageSize, kIoAlignment);
    IoBuffer newBuffer = firmware ? CopyOfLoaded(kParFlashImageSize) : AllocIoBuffer(kParFlashImageSize, kIoAlignment);
    if (!currentBuffer || !newBuffer) return 0;
    const auto current = currentBuffer.aligned();
    const auto next = newBuffer.aligned();

    if (!ParFlashEnable(path)) return 0;
    if (!ParFlashRead(path, 0, current)) return 0;
    const bool blank = IsAllFF(current) == 1;
    if (!firmware) std::copy(current.begin(), current.end(), next.begin());

    if (configuration) {
        PutLe16(next.subspan(id::kVendorId, 2), *vid);
        PutLe16(next.subspan(id::kProductId, 2), *pid);
        next[id::kSerialSource] = record.serial.empty() ? id::kSerialFromDevice : id::kSerialFromText;
        const std::string_view product = record.product.empty() ? std::string_view(kDefaultParFlashProduct)
                                                                : std::string_view(record.product);
        const std::string_view manufacturer = record.mapToHDName ? std::string_view(kMakerName)
                                                                 : std::string_view(record.manufacturer);
        MakeStringDescriptor64(next.subspan(id::kManufacturer).first<id::kDescriptorSize>(), manufacturer);
        MakeStringDescriptor64(next.subspan(id::kProduct).first<id::kDescriptorSize>(), product);
        MakeStringDescriptor64(next.subspan(id::kSerial).first<id::kDescriptorSize>(), record.serial);
        if (record.mapToHDName) {
            MakeInquiryText(next.subspan(id::kInquiry1).first<id::kInquirySize>(), record.manufacturer);
            MakeInquiryText(next.subspan(id::kInquiry2).first<id::kInquirySize>(), record.manufacturer);
        }
    } else if (!blank) {
        for (const id::Field& field : id::kFields) CopyRange(current, next, field.begin, field.end);
    }

    if (!ParFlashEnable(path)) return 0;
    if (ParFlashErase(path, type) && SendVendorCmd01(path)) {
        if (!WaitParFlashReady(path)) return 0;
        (void)WaitParFlashReady(path);
        std::fill(current.begin(), current.end(), std::uint8_t{0});
        if (!ParFlashRead(path, 0, current) || !IsAllFF(current)) return 0;
    }
    if (!ParFlashEnable(path) || !ParFlashProgram(path, next, type)) return 0;
    (void)WaitParFlashReady(path);
    std::fill(current.begin(), current.end(), std::uint8_t{0});
    if (!ParFlashRead(path, 0, current)) return 0;
    return std::equal(current.begin(), current.end(), next.begin()) ? 1 : 0;
}

}  // namespace kmp
