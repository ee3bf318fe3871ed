/*
 * Owns a bench with its services installed for one test, and sets up bridges in two steps: the
 * bench creates the bridge, then the USB topology attaches it to a port. The returned reference
 * must not be used after the fixture is gone.
 */
#include "support/usb_bench_fixture.h"

namespace kmp::test {

UsbBenchFixture::UsbBenchFixture()
    : bench_(std::make_unique<sim::Bench>()),
      services_(std::make_unique<platform::ScopedServices>(bench_->Services())) {}

UsbBenchFixture::~UsbBenchFixture() {
    services_.reset();  // restore what was installed before the bench goes
    bench_.reset();
}

sim::SimBridge& UsbBenchFixture::AddBridgeOn(sim::HubId hub, std::uint32_t port, const std::string& serial,
                                             sim::UsbLinkSpeed speed, const std::string& model) {
    sim::BridgeConfig config;
    config.model = model;
    config.usb.serial = serial;
    config.usb.speed = speed;
    sim::AtaDriveConfig disk;
    disk.serial = "SD" + serial;
    // 131072 sectors of 512 bytes are 64 MiB.
    disk.sectors = 131072;
    config.master = disk;
    sim::SimBridge& bridge = bench_->AddBridge(std::move(config));
    bench_->Usb().AttachBridge(hub, port, bridge);
    return bridge;
}

}  // namespace kmp::test
