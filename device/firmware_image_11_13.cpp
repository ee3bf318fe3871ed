/*
 * Builds one complete flash image in memory, then programs it from address 0 and checks it by
 * reading it back. Both public update calls enter the same private routine, which sizes the image,
 * fills it from the loaded file or the flash, and puts the configuration over its head. What must
 * survive from the flash is read before programming starts, because programming erases it. The
 * result is 1 only when the engine's read-back matched.
 */
#include "device/firmware_image_11_13.h"

#include <algorithm>
#include <vector>

#include "device/firmware_buffer.h"
#include "device/flash_chunked.h"
#include "device/flash_commands.h"
#include "device/flash_waits.h"
#include "device/hub_walk.h"
#include "device/io_buffer.h"
#include "device/vendor_commands.h"
#include "platform/services.h"

namespace kmp {
namespace {

enum class Engine { Df, Spi };

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

bool ReadWhole(const std::string& path, Engine engine, std::span<std::uint8_t> out) {
    return engine == Engine::Df ? ReadFlashChunked(path, 0, out) == 1 : SpiReadChunked(path, 0, out) == 1;
}

// The SPI side makes one SpiFlashRead call for the 4096-byte head, while ReadWhole goes through
// the piecewise reader.
bool ReadHead(const std::string& path, Engine engine, std::span<std::uint8_t> out) {
    return engine == Engine::Df ? ReadFlashChunked(path, 0, out) == 1 : SpiFlashRead(path, 0, out) == 1;
}

int Update(const std::string& path, bool configuration, bool firmware,
           std::span<const std::uint8_t, kEEPROMImageSize> image, ProductRevision revision, Engine engine) {
    const std::size_t loaded = FirmwareLength();
    if (firmware && loaded == 0) return 0;
    // The floor of 140 bytes keeps the revision copy at 136-139 in bounds even for a tiny file. A
    // loaded file's length also sets how much flash a configuration-only update reads and
    // rewrites.
    const std::size_t length = std::max(loaded == 0 ? kNoFileImageLength : loaded, kMinimumImage11To13);
    IoBuffer imageBuffer = AllocIoBuffer(length, kIoAlignment);
    if (!imageBuffer) return 0;
    const auto out = imageBuffer.aligned();
    const auto file = FirmwareImage().first(std::min(length, FirmwareImage().size()));

    if (firmware && configuration) {
        std::copy(file.begin(), file.end(), out.begin());
        std::copy(image.begin(), image.end(), out.begin());
    } else if (configuration) {
        // The present content must be in the buffer first: programming covers the full length, so
        // the firmware survives only as part of this image.
        if (!ReadWhole(path, engine, out)) return 0;
        std::copy(image.begin(), image.end(), out.begin());
    } else {
        IoBuffer headBuffer = AllocIoBuffer(kImageHeadRead, kIoAlignment);
        if (!headBuffer) return 0;
        const auto head = headBuffer.aligned();
        std::copy(file.begin(), file.end(), out.begin());
        // A head that cannot be read, or holds no configuration, gives way to the file's own.
        if (ReadHead(path, engine, head) && HoldsConfiguration(head, kEEPROMImageSize - 2)) {
            // Only the configuration at the start of the window is kept; everything after it,
            // bytes 136-139 included, stays the file's.
            std::copy_n(head.begin(), kEEPROMImageSize, out.begin());
        }
    }
    if (configuration) {
        // The 128-byte configuration ends at 127, so this copy does not overlap it.
        std::copy(revision.begin(), revision.end(), out.begin() + kProductRevisionOffset);
    }
    if (engine == Engine::Df) return ProgramFlashVerified(path, out, CheckRegFDB0(path) == 1);
    return ProgramSpiLegacy(path, out);
}

}  // namespace

int BufferIsBlank(std::span<const std::uint8_t> buffer) {
    return std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0x00 || b == 0xFF; }) ? 1 : 0;
}

bool HoldsConfiguration(std::span<const std::uint8_t> window, std::size_t guardOffset) {
    // Keeps both guard bytes in bounds: offset 126 needs a window of at least 128 bytes.
    if (window.size() < guardOffset + 2) return false;
    return !BufferIsBlank(window) && window[guardOffset] == kGuardPair[0] && window[guardOffset + 1] == kGuardPair[1];
}

bool UseDfEngine(std::int32_t usbSpeed, int regFDB0) {
    const bool superSpeed = usbSpeed == kPortSpeedSuper || usbSpeed == kPortSpeedSuperPlus;
    return superSpeed || regFDB0 == 1;
}

int ProgramSpiLegacy(const std::string& path, std::span<const std::uint8_t> image) {
    if (image.empty()) return 0;
    const std::size_t padded = RoundUp(image.size(), kLegacyPieceSize);
    IoBuffer writeBuffer = AllocIoBuffer(padded, kIoAlignment);
    IoBuffer readBuffer = AllocIoBuffer(padded, kIoAlignment);
    if (!writeBuffer || !readBuffer) return 0;
    const auto out = writeBuffer.aligned();
    const auto back = readBuffer.aligned();
    std::copy(image.begin(), image.end(), out.begin());
    platform::Clock& clock = platform::GetClock();

    // Steps of 8000h cover the padded length: an image of 10001h bytes pads to 12000h and is
    // erased at 0, 8000h and 10000h.
    for (std::size_t block = 0; block < padded; block += kLegacyBlockSize) {
        (void)WaitSpiReady(path);
        if (!SpiFlashBlockErase(path, static_cast<std::uint32_t>(block))) return 0;
    }
    if (!SpiReadChunked(path, 0, back)) return 0;
    const auto isFF = [](std::uint8_t b) { return b == 0xFF; };
    // Some byte is still not FFh, so a chip erase is tried once. Content that reads back unerased
    // after it ends the update; if the erase command or that read fails, writing goes ahead and
    // the final compare decides.
    if (!std::all_of(back.begin(), back.end(), isFF)) {
        (void)WaitSpiReady(path);
        if (SpiFlashChipErase(path)) {
            clock.SleepMs(kLegacySettleMs);
            (void)WaitSpiReady(path);
            if (SpiReadChunked(path, 0, back) && !std::all_of(back.begin(), back.end(), isFF)) return 0;
        }
    }
    for (std::size_t at = 0; at < padded; at += kLegacyPieceSize) {
        (void)WaitSpiReady(path);
        if (!SpiFlashWrite(path, static_cast<std::uint32_t>(at), out.subspan(at, kLegacyPieceSize))) return 0;
    }
    clock.SleepMs(kLegacySettleMs);
    (void)WaitSpiReady(path);
    // Clearing the buffer keeps bytes from the erase check out of the compare, which covers the
    // padding as well.
    std::fill(back.begin(), back.end(), std::uint8_t{0});
    if (!SpiReadChunked(path, 0, back)) return 0;
    return std::equal(out.begin(), out.end(), back.begin()) ? 1 : 0;
}

int UpdateFirmwareDf(const std::string& path, bool configuration, bool firmware,
                     std::span<const std::uint8_t, kEEPROMImageSize> image, ProductRevision revision) {
    return Update(path, configuration, firmware, image, revision, Engine::Df);
}

int UpdateFirmwareSpi(const std::string& path, bool configuration, bool firmware,
                      std::span<const std::uint8_t, kEEPROMImageSize> image, ProductRevision revision) {
    return Update(path, configuration, firmware, image, revision, Engine::Spi);
}

}  // namespace kmp
