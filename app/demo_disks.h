#pragma once
// Demo step: the disk list of the installed bench as the disk discovery builds it.
#include <ostream>

namespace kmp::app {

void RunDiskDemo(std::ostream& out);

}  // namespace kmp::app
