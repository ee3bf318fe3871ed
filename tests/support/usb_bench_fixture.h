#pragma once
// A bench with a USB topology: its device tree and hubs installed beside the bench's own
// services for the test's lifetime, a port table of the test's own and bridges placed on
// hub ports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/services.h"
#include "production/port_data.h"
#include "sim/bench.h"
#include "sim/sim_device_tree.h"
#include "sim/usb_topology.h"

namespace kmp::test {

class UsbBenchFixture : public ::testing::Test {
protected:
    UsbBenchFixture();
    ~UsbBenchFixture() override;

    sim::Bench& bench() { return *bench_; }
    sim::SimDeviceTree& tree() { return *tree_; }
    sim::UsbTopology& usb() { return *usb_; }

    // A "d768" bridge with a small disk on a hub port; the serial names it.
    sim::SimBridge& AddBridgeOn(sim::HubId hub, std::uint32_t port, const std::string& serial,
                                sim::UsbLinkSpeed speed = sim::UsbLinkSpeed::Super,
                                const std::string& model = "d768");
    // Bench time in milliseconds.
    std::uint64_t NowMs() { return bench_->Clock().NowMs(); }

private:
    std::unique_ptr<sim::Bench> bench_;
    std::unique_ptr<sim::SimDeviceTree> tree_;
    std::unique_ptr<sim::UsbTopology> usb_;
    std::unique_ptr<platform::ScopedServices> services_;
};

}  // namespace kmp::test
