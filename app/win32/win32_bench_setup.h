#pragma once
// The built-in bench as the Windows program runs on it: the runner's bench of N bridges, its
// demo files on C:, the demo settings file beside the program (unless one is there already),
// and the program file's own version as the bench's answer.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/bench.h"

namespace kmp::app::win32 {

// `settings`: the settings file's text instead of the demo's (written whatever is there).
[[nodiscard]] std::unique_ptr<sim::Bench> PrepareBench(std::uint32_t ports,
                                                     const std::optional<std::string>& settings = std::nullopt);

}  // namespace kmp::app::win32
