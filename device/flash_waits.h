#pragma once
// Polling waits on the flash behind a bridge. Each polls every 10 ms and also gives up, as a
// time-out, when the clock has passed twice its poll budget: a bridge whose every command
// takes its full time-out must not hold a worker for days.
#include <cstdint>
#include <string>

namespace kmp {

inline constexpr std::uint32_t kFlashPollMs = 10;

// 1 when SPI status bit 0 (busy) cleared within 500 re-reads, else 0. A bridge that does not
// answer at all reads as ready (the status byte starts at 0).
int WaitSpiReady(const std::string& path);
// 1 when the parallel flash reported ready within 50,000 polls, else 0.
int WaitParFlashReady(const std::string& path);
// 1 when status bit 1 (write enabled) was set within 300 re-reads.
int WaitSpiWriteEnabled(const std::string& path);
// 1 when status bits 1 and 2 were both clear within 300 re-reads.
int WaitSpiProtectionClear(const std::string& path);

}  // namespace kmp
