#pragma once
// A flash that holds only the 128-byte EEPROM image at address 0 (DF FAh/FBh without erase);
// every other flash command is rejected.
#include <mutex>

#include "sim/flash_side.h"

namespace kmp::sim {

class EepromOnlyFlash final : public FlashSide {
public:
    explicit EepromOnlyFlash(const EepromImage& initial);

    SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                      std::span<std::uint8_t> data) override;
    EepromImage Eeprom() const override;

private:
    mutable std::mutex mutex_;
    EepromImage image_;
};

}  // namespace kmp::sim
