/*
 * Turns writes to the fixture bridge's power byte into the device under test coming and going on
 * the USB topology. The constructor takes the device off the bus and hooks the fixture's register
 * writes; a write that covers the power byte picks a side, and the switch then detaches the device
 * from its old port or attaches it to the port of the new side. The side, port and power-on count
 * change together under one mutex.
 */
#include "sim/typec_fixture.h"

namespace kmp::sim {

BridgeConfig TypeCFixtureBridgeConfig() {
    BridgeConfig config;
    config.model = "d768C3";
    config.usb.serial = FixtureSerial();
    config.usb.product = "Type-C Power Fixture";
    return config;
}

TypeCFixture::TypeCFixture(UsbTopology& usb, SimBridge& fixture, SimBridge& device, TypeCFixtureConfig config)
    : usb_(usb), fixture_(fixture), device_(device), config_(config) {
    device_.Unplug();
    fixture_.SetRegisterWriteHook([this](const MemoryWrite& write) { Written(write); });
}

TypeCFixture::~TypeCFixture() {
    fixture_.SetRegisterWriteHook({});
    if (devicePort_ != 0) usb_.Detach(config_.hub, devicePort_);
}

FixtureSide TypeCFixture::Side() const {
    std::lock_guard lock(mutex_);
    return side_;
}

std::uint32_t TypeCFixture::DevicePort() const {
    std::lock_guard lock(mutex_);
    return devicePort_;
}

std::uint32_t TypeCFixture::PowerOnCount() const {
    std::lock_guard lock(mutex_);
    return powerOns_;
}

std::uint32_t TypeCFixture::PortOf(FixtureSide side) const {
    if (side == FixtureSide::Cc2 && !config_.cc2OnCc1Port) return config_.cc2Port;
    return config_.cc1Port;
}

void TypeCFixture::Written(const MemoryWrite& write) {
    const std::uint32_t end = write.address + static_cast<std::uint32_t>(write.bytes.size());
    // A write may span several bytes: four bytes at 7058h end before 705Ch, so the power byte is
    // the one at index 1.
    if (kFixturePowerByte < write.address || kFixturePowerByte >= end) return;
    const std::uint8_t lines = write.bytes[kFixturePowerByte - write.address];
    // Both lines on would short the sides together; the fixture's own logic gives CC1 priority.
    const FixtureSide side = (lines & kFixtureCc1Bit) != 0   ? FixtureSide::Cc1
                             : (lines & kFixtureCc2Bit) != 0 ? FixtureSide::Cc2
                                                             : FixtureSide::None;
    std::lock_guard lock(mutex_);
    SwitchLocked(side);
}

void TypeCFixture::SwitchLocked(FixtureSide side) {
    if (side == side_) return;
    if (side_ != FixtureSide::None && !config_.keepsPower) {
        usb_.Detach(config_.hub, devicePort_);
        device_.Unplug();
        devicePort_ = 0;
    }
    side_ = side;
    if (side == FixtureSide::None) return;
    const std::uint32_t port = PortOf(side);
    // Needed only with keepsPower, where the device may still sit on the other side's port.
    if (devicePort_ != 0 && devicePort_ != port) usb_.Detach(config_.hub, devicePort_);
    device_.Replug();
    // The count is still 0 at the first power-on, so the new serial shows from the second one on.
    if (powerOns_ > 0 && config_.serialAfterFirstPowerOn) {
        UsbIdentity identity = device_.Usb();
        identity.serial = *config_.serialAfterFirstPowerOn;
        device_.SetUsb(identity);
    }
    if (config_.enumerationDelayMs > 0) device_.GoAway(config_.enumerationDelayMs);
    usb_.AttachBridge(config_.hub, port, device_);
    devicePort_ = port;
    ++powerOns_;
}

}  // namespace kmp::sim
