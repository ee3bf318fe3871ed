/*
 * Simulates a parallel NOR flash behind a bridge, with the flash array and the configuration image
 * as two separate stores. Execute handles one command block at a time under the mutex and serves
 * either the image or the flash steps. A program or chip erase takes effect only if an enable step
 * came first and the part is ready; it uses up the enable and moves the busy deadline forward. The
 * clock is only read here, so the part gets ready when something else advances it.
 */
#include "sim/flash_parallel_nor.h"

#include <algorithm>
#include <array>

#include "sim/cdb_fields.h"

namespace kmp::sim {
namespace {

constexpr std::array kParallelChips{
    ParallelFlashChip{.name = "SST39VF040", .parallelType = 0, .unlock1 = 0x5555, .unlock2 = 0x2AAA, .size = 512 * 1024},
    ParallelFlashChip{.name = "AM29LV040B", .parallelType = 1, .unlock1 = 0x0555, .unlock2 = 0x02AA, .size = 512 * 1024},
    ParallelFlashChip{.name = "SST39VF080", .parallelType = 2, .unlock1 = 0x5555, .unlock2 = 0x2AAA, .size = 1024 * 1024},
};

// Joins two bytes, low one first: AA 2A gives 2AAAh. There is no bounds check, so at + 1 must lie
// inside the span.
std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

std::span<const ParallelFlashChip> ParallelFlashChips() { return kParallelChips; }

const ParallelFlashChip* FindParallelFlashChip(std::string_view name) {
    const auto it = std::find_if(kParallelChips.begin(), kParallelChips.end(),
                                 [name](const ParallelFlashChip& c) { return c.name == name; });
    return it == kParallelChips.end() ? nullptr : &*it;
}

// The chip and the clock are held by reference and must outlive this object. The array starts out
// erased.
ParallelNorFlash::ParallelNorFlash(const ParallelFlashChip& chip, VirtualClock& clock, const EepromImage& initial)
    : chip_(chip), clock_(clock), memory_(chip.size, 0xFF), eeprom_(initial) {}

// Takes no lock, because Execute calls it while holding the mutex, which is not recursive.
bool ParallelNorFlash::Busy() const { return stuckBusy_ || clock_.NowUs() < busyUntilUs_; }
// Busy periods add up instead of overlapping: at time 1000 with a deadline of 1500, 700 more gives
// 2200.
void ParallelNorFlash::SetBusyFor(std::uint64_t us) { busyUntilUs_ = std::max(clock_.NowUs(), busyUntilUs_) + us; }

EepromImage ParallelNorFlash::Eeprom() const {
    std::lock_guard lock(mutex_);
    return eeprom_;
}
std::vector<std::uint8_t> ParallelNorFlash::Contents(std::uint32_t address, std::uint32_t length) {
    std::lock_guard lock(mutex_);
    // Positions past the end of the array keep this FFh, so the result still has the requested
    // length.
    std::vector<std::uint8_t> out(length, 0xFF);
    for (std::uint32_t i = 0; i < length && address + i < memory_.size(); ++i) out[i] = memory_[address + i];
    return out;
}
void ParallelNorFlash::Fill(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < bytes.size() && address + i < memory_.size(); ++i) memory_[address + i] = bytes[i];
}
void ParallelNorFlash::SetStuckBusy(bool on) {
    std::lock_guard lock(mutex_);
    stuckBusy_ = on;
}
std::uint32_t ParallelNorFlash::StepCount() {
    std::lock_guard lock(mutex_);
    return steps_;
}
std::uint32_t ParallelNorFlash::IgnoredSequences() {
    std::lock_guard lock(mutex_);
    return ignored_;
}

SimAnswer ParallelNorFlash::Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                    std::span<std::uint8_t> data) {
    if (cdb.size() < 12) return SimAnswer::Reject();
    std::lock_guard lock(mutex_);
    const bool in = direction == platform::DataDirection::In;
    // The image commands need no enable step and do not look at the busy state.
    if (cdb[0] == 0xDF && (cdb[11] == 0xFA || cdb[11] == 0xFB)) {
        const std::uint32_t length = Be16(cdb, 3);
        if (Be24(cdb, 8) != 0 || length > eeprom_.size()) return SimAnswer::Reject();
        const std::size_t n = std::min<std::size_t>(length, data.size());
        if (cdb[11] == 0xFA && in) std::copy_n(eeprom_.begin(), n, data.begin());
        else if (cdb[11] == 0xFB && !in) std::copy_n(data.begin(), n, eeprom_.begin());
        else return SimAnswer::Reject();
        return SimAnswer::Good(static_cast<std::uint32_t>(n));
    }
    if (cdb[0] != 0xFF || cdb[1] != 0x04) return SimAnswer::Reject();
    switch (cdb[2]) {
        case 0x00: {
            if (!in) return SimAnswer::Reject();
            const std::uint8_t busy = Busy() ? 1 : 0;
            return AnswerIn(std::span(&busy, 1), 1, data);
        }
        case 0x01: ++steps_; return SimAnswer::Good(0);
        case 0x02: {
            if (in) return SimAnswer::Reject();
            // From byte 3 on, a 5555h/2AAAh part expects 55 55 AA 2A 55 55 AA 55 A0: three
            // addresses, low byte first, then their data bytes.
            const bool sequenceOk = enabled_ && !Busy() && Le16(cdb, 3) == chip_.unlock1 &&
                                    Le16(cdb, 5) == chip_.unlock2 && Le16(cdb, 7) == chip_.unlock1 &&
                                    cdb[9] == 0xAA && cdb[10] == 0x55 && cdb[11] == 0xA0;
            // Cleared whether or not the sequence was right, so after a wrong one the host must
            // send the enable step again.
            enabled_ = false;
            if (!sequenceOk) {
                ++ignored_;
                // An ignored program still answers Good with the full length; only the counter and
                // the unchanged array show it.
                return SimAnswer::Good(static_cast<std::uint32_t>(data.size()));
            }
            const std::size_t n = std::min(data.size(), memory_.size());
            // AND can only clear bits: F0h written over 3Ch leaves 30h.
            for (std::size_t i = 0; i < n; ++i) memory_[i] &= data[i];
            SetBusyFor(std::uint64_t{chip_.byteProgramUs} * n);
            return SimAnswer::Good(static_cast<std::uint32_t>(data.size()));
        }
        case 0x03: {
            if (!in) return SimAnswer::Reject();
            // Bytes 3 to 6 hold the address, lowest byte first: 34 12 05 00 gives 51234h.
            const std::uint32_t address = Le16(cdb, 3) | std::uint32_t{Le16(cdb, 5)} << 16;
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = address + i < memory_.size() ? memory_[address + i] : 0xFF;
            return SimAnswer::Good(static_cast<std::uint32_t>(data.size()));
        }
        case 0x04: {
            // Six 16-bit addresses fill bytes 0 to 11 and their six values bytes 12 to 17, hence
            // the minimum of 18.
            if (in || data.size() < 18) return SimAnswer::Reject();
            const std::array<std::uint16_t, 6> addresses{chip_.unlock1, chip_.unlock2, chip_.unlock1,
                                                         chip_.unlock1, chip_.unlock2, chip_.unlock1};
            const std::array<std::uint8_t, 6> values{0xAA, 0x55, 0x80, 0xAA, 0x55, 0x10};
            bool sequenceOk = enabled_ && !Busy();
            for (std::size_t i = 0; i < 6; ++i)
                sequenceOk = sequenceOk && Le16(data, 2 * i) == addresses[i] && data[12 + i] == values[i];
            enabled_ = false;
            if (!sequenceOk) {
                ++ignored_;
                return SimAnswer::Good(18);
            }
            std::fill(memory_.begin(), memory_.end(), std::uint8_t{0xFF});
            SetBusyFor(std::uint64_t{chip_.chipEraseMs} * 1000);
            return SimAnswer::Good(18);
        }
        case 0x05: enabled_ = true; return SimAnswer::Good(0);
        default: return SimAnswer::Reject();
    }
}

FlashSideFactory ParallelFlashFactory(const ParallelFlashChip& chip, VirtualClock& clock) {
    // Captures by reference, so the chip and the clock must outlive the factory and each flash it
    // makes.
    return [&chip, &clock](const EepromImage& initial) -> std::unique_ptr<FlashSide> {
        return std::make_unique<ParallelNorFlash>(chip, clock, initial);
    };
}

// Casting the pointer gives null when the bridge has another kind of flash side.
ParallelNorFlash* ParallelFlashOf(SimBridge& bridge) { return dynamic_cast<ParallelNorFlash*>(&bridge.Flash()); }

}  // namespace kmp::sim
