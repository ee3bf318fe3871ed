#pragma once
// A bench with its USB topology, its services installed for the test's lifetime, and bridges
// placed on hub ports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/services.h"
#include "sim/bench.h"

namespace kmp::test {

class UsbBenchFixture : public ::testing::Test {
protected:
    UsbBenchFixture();
    ~UsbBenchFixture() override;

    sim::Bench& bench() { return *bench_; }
    sim::SimDeviceTree& tree() { return bench_->DeviceTree(); }
    sim::UsbTopology& usb() { return bench_->Usb(); }

    // A bridge (a "d768" unless named) with a 64 MiB disk on a hub port; the serial names it.
    sim::SimBridge& AddBridgeOn(sim::HubId hub, std::uint32_t port, const std::string& serial,
                                sim::UsbLinkSpeed speed = sim::UsbLinkSpeed::Super,
                                const std::string& model = "d768");
    // Bench time in milliseconds.
    std::uint64_t NowMs() { return bench_->Clock().NowMs(); }

private:
    std::unique_ptr<sim::Bench> bench_;
    std::unique_ptr<platform::ScopedServices> services_;
};

}  // namespace kmp::test
