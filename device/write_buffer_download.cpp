#include "device/write_buffer_download.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "device/firmware_check_readback.h"
#include "device/flash_commands.h"
#include "device/io_buffer.h"
#include "device/standard_commands.h"
#include "device/vendor_commands.h"
#include "platform/resources.h"
#include "platform/services.h"

namespace kmp {
namespace {

// The manufacturing image goes out under this mode in a single command; the firmware pieces use
// mode 0Eh.
constexpr std::uint8_t kModeDownloadActivate = 0x06;
constexpr std::uint8_t kModeDownloadDeferred = 0x0E;
constexpr std::uint8_t kBufferDownload = 0;
// Values of the descriptor's boundary, used to tell which code is answering. The two piece sizes
// follow from it as powers of two: 0Ch gives 2^12 = 4096 and 0Ah gives 2^10 = 1024.
constexpr std::uint8_t kBoundaryRom = 0xFF;
constexpr std::uint8_t kBoundary4K = 0x0C;
constexpr std::uint8_t kBoundary1K = 0x0A;
constexpr std::uint32_t kPiece4K = 4096;
constexpr std::uint32_t kPiece1K = 1024;
// Shared by the update loops and the erase-and-send loops inside them, so an update that starts in
// ROM state can erase and send up to 3 x 3 = 9 times before it gives up.
constexpr int kAttempts = 3;
constexpr std::uint32_t kAfterTwoBankMfgMs = 100;
constexpr std::uint32_t kAfterMfgMs = 2000;
constexpr std::uint32_t kAroundEraseMs = 500;

struct NamedImage {
    std::uint8_t romNumber;
    char letter;
    std::string_view name;
};
// Searched for chips 21 to 24 by ROM number and letter together. A pair without a row, such as 0
// with 'c', has no image, and the download then fails before anything is sent.
constexpr std::array<NamedImage, 6> kTwoBankImages{{
    {0, 'a', "DVR228_ROM0_MFG"},
    {0, 'b', "DVR247_ROM0_MFG"},
    {1, 'a', "DVR228_ROM1_MFG"},
    {1, 'b', "DVR247_ROM1_MFG"},
    {1, 'c', "DVR261_ROM1_MFG"},
    {1, 'e', "DVR275_ROM1_MFG"},
}};

// Rounds up to whole 512-byte blocks: 1000 becomes 1024, 1024 stays, 0 stays 0. The sum would wrap
// close to the 32-bit limit, so callers check the capacity against kMaxDownloadCapacity first.
std::uint32_t Padded(std::uint32_t capacity) { return (capacity + 511u) / 512u * 512u; }

int ChipErase(const std::string& path) { return WriteFlash(path, 0, {}, erase_type::kChip); }

// WRITE BUFFER mode 0Eh of the whole buffer in pieces; 0 at the first failed piece.
int SendPieces(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> buffer,
               std::uint32_t piece) {
    // The last piece may be shorter than the others. An empty buffer would count as success, which
    // is why both callers refuse a size of 0 beforehand.
    for (std::size_t k = 0; k < buffer.size(); k += piece) {
        const std::size_t n = std::min<std::size_t>(piece, buffer.size() - k);
        if (!WriteBuffer(path, kBufferDownload, kModeDownloadDeferred, base + static_cast<std::uint32_t>(k),
                         buffer.subspan(k, n))) {
            return 0;
        }
    }
    return 1;
}

// The download buffer of a two-bank download: the image and, where asked and where it fits,
// the IUP0 block.
int SendTwoBankBuffer(const std::string& path, std::uint32_t base, std::uint32_t capacity,
                      std::span<const std::uint8_t> image, bool withIup0,
                      std::span<const std::uint8_t, kIup0BlockSize> iup0) {
    if (capacity > kMaxDownloadCapacity) return 0;
    // The device's capacity sets the amount sent, not the image: a longer image is cut to it
    // without an error, a shorter one leaves the rest of the buffer as allocated.
    const std::uint32_t size = Padded(capacity);
    if (size == 0) return 0;
    IoBuffer buffer = AllocIoBuffer(size, kIoAlignment);
    if (!buffer) return 0;
    const auto bytes = buffer.aligned();
    std::copy_n(image.begin(), std::min<std::size_t>(image.size(), size), bytes.begin());
    // Copied after the image because it replaces the image bytes at that place. A buffer too small
    // for it goes out without the block and the download still counts.
    if (withIup0 && size >= kIup0DownloadAt + kIup0BlockSize) {
        std::copy(iup0.begin(), iup0.end(), bytes.begin() + kIup0DownloadAt);
    }
    return SendPieces(path, base, bytes, kPiece4K);
}

// After the manufacturing image: erase, then the download with the IUP0 block; three tries.
int EraseAndSendTwoBank(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> image,
                        std::span<const std::uint8_t, kIup0BlockSize> iup0) {
    // Only a failed send leads to another try; a failed erase or an unexpected descriptor ends the
    // function at once. Each new try erases again, since the failed one may have written some
    // pieces, and takes the capacity from a fresh descriptor.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!ChipErase(path)) return 0;
        const auto descriptor = ReadBufferDescriptor(path, kBufferDownload);
        if (!descriptor || descriptor->boundary != kBoundary4K) return 0;
        if (SendTwoBankBuffer(path, base, descriptor->capacity, image, true, iup0)) return 1;
    }
    return 0;
}

// Compares the first length bytes outside the skipped ranges, whose ends are exclusive: with
// {0x200, 0x400}, offsets 0x1FF and 0x400 are compared and 0x200 to 0x3FF are not. A span shorter
// than length is a mismatch.
bool SameExceptHeaders(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t length,
                       std::initializer_list<std::pair<std::size_t, std::size_t>> skipped) {
    if (a.size() < length || b.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const bool skip = std::any_of(skipped.begin(), skipped.end(), [i](auto r) { return i >= r.first && i < r.second; });
        if (!skip && a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

// Which selector fields count depends on the chip: 21 to 24 go by ROM number and letter, 26 by
// revision, the others by the chip code alone. The views point at string literals, so they stay
// valid after the call.
std::optional<std::string_view> MfgImageName(const MfgSelector& s) {
    if (s.chip >= 21 && s.chip <= 24) {
        for (const NamedImage& image : kTwoBankImages) {
            if (image.romNumber == s.romNumber && static_cast<std::uint8_t>(image.letter) == s.letter) return image.name;
        }
        return std::nullopt;
    }
    switch (s.chip) {
        case 25: return "DVR381_ROM0_MFG";
        case 26:
            if (s.revision == 1) return "DVR340_ROM_MFG_A0";
            if (s.revision == 2) return "DVR340_ROM_MFG_A1";
            return std::nullopt;
        case 27: return "DVR466_ROM0_MFG";
        case 28:
        case 29: return "DVR479_ROM0_MFG";
        default: return std::nullopt;
    }
}

// Also serves as the capacity that DownloadFirmwareMfg expects a chip in ROM state to report. 0
// marks a chip without a manufacturing image.
std::size_t MfgImageSize(ChipCode chip) {
    if ((chip >= 21 && chip <= 24) || (chip >= 27 && chip <= 29)) return 0x10000;
    if (chip == 25 || chip == 26) return 0xC400;
    return 0;
}

std::size_t MinimumFirmwareLength(ChipCode chip) {
    if (chip >= 21 && chip <= 24) return 0x40000;
    if (chip == 25 || chip == 26) return 0xC600;
    if (chip >= 27 && chip <= 29) return 0x10600;
    return 0;
}

// All or nothing: the resource must have exactly the size listed for the chip, and the destination
// is left as it was on failure. Callers compare the returned count with the size they expect.
std::size_t LoadMfgImage(std::span<std::uint8_t> destination, const MfgSelector& selector) {
    const auto name = MfgImageName(selector);
    const std::size_t size = MfgImageSize(selector.chip);
    if (!name || size == 0 || destination.size() < size) return 0;
    const auto image = platform::GetResources().Load("FW", *name);
    if (!image || image->size() != size) return 0;
    std::copy(image->begin(), image->end(), destination.begin());
    return size;
}

int DownloadFirmwareTwoBank(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> image,
                            bool romState, std::span<const std::uint8_t, kIup0BlockSize> iup0, bool& mfgSent) {
    if (image.empty()) return 0;
    const auto descriptor = ReadBufferDescriptor(path, kBufferDownload);
    if (!descriptor) return 0;
    if (romState) {
        // A retry finds the manufacturing image this update sent already running. Without
        // that image the ROM-state test was wrong (an info block that failed to read): the
        // bridge runs its own firmware and is left untouched.
        if (descriptor->boundary == kBoundary4K) return mfgSent ? EraseAndSendTwoBank(path, base, image, iup0) : 0;
        if (descriptor->boundary != kBoundaryRom || descriptor->capacity != 0x10000) return 0;
        const auto info = ReadInfoBlock(path);
        if (!info) return 0;
        IoBuffer mfg = AllocIoBuffer(0x10000, kIoAlignment);
        if (!mfg) return 0;
        const MfgSelector selector{.chip = 21, .romNumber = info->bytes[7], .letter = info->bytes[5]};
        if (LoadMfgImage(mfg.aligned(), selector) != 0x10000) return 0;
        if (!WriteBuffer(path, kBufferDownload, kModeDownloadActivate, base, mfg.aligned())) return 0;
        mfgSent = true;
        platform::GetClock().SleepMs(kAfterTwoBankMfgMs);
        return EraseAndSendTwoBank(path, base, image, iup0);
    }
    if (descriptor->boundary != kBoundary4K) return 0;
    const bool manufacturing = CheckInfoBlockMode(path) == 1;
    if (manufacturing && !ChipErase(path)) return 0;
    return SendTwoBankBuffer(path, base, descriptor->capacity, image, manufacturing, iup0);
}

int ReadBackTwoBank(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination) {
    const auto descriptor = ReadBufferDescriptor(path, kBufferDownload);
    if (!descriptor || descriptor->boundary != kBoundary4K) return 0;
    const std::size_t amount = CheckInfoBlockMode(path) == 1
                                   ? std::min<std::size_t>(kTwoBankImageSize, destination.size())
                                   : std::min<std::size_t>(destination.size(), descriptor->capacity);
    if (amount == 0) return 0;
    IoBuffer buffer = AllocIoBuffer(amount, kIoAlignment);
    if (!buffer) return 0;
    if (!ReadBufferPieces(path, kBufferDownload, base, buffer.aligned(), kPiece4K)) return 0;
    // The destination is touched only after the whole read has succeeded; what lies beyond the
    // amount read becomes zero rather than keeping bytes from an earlier try.
    std::fill(destination.begin(), destination.end(), std::uint8_t{0});
    std::copy_n(buffer.aligned().begin(), amount, destination.begin());
    return 1;
}

int UpdateFirmwareTwoBank(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> image,
                          bool romState, std::span<const std::uint8_t, kIup0BlockSize> iup0) {
    if (image.size() < kTwoBankImageSize) return 0;
    IoBuffer readBack = AllocIoBuffer(image.size(), kIoAlignment);
    if (!readBack) return 0;
    int result = 0;
    bool mfgSent = false;
    for (int attempt = 0; attempt < kAttempts && result == 0; ++attempt) {
        if (!DownloadFirmwareTwoBank(path, base, image, romState, iup0, mfgSent)) continue;
        // Asked once, after the download, for both the read length and the compare.
        const bool whole = romState || CheckInfoBlockMode(path) == 1;
        if (!ReadBackTwoBank(path, base, readBack.aligned())) continue;
        const std::size_t length = whole ? image.size() : std::min<std::size_t>(image.size(), kTwoBankBankSize);
        if (SameExceptHeaders(image, readBack.aligned(), length, {{0x200, 0x400}, {0x20200, 0x20400}})) result = 1;
    }
    return result;
}

int DownloadFirmwareMfg(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> firmware,
                        std::size_t size, bool romState, const MfgDownload& chip, bool& mfgSent) {
    const std::size_t romCapacity = MfgImageSize(chip.chip);
    if (romCapacity == 0 || chip.chip < 25) return 0;
    const auto descriptor = ReadBufferDescriptor(path, kBufferDownload);
    if (!descriptor) return 0;
    auto fill = [&](std::uint32_t capacity, std::size_t count) -> int {
        if (capacity > kMaxDownloadCapacity) return 0;
        const std::uint32_t padded = Padded(capacity);
        if (padded == 0) return 0;
        IoBuffer buffer = AllocIoBuffer(padded, kIoAlignment);
        if (!buffer) return 0;
        const std::size_t n = std::min({count, firmware.size(), std::size_t{padded}});
        std::copy_n(firmware.begin(), n, buffer.aligned().begin());
        return SendPieces(path, base, buffer.aligned(), kPiece1K);
    };
    auto eraseAndSend = [&]() -> int {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (!ChipErase(path)) {
                platform::GetClock().SleepMs(kAroundEraseMs);
                if (!ChipErase(path)) return 0;
            }
            platform::GetClock().SleepMs(kAroundEraseMs);
            const auto again = ReadBufferDescriptor(path, kBufferDownload);
            if (!again || again->boundary != kBoundary1K) return 0;
            if (fill(again->capacity, size)) return 1;
        }
        return 0;
    };
    if (!romState) {
        if (descriptor->boundary != kBoundary1K) return 0;
        return fill(descriptor->capacity, descriptor->capacity);
    }
    // A retry: the image this update sent already runs. Without it the ROM-state test was
    // wrong and the bridge is left untouched.
    if (descriptor->boundary == kBoundary1K) return mfgSent ? eraseAndSend() : 0;
    if (descriptor->boundary != kBoundaryRom || descriptor->capacity != romCapacity) return 0;
    IoBuffer mfg = AllocIoBuffer(romCapacity, kIoAlignment);
    if (!mfg) return 0;
    const MfgSelector selector{.chip = chip.chip, .revision = chip.revision};
    if (LoadMfgImage(mfg.aligned(), selector) != romCapacity) return 0;
    if (!WriteBuffer(path, kBufferDownload, kModeDownloadActivate, base, mfg.aligned())) return 0;
    mfgSent = true;
    platform::GetClock().SleepMs(kAfterMfgMs);
    if (chip.chip == 26 && chip.revision == 2 && !SendVendorCmdC805(path, chip.enPd ? 1 : 0)) return 0;
    return eraseAndSend();
}

int ReadBackImage(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination) {
    return ReadBufferIn1KPieces(path, kBufferDownload, base, destination);
}

int UpdateFirmware1K(const std::string& path, const Update1KRequest& r) {
    // The run chose its file and images for one revision of chip 26; a port of another fails
    // before anything is written.
    if (r.chip == 26 && r.runRevision && *r.runRevision != r.revision) return 0;
    const std::uint32_t a = r.sectorAddress;
    std::array<std::uint8_t, kConfigSectorSize> sector{};
    if (!r.firmwareSwitch) {
        if (!r.configSwitch || r.romState) return 0;
        if (!ReadFlash(path, a, sector)) return 0;
        std::copy(r.config.begin(), r.config.end(), sector.begin());
        if (!WriteFlash(path, a, sector, erase_type::kSector)) return 0;
        std::array<std::uint8_t, kConfigSectorSize> back{};
        return ReadFlash(path, a, back) && back == sector ? 1 : 0;
    }
    // Nothing is erased for a file too short to hold the firmware and its configuration.
    if (r.size == 0 || r.firmware.size() < std::max(MinimumFirmwareLength(r.chip), r.size + kConfigSectorSize)) {
        return 0;
    }
    std::copy_n(r.firmware.begin() + static_cast<std::ptrdiff_t>(r.size), kConfigSectorSize, sector.begin());
    std::copy(r.config.begin(), r.config.end(), sector.begin());
    IoBuffer readBack = AllocIoBuffer(r.size, kIoAlignment);
    if (!readBack) return 0;
    const MfgDownload chip{.chip = r.chip, .revision = r.revision, .enPd = r.enPd};
    bool mfgSent = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!DownloadFirmwareMfg(path, 0, r.firmware, r.size, r.romState, chip, mfgSent)) continue;
        if (r.configSwitch && !WriteFlash(path, a, sector, erase_type::kSector)) continue;
        if (r.chip == 26 && !r.configSwitch && r.revision == 2 && !r.largeImage && (r.infoByte7 == 0 || r.infoByte7 == 1)) {
            std::array<std::uint8_t, kConfigSectorSize> moved{};
            const std::uint32_t from = r.infoByte7 == 0 ? a - 0x10000 : a + 0x10000;
            if (!ReadFlash(path, from, moved) || !WriteFlash(path, a, moved, erase_type::kSector)) continue;
        }
        if (!ReadBackImage(path, 0, readBack.aligned())) continue;
        if (!SameExceptHeaders(r.firmware, readBack.aligned(), r.size, {{0x200, 0x400}})) continue;
        if (r.configSwitch) {
            std::array<std::uint8_t, kConfigSectorSize> back{};
            if (!ReadFlash(path, a, back) || back != sector) continue;
        }
        return 1;
    }
    return 0;
}

// The request is taken by value, so fixing the chip and sector address here overrides what the
// caller set without changing the caller's copy.
int UpdateFirmwareD403(const std::string& path, Update1KRequest request) {
    request.chip = 25;
    request.sectorAddress = 0xD000;
    return UpdateFirmware1K(path, request);
}
// The sector address stays the caller's, unlike in the other three wrappers.
int UpdateFirmwareD340(const std::string& path, Update1KRequest request) {
    request.chip = 26;
    return UpdateFirmware1K(path, request);
}
int UpdateFirmwareD466(const std::string& path, Update1KRequest request) {
    request.chip = 27;
    request.sectorAddress = 0x11000;
    return UpdateFirmware1K(path, request);
}
int UpdateFirmwareD479(const std::string& path, Update1KRequest request) {
    // Any chip code but 29 is treated as 28; both use the same image, sizes and sector address.
    if (request.chip != 29) request.chip = 28;
    request.sectorAddress = 0x11000;
    return UpdateFirmware1K(path, request);
}

}  // namespace kmp
