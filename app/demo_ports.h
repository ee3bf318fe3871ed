#pragma once
// Demo step: the port table of the installed bench after a port scan, and per slot what the
// re-identification adds.
#include <ostream>

namespace kmp::app {

void RunPortDemo(std::ostream& out);

}  // namespace kmp::app
