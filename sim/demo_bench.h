#pragma once
// The demo's built-in bench: four "d768" bridges, each with a 64 MiB ATA disk.
#include <memory>

#include "sim/bench.h"

namespace kmp::sim {

std::unique_ptr<Bench> MakeDemoBench();

}  // namespace kmp::sim
