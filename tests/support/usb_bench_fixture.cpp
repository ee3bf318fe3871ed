#include "support/usb_bench_fixture.h"

namespace kmp::test {

UsbBenchFixture::UsbBenchFixture()
    : bench_(std::make_unique<sim::Bench>()),
      tree_(std::make_unique<sim::SimDeviceTree>(*bench_)),
      usb_(std::make_unique<sim::UsbTopology>(bench_->Clock(), *tree_)) {
    platform::Services services = bench_->Services();
    services.deviceTree = tree_.get();
    services.usbHubs = usb_.get();
    services_ = std::make_unique<platform::ScopedServices>(services);
}

UsbBenchFixture::~UsbBenchFixture() {
    services_.reset();
    usb_.reset();
    tree_.reset();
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
    disk.sectors = 131072;
    config.master = disk;
    sim::SimBridge& bridge = bench_->AddBridge(std::move(config));
    usb_->AttachBridge(hub, port, bridge);
    return bridge;
}

}  // namespace kmp::test
