/*
 * Serves DF reads and writes from a byte image in memory: Execute checks size, opcode, address and
 * length first, then copies under the mutex, so Eeprom(), which takes the same lock, sees a write
 * whole or not at all.
 */
#include "sim/eeprom_only_flash.h"

#include <algorithm>

namespace kmp::sim {

EepromOnlyFlash::EepromOnlyFlash(const EepromImage& initial) : image_(initial) {}

SimAnswer EepromOnlyFlash::Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                   std::span<std::uint8_t> data) {
    // Only DF .. FAh/FBh at flash address 0, without erase, within the image.
    if (cdb.size() < 12 || cdb[0] != 0xDF) return SimAnswer::Reject();
    const std::uint32_t length = (std::uint32_t{cdb[3]} << 8) | cdb[4];
    const std::uint32_t address = (std::uint32_t{cdb[8]} << 16) | (std::uint32_t{cdb[9]} << 8) | cdb[10];
    if (address != 0 || length > image_.size()) return SimAnswer::Reject();
    // The shorter of the CDB's length and the buffer counts: length 128 with 64 bytes of data
    // moves and reports 64.
    const std::size_t moved = std::min<std::size_t>(length, data.size());
    std::lock_guard lock(mutex_);
    if (cdb[11] == 0xFA && cdb[1] == 0x10 && direction == platform::DataDirection::In) {
        std::copy_n(image_.begin(), moved, data.begin());
        return SimAnswer::Good(static_cast<std::uint32_t>(moved));
    }
    if (cdb[11] == 0xFB && cdb[1] == 0x00 && direction == platform::DataDirection::Out) {
        std::copy_n(data.begin(), moved, image_.begin());
        return SimAnswer::Good(static_cast<std::uint32_t>(moved));
    }
    return SimAnswer::Reject();
}

EepromImage EepromOnlyFlash::Eeprom() const {
    std::lock_guard lock(mutex_);
    return image_;
}

}  // namespace kmp::sim
