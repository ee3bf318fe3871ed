#pragma once
// A bench with one bridge installed as the platform for the length of a test.
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"
#include "sim/bench.h"

namespace kmp::test {

struct BridgeRig {
    explicit BridgeRig(sim::BridgeConfig config = {})
        : bench(std::make_unique<sim::Bench>()),
          bridge(bench->AddBridge(std::move(config))),
          path(bridge.InterfacePath()),
          scope(bench->Services()) {}

    std::vector<sim::LoggedCommand> Log() const { return bench->Log().Entries(); }
    std::size_t Count(const std::vector<std::uint8_t>& prefix) const { return bench->Log().Matching(prefix).size(); }

    std::unique_ptr<sim::Bench> bench;
    sim::SimBridge& bridge;
    std::string path;
    platform::ScopedServices scope;
};

}  // namespace kmp::test
