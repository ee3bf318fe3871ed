/*
 * Reads the run's firmware file into the shared firmware image and keeps it only when its clone
 * test agrees with the product to be made.
 */
#include "production/production_run_firmware.h"

#include <fstream>
#include <vector>

namespace kmp {
namespace {

std::uint32_t BigEndianWord(std::span<const std::uint8_t, kFirmwareBufferSize> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}

}  // namespace

// The image counts as clone firmware when its two big-endian mark words differ; equal words mean
// an ordinary image.
bool IsCloneImage(std::span<const std::uint8_t, kFirmwareBufferSize> buffer) {
    return BigEndianWord(buffer, kCloneMarkA) != BigEndianWord(buffer, kCloneMarkB);
}

FirmwareLoadResult LoadRunFirmware(const std::filesystem::path& file, bool cloneProduct) {
    ClearFirmwareImage();
    std::ifstream in(file, std::ios::binary);
    if (!in) return FirmwareLoadResult::CannotOpen;
    std::vector<std::uint8_t> data(kFirmwareBufferSize);
    // A longer file is read only up to kFirmwareBufferSize; a shorter one is cut to the bytes read
    // below.
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    // An empty read gives nothing to update from.
    if (data.empty() || LoadFirmwareImage(data) == 0) return FirmwareLoadResult::CannotOpen;
    // The test reads the loaded image, not the file's bytes, so it has to follow
    // LoadFirmwareImage.
    const bool clone = IsCloneImage(FirmwareImage());
    if (cloneProduct && !clone) {
        ClearFirmwareImage();
        return FirmwareLoadResult::NotClone;
    }
    if (!cloneProduct && clone) {
        ClearFirmwareImage();
        return FirmwareLoadResult::UnexpectedClone;
    }
    return FirmwareLoadResult::Loaded;
}

}  // namespace kmp
