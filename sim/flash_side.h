#pragma once
// The flash behind a bridge, as the bridge's CDB interpreter hands it the flash-family
// commands: FF 04 with byte 2 in 00h-24h (except 0Fh), FF 04 C8 05, DF with byte 11 FAh/FBh
// and READ/WRITE BUFFER other than the restart. A flash model is a new class behind this.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/transport.h"

namespace kmp::sim {

inline constexpr std::uint8_t kStatusGood = 0x00;
inline constexpr std::uint8_t kStatusCheckCondition = 0x02;

// What a device does with one command: its SCSI status and the bytes it moved.
struct SimAnswer {
    std::uint8_t scsiStatus = kStatusGood;
    std::uint32_t transferred = 0;

    static constexpr SimAnswer Good(std::uint32_t bytes) { return {kStatusGood, bytes}; }
    static constexpr SimAnswer Reject() { return {kStatusCheckCondition, 0}; }
};

inline constexpr std::size_t kEepromImageSize = 128;
using EepromImage = std::array<std::uint8_t, kEepromImageSize>;

class FlashSide {
public:
    virtual ~FlashSide() = default;
    // `data` is the caller's buffer: written for In (at most its size), read for Out.
    virtual SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                              std::span<std::uint8_t> data) = 0;
    // The 128-byte configuration image at flash address 0.
    virtual EepromImage Eeprom() const = 0;
    // The bridge restarted (WRITE BUFFER mode 0Fh, FF 04 26): what runs now may change.
    virtual void Restarted() {}
    // Info block bytes 5-7 as the flash state makes them; nullopt keeps the model's row
    // (a byte 5 of nullopt keeps the product ID's low byte).
    struct InfoState {
        std::optional<std::uint8_t> byte5;
        std::uint8_t byte6 = 0;
        std::uint8_t byte7 = 0;
    };
    virtual std::optional<InfoState> InfoBlockState() const { return std::nullopt; }
};

}  // namespace kmp::sim
