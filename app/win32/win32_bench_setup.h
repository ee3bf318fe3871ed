#pragma once
// The built-in bench as the Windows program runs on it: the runner's bench of N bridges, its
// demo files on C:, the demo settings file beside the program (unless one is there already),
// and the program file's own version as the bench's answer.
#include <cstdint>
#include <memory>

#include "sim/bench.h"

namespace kmp::app::win32 {

[[nodiscard]] std::unique_ptr<sim::Bench> PrepareBench(std::uint32_t ports);

}  // namespace kmp::app::win32
