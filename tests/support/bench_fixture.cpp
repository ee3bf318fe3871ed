/*
 * Builds a bench, installs its services for one test, and takes both down in reverse order.
 */
#include "support/bench_fixture.h"

namespace kmp::test {

// bench_ is declared before services_, so it already exists when its Services() is called.
BenchFixture::BenchFixture()
    : bench_(std::make_unique<sim::Bench>()),
      services_(std::make_unique<platform::ScopedServices>(bench_->Services())) {}

BenchFixture::~BenchFixture() {
    services_.reset();  // restore what was installed before the bench goes
    bench_.reset();
}

sim::SimBridge& BenchFixture::AddDiskBridge(const std::string& serial, std::uint64_t sectors) {
    sim::BridgeConfig config;
    config.usb.serial = serial;
    sim::AtaDriveConfig disk;
    disk.serial = "SD" + serial;
    disk.sectors = sectors;
    config.master = disk;
    return bench_->AddBridge(std::move(config));
}

}  // namespace kmp::test
