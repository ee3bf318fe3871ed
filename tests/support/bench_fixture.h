#pragma once
// A test fixture with a fresh bench whose services are installed for the test's lifetime.
#include <gtest/gtest.h>

#include <memory>

#include "platform/services.h"
#include "sim/bench.h"

namespace kmp::test {

class BenchFixture : public ::testing::Test {
protected:
    BenchFixture();
    ~BenchFixture() override;

    sim::Bench& bench() { return *bench_; }
    // A "d768" bridge with a disk of `sectors` 512-byte sectors; the serial names it.
    sim::SimBridge& AddDiskBridge(const std::string& serial, std::uint64_t sectors = 131072);

private:
    std::unique_ptr<sim::Bench> bench_;
    std::unique_ptr<platform::ScopedServices> services_;
};

}  // namespace kmp::test
