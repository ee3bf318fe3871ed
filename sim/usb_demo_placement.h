#pragma once
// Where the built-in bench's bridges sit on its USB topology.
namespace kmp::sim {

class Bench;

// One host controller with a four-port root hub: the first bridge on port 1, an external
// four-port hub on port 2 with the second and third bridges on its ports 1 and 2 (the second
// on a USB 2 link, the third on USB 3.1 Gen 2), the fourth bridge on port 4; port 3 stays
// empty. Bridges beyond four stay off the topology.
void PlaceDemoBridges(Bench& bench);

}  // namespace kmp::sim
