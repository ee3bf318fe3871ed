/*
 * Keeps one fixture's path, found flag and power byte in the shared FixtureRunState. The first
 * sighting stores the path and runs Initialise; later sightings go to RepowerCc1 until the found
 * flag is cleared, after which the next sighting initialises again. The power byte mirrors
 * register 7059h, so later switches change the stored byte and write it without reading the
 * register first.
 */
#include "production/fixture_mode.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "device/vendor_commands.h"
#include "platform/clock.h"
#include "platform/operator_dialogs.h"
#include "platform/services.h"

namespace kmp {
namespace {

// Without the clamp, a setting of -1 would convert to 4294967295 ms, a sleep of about 49 days.
std::uint32_t DelayMs(std::int32_t ms) { return ms < 0 ? 0U : static_cast<std::uint32_t>(ms); }

std::uint16_t Word(const std::array<std::uint8_t, 2>& bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));  // low byte first
}

std::array<std::uint8_t, 2> Bytes(std::uint16_t word) {
    return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

}  // namespace

void FixtureMode::NoDisk() { state_.EppDeviceFound = false; }

void FixtureMode::AfterPortLoop(bool fixtureSeen) {
    if (settings_.EnEPPTypeC != 0 && !fixtureSeen) state_.EppDeviceFound = false;
}

// A failed Initialise leaves the found flag false, so the next refresh that sees the fixture tries
// again and PowerOff does nothing meanwhile.
void FixtureMode::FixtureFound(std::size_t /*slotIndex*/, const PortData& port) {
    if (!state_.EppDeviceFound) {
        state_.EppDevicePath = port.DiskPath;
        if (Initialise(state_.EppDevicePath)) {
            state_.EppDeviceFound = true;
        } else {
            platform::MessageRequest request;
            request.style = platform::MessageStyle::Plain;
            request.caption = "Kestrin Mass Production Tool";
            request.text = std::string(kFixtureControlFailText);
            platform::GetDialogs().ShowMessage(request);
        }
        return;
    }
    RepowerCc1();
}

bool FixtureMode::Initialise(const std::string& path) {
    platform::Clock& clock = platform::GetClock();
    std::lock_guard lock(state_.powerLock);
    bool ok = true;

    // A word that could not be read is not written back: its other bits would be guesses.
    std::array<std::uint8_t, 2> lines{};
    if (ReadBridgeMemory(path, lines, bridge_reg::kFixturePower7054) != 0) {
        // The write stands left of `&& ok`, so an earlier failure could not skip it; a result of
        // zero counts as failure.
        ok = WriteBridgeMemory(path, Bytes(Word(lines) & kEppPowerWordMask), bridge_reg::kFixturePower7054) != 0 && ok;
    } else {
        ok = false;
    }
    clock.SleepMs(DelayMs(settings_.EPPPowerGPIODelay));

    std::array<std::uint8_t, 2> power{};
    if (ReadChipIdRegister(path, power) != 0) {
        // CC1 on, CC2 off, other bits kept: 0x1234 masks to 0x0234 and becomes 0x0A34. The low
        // byte goes to 7058h and the high byte, 0x0A, is what 7059h holds.
        const auto word = static_cast<std::uint16_t>((Word(power) & kEppPowerWordMask) | (kEppPowerCc1 << 8));
        state_.EppPowerByte = static_cast<std::uint8_t>(word >> 8);
        ok = WriteBridgeMemory(path, Bytes(word), bridge_reg::kFixturePower7058) != 0 && ok;
    } else {
        ok = false;
    }
    clock.SleepMs(kEppSwitchSettleMs);
    return ok;
}

void FixtureMode::PowerOff() {
    std::lock_guard lock(state_.powerLock);
    if (!state_.EppDeviceFound) return;
    state_.EppPowerByte = static_cast<std::uint8_t>(state_.EppPowerByte & ~(kEppPowerCc1 | kEppPowerCc2));
    const std::array<std::uint8_t, 1> value{state_.EppPowerByte};
    static_cast<void>(WriteBridgeMemory(state_.EppDevicePath, value, bridge_reg::kFixturePower7059));
}

void FixtureMode::RepowerCc1() {
    platform::Clock& clock = platform::GetClock();
    std::lock_guard lock(state_.powerLock);
    // With CC1 already on there is nothing to switch, and the device is not power-cycled.
    if ((state_.EppPowerByte & kEppPowerCc1) != 0) return;
    const auto write = [&] {
        const std::array<std::uint8_t, 1> value{state_.EppPowerByte};
        static_cast<void>(WriteBridgeMemory(state_.EppDevicePath, value, bridge_reg::kFixturePower7059));
    };
    // The off state is written and held for EPPPowerOffDelay before CC1 comes on: 0x12 goes to
    // 0x02, then to 0x0A.
    state_.EppPowerByte = static_cast<std::uint8_t>(state_.EppPowerByte & ~(kEppPowerCc1 | kEppPowerCc2));
    write();
    clock.SleepMs(DelayMs(settings_.EPPPowerOffDelay));
    state_.EppPowerByte = static_cast<std::uint8_t>((state_.EppPowerByte & ~kEppPowerCc2) | kEppPowerCc1);
    write();
    clock.SleepMs(kEppSwitchSettleMs);
}

}  // namespace kmp
