#pragma once
// The 32-bit SCSI pass-through (direct) request block, built and read by offset so that the
// same code runs on every host. The Windows transport hands these bytes to the system as they are.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/transport.h"

namespace kmp::platform::win32 {

inline constexpr std::size_t kPassThroughBlockSize = 44;
// The zeroed area the block lives in; the sense area behind the block is never asked for.
inline constexpr std::size_t kPassThroughAreaSize = 1068;
inline constexpr std::uint32_t kPassThroughSenseOffset = 48;
inline constexpr std::uint8_t kPassThroughTargetId = 1;
inline constexpr std::size_t kPassThroughMaxCdb = 16;

namespace pass_through_field {
inline constexpr std::size_t kLength = 0;
inline constexpr std::size_t kScsiStatus = 2;
inline constexpr std::size_t kPathId = 3;
inline constexpr std::size_t kTargetId = 4;
inline constexpr std::size_t kLun = 5;
inline constexpr std::size_t kCdbLength = 6;
inline constexpr std::size_t kSenseInfoLength = 7;
inline constexpr std::size_t kDataIn = 8;
inline constexpr std::size_t kDataTransferLength = 12;
inline constexpr std::size_t kTimeOutValue = 16;
inline constexpr std::size_t kDataBuffer = 20;
inline constexpr std::size_t kSenseInfoOffset = 24;
inline constexpr std::size_t kCdb = 28;
}  // namespace pass_through_field

// The system's direction values.
inline constexpr std::uint8_t kDataOutValue = 0;
inline constexpr std::uint8_t kDataInValue = 1;
inline constexpr std::uint8_t kDataUnspecifiedValue = 2;

using PassThroughBlock = std::array<std::uint8_t, kPassThroughBlockSize>;

// A time-out of 0 would mean "the driver's default" to some stacks and "at once" to others;
// every request waits at least one second.
[[nodiscard]] constexpr std::uint32_t PassThroughTimeout(std::uint32_t seconds) { return seconds == 0 ? 1 : seconds; }

// The block for one request whose data lies at `bufferAddress` (0 when it has no data). The
// direction is None whenever there is no data. nullopt for a CDB of 0 or more than 16 bytes or
// data longer than the 32-bit length field.
[[nodiscard]] std::optional<PassThroughBlock> EncodePassThrough(const CommandRequest& request,
                                                                std::uint32_t bufferAddress);

// What the system wrote back into the block.
struct PassThroughAnswer {
    std::uint8_t scsiStatus = 0;
    std::uint32_t transferred = 0;
};
[[nodiscard]] PassThroughAnswer DecodePassThrough(std::span<const std::uint8_t> block);

}  // namespace kmp::platform::win32
