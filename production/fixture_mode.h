#pragma once
// The Type-C power fixture in the refresh: recognising it, preparing its power lines and
// putting the device under test back on CC1. The state it keeps is the one the workers read
// (FixtureRunState); every change of the power byte and every write of the fixture's power
// registers happens under that state's power lock, for a whole sequence at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "production/mp_setting.h"
#include "production/production_run_state.h"
#include "production/refresh.h"

namespace kmp {

inline constexpr std::string_view kFixtureControlFailText = "EEP : Control power Fail !!";

inline constexpr std::uint8_t kEppPowerCc1 = 0x08;  // bit 3 of 7059h, bit 11 of the 7058h word
inline constexpr std::uint8_t kEppPowerCc2 = 0x10;  // bit 4 of 7059h, bit 12 of the 7058h word
inline constexpr std::uint16_t kEppPowerWordMask = 0xE7FF;  // clears bits 11 and 12 of a word
inline constexpr std::uint32_t kEppSwitchSettleMs = 200;

class FixtureMode final : public RefreshFixtureHooks {
public:
    // `settings`: the window's settings record (the delays); `state`: what the workers read.
    FixtureMode(const MPSetting& settings, FixtureRunState& state) : settings_(settings), state_(state) {}

    void NoDisk() override;
    void FixtureFound(std::size_t slotIndex, const PortData& port) override;
    void AfterPortLoop(bool fixtureSeen) override;

    // Both sides unpowered (the window's close, once no worker runs); nothing without a fixture.
    void PowerOff();

private:
    // Registers 7054h and 7058h; true when every command succeeded.
    bool Initialise(const std::string& path);
    // Both sides off, then CC1 on.
    void RepowerCc1();

    const MPSetting& settings_;
    FixtureRunState& state_;
};

}  // namespace kmp
