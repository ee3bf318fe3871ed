#pragma once
// Whether a transfer can use the caller's buffer or must go through an aligned bounce buffer.
// Real adapters refuse buffers that are not aligned to their alignment mask, and unbuffered
// handles refuse transfers that do not cover whole sectors; the system's emulators do not check.
#include <cstdint>

namespace kmp::platform::win32 {

// Buffers are aligned to at least 8 bytes whatever the adapter reports.
inline constexpr std::uint32_t kMinimumAlignmentMask = 7;
inline constexpr std::uint32_t kDefaultSectorSize = 512;

[[nodiscard]] constexpr std::uint32_t EffectiveAlignmentMask(std::uint32_t adapterMask) {
    return adapterMask | kMinimumAlignmentMask;
}

struct TransferPlan {
    bool bounce = false;            // copy through an aligned buffer of `length` bytes
    std::uint64_t offset = 0;       // where the transfer starts on the device
    std::uint64_t length = 0;       // how many bytes go to or from the device
    std::uint64_t skip = 0;         // the caller's bytes start this far into the bounce buffer
    bool readBeforeWrite = false;   // a write that covers part of a sector keeps the rest
};

// A transfer of `length` bytes at device `offset` from or to the caller's buffer at `address`.
// A sector size of 0 counts as 512. Offset and length are widened to whole sectors when the
// device needs them; a pass-through passes offset 0 and keeps its own transfer length.
[[nodiscard]] TransferPlan PlanTransfer(std::uintptr_t address, std::uint64_t offset, std::uint64_t length,
                                        std::uint32_t adapterMask, std::uint32_t sectorSize, bool isWrite);

}  // namespace kmp::platform::win32
