#pragma once
// The runner's bench: bridges of the default model with a 128 MiB disk each, the demo's storage
// (the system disk with C:, a letter per bridge disk, a network drive), the system's disk tools
// and a host folder for every volume's root.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "sim/bench.h"

namespace kmp::runner {

inline constexpr std::uint32_t kDefaultPortCount = 4;
inline constexpr std::uint32_t kMaxPortCount = 16;
inline constexpr std::uint64_t kDiskMiB = 128;

// `ports` bridges (1-16; four sit where the built-in bench puts them, more on one root hub)
// in `workDir`, kept after the run, or in a fresh folder that goes with the bench.
std::unique_ptr<sim::Bench> MakeRunnerBench(std::uint32_t ports, const std::optional<std::filesystem::path>& workDir);

}  // namespace kmp::runner
