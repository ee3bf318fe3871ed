#pragma once
// The bridge's 64 KB memory and register space, with the few addresses that behave.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/chip_models.h"

namespace kmp::sim {

inline constexpr std::uint16_t kRegDrivePresence = 0x720F;
inline constexpr std::uint16_t kRegTest506A = 0x506A;

// Drives behind the bridge as register 720Fh reports them.
struct DrivePresence {
    bool masterPresent = false;
    bool masterAtapi = false;
    bool slavePresent = false;
    bool slaveAtapi = false;
};

struct MemoryWrite {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
};

// Called with each write after the bridge has carried it out (outside the bridge's lock, so a
// watcher may act on the bench: a fixture that switches power through its lines).
using RegisterWriteHook = std::function<void(const MemoryWrite&)>;

class RegisterSpace {
public:
    static constexpr std::size_t kSize = 0x10000;

    RegisterSpace(std::span<const RegisterDefault> defaults, DrivePresence drives);

    // False (nothing moved) when the range runs past the end of the space.
    bool Read(std::uint32_t address, std::span<std::uint8_t> out) const;
    bool Write(std::uint32_t address, std::span<const std::uint8_t> in);

    // Test setup: plain bytes, no behaviour and no write record.
    void Poke(std::uint32_t address, std::span<const std::uint8_t> bytes);
    std::uint8_t Peek(std::uint32_t address) const;

    // 506Ah reads 01h after 00h was written to it (until another value is written).
    void SetReadsOneAfterZero(bool on) { readsOneAfterZero_ = on; }
    // Back to the model's defaults (a bridge restart); the write record stays.
    void Reset();

    const std::vector<MemoryWrite>& Writes() const { return writes_; }

private:
    std::span<const RegisterDefault> defaults_;
    DrivePresence drives_;
    std::array<std::uint8_t, kSize> bytes_{};
    bool readsOneAfterZero_ = false;
    bool zeroWritten506A_ = false;
    std::vector<MemoryWrite> writes_;
};

std::uint8_t PresenceByte(const DrivePresence& drives);

}  // namespace kmp::sim
