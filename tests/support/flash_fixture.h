#pragma once
// A bench with one bridge whose flash side is a serial NOR part (or the chip-745 parallel
// flash), and helpers to read the command log of flash traffic.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/flash_bridge_engine.h"
#include "sim/flash_parallel_nor.h"
#include "support/bench_fixture.h"

namespace kmp::test {

struct DfWriteSeen {
    std::uint8_t byte1;
    std::uint32_t address;
    std::uint32_t length;
    friend bool operator==(const DfWriteSeen&, const DfWriteSeen&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const DfWriteSeen& w) {
    return os << "{byte1 " << int{w.byte1} << ", at " << w.address << ", len " << w.length << "}";
}

class FlashFixture : public BenchFixture {
protected:
    // A bridge of `model` with the named serial part; the fixture's path then leads to it.
    sim::SimBridge& AddSerialFlashBridge(std::string_view chip, std::string model = "d768") {
        const sim::SerialFlashChip* part = sim::FindSerialFlashChip(chip);
        if (!part) throw std::invalid_argument("no such flash part");
        sim::BridgeConfig config;
        config.model = std::move(model);
        config.usb.serial = "FL" + std::to_string(bench().BridgeCount());
        config.flash = sim::SerialFlashFactory(*part, bench().Clock());
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        path_ = bridge.InterfacePath();
        engine_ = sim::SerialEngineOf(bridge);
        return bridge;
    }
    sim::SimBridge& AddParallelFlashBridge(std::string_view chip, std::string model = "d745") {
        const sim::ParallelFlashChip* part = sim::FindParallelFlashChip(chip);
        if (!part) throw std::invalid_argument("no such flash part");
        sim::BridgeConfig config;
        config.model = std::move(model);
        config.usb.serial = "PF" + std::to_string(bench().BridgeCount());
        config.flash = sim::ParallelFlashFactory(*part, bench().Clock());
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        path_ = bridge.InterfacePath();
        parallel_ = sim::ParallelFlashOf(bridge);
        return bridge;
    }

    const std::string& path() const { return path_; }
    sim::BridgeFlashEngine& engine() { return *engine_; }
    sim::ParallelNorFlash& parallel() { return *parallel_; }

    std::vector<sim::LoggedCommand> Logged(const std::vector<std::uint8_t>& prefix = {}) {
        return bench().Log().Matching(prefix);
    }
    // Byte 1 (erase type), address and length of every DF FBh write, in order.
    std::vector<DfWriteSeen> DfWrites() {
        std::vector<DfWriteSeen> out;
        for (const sim::LoggedCommand& c : bench().Log().Entries()) {
            if (c.cdb.size() == 12 && c.cdb[0] == 0xDF && c.cdb[11] == 0xFB)
                out.push_back({c.cdb[1], std::uint32_t{c.cdb[8]} << 16 | std::uint32_t{c.cdb[9]} << 8 | c.cdb[10],
                               std::uint32_t{c.cdb[3]} << 8 | c.cdb[4]});
        }
        return out;
    }

private:
    std::string path_;
    sim::BridgeFlashEngine* engine_ = nullptr;
    sim::ParallelNorFlash* parallel_ = nullptr;
};

// Bytes that differ from their neighbours, so a misplaced piece shows.
inline std::vector<std::uint8_t> PatternBytes(std::size_t n, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace kmp::test
