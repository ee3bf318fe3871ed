#pragma once
// The Type-C power fixture of the bench: a chip-6 bridge whose power lines (bits 3 and 4 of its
// register byte 7059h) feed the device under test through the CC1 or the CC2 side of its
// connector. Each side reaches the host through its own hub port; a powered side shows the
// device there after the enumeration delay, an unpowered device is gone from the bus.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "sim/sim_bridge.h"
#include "sim/usb_topology.h"

namespace kmp::sim {

inline constexpr std::uint16_t kFixturePowerByte = 0x7059;
inline constexpr std::uint8_t kFixtureCc1Bit = 0x08;
inline constexpr std::uint8_t kFixtureCc2Bit = 0x10;

enum class FixtureSide { None, Cc1, Cc2 };

struct TypeCFixtureConfig {
    HubId hub = 0;
    std::uint32_t cc1Port = 1;
    std::uint32_t cc2Port = 2;
    std::uint32_t enumerationDelayMs = 1000;  // bench time from power on to the device's return
    bool keepsPower = false;     // fault: switching off leaves the device on the bus
    bool cc2OnCc1Port = false;   // fault: both sides come up on the CC1 port
    // Fault: from its second power-on the device shows this serial (a swapped or reflashed unit).
    std::optional<std::string> serialAfterFirstPowerOn{};
};

class TypeCFixture {
public:
    // `fixture` is the bridge that carries the power lines (a chip-6 bridge with
    // `FixtureSerial`); `device` starts unpowered.
    TypeCFixture(UsbTopology& usb, SimBridge& fixture, SimBridge& device, TypeCFixtureConfig config);
    ~TypeCFixture();
    TypeCFixture(const TypeCFixture&) = delete;
    TypeCFixture& operator=(const TypeCFixture&) = delete;

    FixtureSide Side() const;
    // The hub port the device is attached to, 0 when it is off the bus.
    std::uint32_t DevicePort() const;
    // How many times the device was powered on.
    std::uint32_t PowerOnCount() const;

private:
    void Written(const MemoryWrite& write);
    void SwitchLocked(FixtureSide side);
    std::uint32_t PortOf(FixtureSide side) const;

    UsbTopology& usb_;
    SimBridge& fixture_;
    SimBridge& device_;
    TypeCFixtureConfig config_;
    mutable std::mutex mutex_;
    FixtureSide side_ = FixtureSide::None;
    std::uint32_t devicePort_ = 0;
    std::uint32_t powerOns_ = 0;
};

// A bridge config for the fixture itself: chip code 6, the fixture serial.
BridgeConfig TypeCFixtureBridgeConfig();

}  // namespace kmp::sim
