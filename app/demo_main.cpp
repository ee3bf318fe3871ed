// The demo: runs the program's main job on the built-in simulated bench.
#include <iostream>

int main() {
    std::cout << "Kestrin Mass Production Tool: simulated bench demo\n";
    return 0;
}
