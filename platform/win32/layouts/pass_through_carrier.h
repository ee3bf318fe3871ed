#pragma once
// One pass-through request from the caller's record to the system and back: the data phase goes
// through an aligned bounce copy where the caller's buffer does not suit the adapter, data in
// comes back to the caller also on failure (the bounce copy starts zeroed), and the answer's
// status and count are read from the block the system wrote.
#include <cstdint>
#include <functional>
#include <span>

#include "platform/transport.h"
#include "platform/win32/layouts/pass_through_block.h"

namespace kmp::platform::win32 {

struct IssueResult {
    bool ok = false;
    std::uint32_t lastError = 0;
};

// Sends the block (which the system rewrites in place) with its data phase in `wire`.
using IssuePassThrough = std::function<IssueResult(PassThroughBlock& block, std::span<std::uint8_t> wire)>;

// The system's error for a request that cannot be carried, and for memory that cannot be had.
inline constexpr std::uint32_t kErrorCannotCarry = 87;
inline constexpr std::uint32_t kErrorNoMemory = 8;

// `adapterMask` is asked only for a buffer that is not on the program's own 8 KB boundary.
[[nodiscard]] CommandResult CarryPassThrough(const CommandRequest& request,
                                             const std::function<std::uint32_t()>& adapterMask,
                                             const IssuePassThrough& issue);

}  // namespace kmp::platform::win32
