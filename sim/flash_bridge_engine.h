#pragma once
// The flash side of a bridge with a serial NOR flash: the bridge's own DF FAh/FBh engine
// (range read; sector, block or chip erase, then program) and the FF 04 family by which the
// host drives the flash itself (SPI read, program, status, erases, ID opcodes, raw bytes
// with chip select held, the type word, the opcode hand-over). The 128-byte configuration
// image is the start of the flash.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/flash_serial_nor.h"
#include "sim/sim_bridge.h"

namespace kmp::sim {

// The record FF 04 24 hands to the bridge.
struct HandedOpcodes {
    std::uint8_t chipErase = 0;
    std::uint8_t blockErase = 0;
    std::uint8_t program = 0;
    std::uint8_t typeMinus2 = 0;
};

class BridgeFlashEngine final : public FlashSide {
public:
    BridgeFlashEngine(const SerialFlashChip& chip, VirtualClock& clock, const EepromImage& initial);

    SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                      std::span<std::uint8_t> data) override;
    EepromImage Eeprom() const override;

    // The flash itself, under the engine's lock.
    template <typename F>
    auto WithFlash(F&& f) {
        std::lock_guard lock(mutex_);
        return f(nor_);
    }
    std::vector<std::uint8_t> Contents(std::uint32_t address, std::uint32_t length);

    // Byte 0 of the type word (flash type - 2); nullopt makes the command fail.
    void SetTypeWord(std::optional<std::uint8_t> byte0);
    std::vector<HandedOpcodes> OpcodeHandOvers();
    std::vector<std::uint8_t> Values2502();
    std::vector<std::uint8_t> ValuesC805();
    std::uint32_t Command01Count();

private:
    SimAnswer DfRead(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer DfWrite(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer Ff04(std::span<const std::uint8_t> cdb, platform::DataDirection direction, std::span<std::uint8_t> data);
    SimAnswer Raw(std::span<const std::uint8_t> cdb, platform::DataDirection direction, std::span<std::uint8_t> data);
    std::uint32_t UnitOf(std::uint8_t opcode) const;

    mutable std::mutex mutex_;
    SerialNorFlash nor_;
    std::optional<std::uint8_t> typeWord_;
    std::uint8_t sectorOpcode_ = 0x20;
    std::uint8_t blockOpcode_ = 0xD8;
    std::vector<std::uint8_t> held_;  // bytes sent while chip select stays asserted
    std::vector<HandedOpcodes> handOvers_;
    std::vector<std::uint8_t> values2502_;
    std::vector<std::uint8_t> valuesC805_;
    std::uint32_t command01_ = 0;
};

// A factory for BridgeConfig::flash: a bridge with this serial flash part.
FlashSideFactory SerialFlashFactory(const SerialFlashChip& chip, VirtualClock& clock);
// The serial engine behind a bridge's flash side; null for any other flash side.
BridgeFlashEngine* SerialEngineOf(SimBridge& bridge);

}  // namespace kmp::sim
