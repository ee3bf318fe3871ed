#pragma once
// The process-wide locks and the retry count that device resets, the system's disk tools and the
// measured read/write pass share. They live below production/ so that disk preparation can take
// them too; the engine's start-up and shut-down bracket their use.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kmp {

// One bridge reset with its settle time, one re-identification poll, one diskpart process or one
// NTFS/exFAT format at a time; never held across the waits between polls or for other ports,
// never together with `SpeedTestLock`.
std::mutex& RelinkLock();

// Only the measured read/write pass: speeds are measured one port at a time.
std::mutex& SpeedTestLock();

// Retry count for disk access: 5 x the number of devices of the run.
extern std::atomic<std::int32_t> g_nHDDAccessRetry;

}  // namespace kmp
