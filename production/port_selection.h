#pragma once
// Which ports take part: the one rule of the device refresh and of the run's selection, so
// that START never processes a bridge the refresh left out.
#include "production/port_data.h"

namespace kmp {

// Chip codes 30 and 35 take part; code 0 (no bridge of the family, no disk, the fixture) does
// not; code 25 only while bit 2 of its register 702Bh is set; every other code does. Sends one
// command for a chip-25 port, none otherwise.
[[nodiscard]] bool PortTakesPart(const PortData& port);

}  // namespace kmp
