#pragma once
// A serial NOR flash as its SPI opcodes drive it: programming only clears bits, erase sets
// FFh, a status register with busy (bit 0), write enable (bit 1) and block protection
// (bits 2-4; any of them set protects the whole array), the SST auto-address-increment
// word program, and bench-time busy periods. Faults: a busy bit that sticks, protection that
// will not clear, a byte that will not program, a byte that changes after it was written, IDs
// that change between reads.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/flash_serial_chips.h"
#include "sim/virtual_clock.h"

namespace kmp::sim {

inline constexpr std::uint8_t kSpiBusy = 0x01;
inline constexpr std::uint8_t kSpiWriteEnabled = 0x02;
inline constexpr std::uint8_t kSpiProtectBits = 0x1C;

class SerialNorFlash {
public:
    SerialNorFlash(const SerialFlashChip& chip, VirtualClock& clock);

    const SerialFlashChip& Chip() const { return chip_; }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(memory_.size()); }

    // One chip-select period that only sends (write-type opcodes act when it ends).
    void Command(std::span<const std::uint8_t> sent);
    // One chip-select period that sends `sent` and then clocks `n` answer bytes.
    std::vector<std::uint8_t> Respond(std::span<const std::uint8_t> sent, std::size_t n);

    std::uint8_t Status();
    bool Busy();
    bool StuckBusy() const { return stuckBusy_; }
    // Direct array operations, as a bridge engine performs them; false when the flash is
    // protected or stuck busy (nothing changes then). Each leaves the flash busy for its time.
    bool EraseRange(std::uint32_t address, std::uint32_t unit, std::uint32_t ms);
    bool EraseChip();
    bool Program(std::uint32_t address, std::span<const std::uint8_t> data);
    void Read(std::uint32_t address, std::span<std::uint8_t> out) const;
    // Stores bytes over whatever was there, as a bridge's firmware saves a download (it erases
    // as it goes); the changed-byte fault applies.
    void Save(std::uint32_t address, std::span<const std::uint8_t> bytes);

    // Test access.
    std::span<const std::uint8_t> Contents() const { return memory_; }
    void Fill(std::uint32_t address, std::span<const std::uint8_t> bytes);  // raw, ignores every rule
    void SetStatusBits(std::uint8_t bits) { status_ = static_cast<std::uint8_t>(bits & ~kSpiBusy); }
    void SetStuckBusy(bool on) { stuckBusy_ = on; }
    void SetStuckProtection(bool on) { stuckProtection_ = on; }
    void SetUnprogrammable(std::optional<std::uint32_t> address) { unprogrammable_ = address; }
    // Every write that reaches `address` (program, page program, AAI, save) leaves it with
    // the written value's bits inverted: a cell that takes the write but keeps it wrong.
    void SetChangedAfterWrite(std::optional<std::uint32_t> address) { changedAfterWrite_ = address; }
    // Every ID read answers the next of these instead of the part's IDs (cycling).
    void SetIdSequence(std::vector<std::vector<std::uint8_t>> answers) { idSequence_ = std::move(answers); }
    bool InAai() const { return aai_; }

private:
    void SetBusyFor(std::uint64_t us);
    bool Writable();
    std::vector<std::uint8_t> IdAnswer(std::uint8_t opcode, std::size_t addressBytesSent, std::size_t n);
    void Aai(std::span<const std::uint8_t> sent);
    // The one place a write lands in the array.
    void Store(std::size_t at, std::uint8_t value, bool program);

    const SerialFlashChip& chip_;
    VirtualClock& clock_;
    std::vector<std::uint8_t> memory_;
    std::uint8_t status_ = 0;  // bits 1-7; busy comes from busyUntilUs_
    std::uint64_t busyUntilUs_ = 0;
    bool writeStatusEnabled_ = false;  // SST EWSR
    bool aai_ = false;
    std::uint32_t aaiAddress_ = 0;
    bool stuckBusy_ = false;
    bool stuckProtection_ = false;
    std::optional<std::uint32_t> unprogrammable_;
    std::optional<std::uint32_t> changedAfterWrite_;
    std::vector<std::vector<std::uint8_t>> idSequence_;
    std::size_t idIndex_ = 0;
};

}  // namespace kmp::sim
