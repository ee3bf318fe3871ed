#pragma once
// The parallel NOR flash of the chip-745 family, driven by JEDEC command sequences through
// FF 04 00h-05h: every sequence starts with the enable step; a program carries its unlock
// triple and the data from address 0; the chip erase carries its six address/data writes.
// A sequence with wrong unlock addresses or data is ignored, as the part would. The
// configuration image has an area of its own (DF FAh/FBh at address 0).
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "sim/sim_bridge.h"

namespace kmp::sim {

struct ParallelFlashChip {
    std::string_view name;
    std::uint8_t parallelType = 0;  // 0 and 2: 5555h/2AAAh, 1: 0555h/02AAh
    std::uint16_t unlock1 = 0x5555;
    std::uint16_t unlock2 = 0x2AAA;
    std::uint32_t size = 0;
    std::uint32_t byteProgramUs = 20;
    std::uint32_t chipEraseMs = 100;
};

std::span<const ParallelFlashChip> ParallelFlashChips();
const ParallelFlashChip* FindParallelFlashChip(std::string_view name);

class ParallelNorFlash final : public FlashSide {
public:
    ParallelNorFlash(const ParallelFlashChip& chip, VirtualClock& clock, const EepromImage& initial);

    SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                      std::span<std::uint8_t> data) override;
    EepromImage Eeprom() const override;

    std::vector<std::uint8_t> Contents(std::uint32_t address, std::uint32_t length);
    void Fill(std::uint32_t address, std::span<const std::uint8_t> bytes);  // raw, ignores every rule
    void SetStuckBusy(bool on);
    std::uint32_t StepCount();          // FF 04 01
    std::uint32_t IgnoredSequences();   // programs and erases with a wrong sequence

private:
    bool Busy() const;
    void SetBusyFor(std::uint64_t us);

    const ParallelFlashChip& chip_;
    VirtualClock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> memory_;
    EepromImage eeprom_;
    bool enabled_ = false;
    bool stuckBusy_ = false;
    std::uint64_t busyUntilUs_ = 0;
    std::uint32_t steps_ = 0;
    std::uint32_t ignored_ = 0;
};

FlashSideFactory ParallelFlashFactory(const ParallelFlashChip& chip, VirtualClock& clock);
ParallelNorFlash* ParallelFlashOf(SimBridge& bridge);

}  // namespace kmp::sim
