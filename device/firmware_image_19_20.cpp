/*
 * Composes a single image from the loaded file, the configuration block and the flash's present
 * content, seals it with a checksum and programs it with verification. The two public update calls
 * differ only in a flag that raises the minimum length and, in a firmware-only update, takes a
 * further range from the file. The seal comes after all copying, since it covers bytes that the
 * copies supply.
 */
#include "device/firmware_image_19_20.h"

#include <algorithm>

#include "device/firmware_buffer.h"
#include "device/firmware_image_11_13.h"
#include "device/flash_chunked.h"
#include "device/flash_crc.h"
#include "device/io_buffer.h"

namespace kmp {
namespace {

// Bytes [begin, end) of the loaded file where it has them; the image keeps FFh elsewhere.
void CopyFromFile(std::span<std::uint8_t> image, std::size_t begin, std::size_t end) {
    // Clamping to both the file and the image lets callers pass ranges that run past either; a
    // range that starts beyond the end copies nothing.
    const std::size_t stop = std::min({end, FirmwareLength(), image.size()});
    if (begin >= stop) return;
    const auto file = FirmwareImage();
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(begin), file.begin() + static_cast<std::ptrdiff_t>(stop),
              image.begin() + static_cast<std::ptrdiff_t>(begin));
}

int Update(const std::string& path, bool configuration, bool firmware,
           std::span<const std::uint8_t, kConfigBlockSize> block, bool chip20) {
    const std::size_t loaded = FirmwareLength();
    if (firmware && loaded < kMinimumFile19And20) return 0;
    // The minimum of C100h or C200h keeps the 256-byte block at C000h inside the image, whatever
    // the file's length.
    const std::size_t length =
        std::max(loaded == 0 ? kNoFileImageLength : loaded, chip20 ? kMinimumImage20 : kMinimumImage19);
    IoBuffer imageBuffer = AllocIoBuffer(length, kIoAlignment);
    if (!imageBuffer) return 0;
    const auto out = imageBuffer.aligned();
    std::fill(out.begin(), out.end(), std::uint8_t{0xFF});
    const auto config = out.subspan(kConfigBlockAddress, kConfigBlockSize);

    if (firmware && configuration) {
        CopyFromFile(out, 0, length);
        std::copy(block.begin(), block.end(), config.begin());
    } else if (configuration) {
        if (!ReadFlashChunked(path, 0, out)) return 0;
        std::copy(block.begin(), block.end(), config.begin());
    } else {
        IoBuffer windowBuffer = AllocIoBuffer(kConfigWindowSize, kIoAlignment);
        if (!windowBuffer) return 0;
        const auto window = windowBuffer.aligned();
        if (ReadFlashChunked(path, kConfigBlockAddress, window) && HoldsConfiguration(window, kConfigBlockSize - 2)) {
            CopyFromFile(out, 0, kConfigBlockAddress);
            // A short image takes only part of the window: length C100h keeps 100h bytes. With a
            // 10000h-byte file, the window fills C000h-CFFFh and the file supplies the rest,
            // except that chip code 20 also takes C100h-C2FFh from the file. That copy must follow
            // the window copy to replace its bytes.
            const std::size_t kept = std::min(kConfigWindowSize, length - kConfigBlockAddress);
            std::copy_n(window.begin(), kept, out.begin() + kConfigBlockAddress);
            if (chip20) CopyFromFile(out, kChip20FileDataBegin, kChip20FileDataEnd);
            CopyFromFile(out, kConfigBlockAddress + kConfigWindowSize, length);
        } else {
            CopyFromFile(out, 0, length);
        }
    }
    // The configuration block starts just past the checksum, so changing it alone does not alter
    // the covered bytes.
    SealImage19And20(out);
    return ProgramFlashVerified(path, out, true);
}

}  // namespace

void SealImage19And20(std::span<std::uint8_t> image) {
    // An image that ends before C000h has no room for the checksum and is left unchanged.
    if (image.size() < kImageCrcOffset + 2) return;
    const std::uint16_t crc = Crc16Block(image.first(kImageCrcCovered), 0);
    image[kImageCrcOffset] = static_cast<std::uint8_t>(crc >> 8);
    image[kImageCrcOffset + 1] = static_cast<std::uint8_t>(crc);
}

int UpdateFirmwareD186(const std::string& path, bool configuration, bool firmware,
                       std::span<const std::uint8_t, kConfigBlockSize> block) {
    return Update(path, configuration, firmware, block, false);
}

int UpdateFirmwareD318(const std::string& path, bool configuration, bool firmware,
                       std::span<const std::uint8_t, kConfigBlockSize> block) {
    return Update(path, configuration, firmware, block, true);
}

}  // namespace kmp
