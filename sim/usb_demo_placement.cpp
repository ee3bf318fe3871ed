/*
 * Builds the demo USB tree from the top down, because adding a hub needs its parent's id, then
 * attaches the bench's bridges in order and adjusts two link speeds.
 */
#include "sim/usb_demo_placement.h"

#include "sim/bench.h"

namespace kmp::sim {
namespace {

void SetSpeed(SimBridge& bridge, UsbLinkSpeed speed) {
    UsbIdentity usb = bridge.Usb();
    usb.speed = speed;
    bridge.SetUsb(usb);
}

}  // namespace

void PlaceDemoBridges(Bench& bench) {
    UsbTopology& usb = bench.Usb();
    const HubId root = usb.AddHostController("root_hub30", 4);
    const HubId hub = usb.AddHub(root, 2, 4);
    const std::pair<HubId, std::uint32_t> places[] = {{root, 1}, {hub, 1}, {hub, 2}, {root, 4}};
    // Ends at the shorter list: with two bridges, hub port 2 and root port 4 stay empty.
    for (std::size_t i = 0; i < std::size(places) && i < bench.BridgeCount(); ++i) {
        usb.AttachBridge(places[i].first, places[i].second, bench.Bridge(i));
    }
    if (bench.BridgeCount() > 1) SetSpeed(bench.Bridge(1), UsbLinkSpeed::High);
    if (bench.BridgeCount() > 2) SetSpeed(bench.Bridge(2), UsbLinkSpeed::SuperPlus);
}

}  // namespace kmp::sim
