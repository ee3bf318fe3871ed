// Many workers on many bridges at once: the bench's service times run on virtual time and the
// run comes out the same every time.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sim/bench.h"
#include "send_helper.h"

namespace kmp::sim {
namespace {

struct Trace {
    std::vector<std::pair<std::string, std::uint64_t>> commands;  // path, issue time
    std::vector<std::uint64_t> finishedAtUs;                       // per worker
};

Trace RunSixteenWorkers() {
    constexpr int kWorkers = 16;
    Bench bench;
    for (int w = 0; w < kWorkers; ++w) {
        BridgeConfig config = testing::DiskBridge("W" + std::to_string(w), 4096);
        config.service.perCommandUs = 500 + 100 * static_cast<std::uint32_t>(w % 4);
        config.service.bytesPerMs = 32 * 1024;  // 32 MB/s
        bench.AddBridge(config);
    }
    Trace trace;
    trace.finishedAtUs.resize(kWorkers);
    std::vector<std::thread> workers;
    // The spawner takes part in time so that none passes until every worker has started.
    std::optional<platform::ClockParticipant> spawner(std::in_place, bench.Clock());
    for (int w = 0; w < kWorkers; ++w) {
        std::atomic<bool> attached{false};
        workers.emplace_back([&, w] {
            platform::ClockParticipant participant(bench.Clock());
            attached = true;
            const std::string path = bench.Bridge(static_cast<std::size_t>(w)).InterfacePath();
            std::vector<std::uint8_t> data(64 * 512, static_cast<std::uint8_t>(w));
            for (std::uint8_t i = 0; i < 4; ++i) {
                const auto write = testing::Send(bench, path, {0x2A, 0, 0, 0, 0, i, 0, 0, 64, 0},
                                                 platform::DataDirection::Out, data, 50);
                EXPECT_TRUE(testing::Good(write));
                bench.Clock().SleepMs(static_cast<std::uint32_t>(w % 3));
            }
            trace.finishedAtUs[static_cast<std::size_t>(w)] = bench.Clock().NowUs();
        });
        while (!attached.load()) std::this_thread::yield();  // fixed attach order
    }
    {
        platform::BlockingScope joining(bench.Clock());
        for (auto& t : workers) t.join();
    }
    spawner.reset();
    for (const auto& e : bench.Log().Entries()) trace.commands.emplace_back(e.path, e.atUs);
    return trace;
}

TEST(BenchServiceTime, SixteenWorkersTakeTheirServiceTimeAndRepeatExactly) {
    const Trace a = RunSixteenWorkers();
    const Trace b = RunSixteenWorkers();
    ASSERT_EQ(a.commands.size(), 64u);
    EXPECT_EQ(a.finishedAtUs, b.finishedAtUs);
    for (int w = 0; w < 16; ++w) {
        // Four writes of 32 KiB at 32 MB/s (1000 us each) plus the fixed part, plus the sleeps.
        const std::uint64_t perWrite = 1000 + 500 + 100 * static_cast<std::uint64_t>(w % 4);
        EXPECT_EQ(a.finishedAtUs[static_cast<std::size_t>(w)], 4 * perWrite + 4000 * static_cast<std::uint64_t>(w % 3))
            << "worker " << w;
    }
    // Paths differ between runs only by the bench; the issue times repeat.
    ASSERT_EQ(a.commands.size(), b.commands.size());
    for (std::size_t i = 0; i < a.commands.size(); ++i) {
        EXPECT_EQ(a.commands[i].second, b.commands[i].second) << "command " << i;
    }
}

}  // namespace
}  // namespace kmp::sim
