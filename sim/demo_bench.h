#pragma once
// The demo's built-in bench: four "d768" bridges, each with a 64 MiB ATA disk, and the system's
// disk tools.
#include <memory>

#include "sim/bench.h"

namespace kmp::sim {

std::unique_ptr<Bench> MakeDemoBench();

// The system's disk tools in the bench's system folder, as a Windows installation has them:
// diskpart (GPT partitioning, the rescan, the quick-format fallback) and the format batch's tool.
void PlaceSystemTools(Bench& bench);

}  // namespace kmp::sim
