// Sixteen workers, each on its own bridge, at once: the transport takes no lock and the
// command helpers share no state, so every worker gets its own answers.
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>
#include <vector>

#include "device/identity_record.h"
#include "device/standard_commands.h"
#include "device/vendor_commands.h"
#include "platform/services.h"
#include "sim/bench.h"

namespace kmp {
namespace {

TEST(ConcurrentPortsTest, SixteenWorkersRunTheirOwnSequences) {
    constexpr std::size_t kPorts = 16;
    sim::Bench bench;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kPorts; ++i) {
        sim::BridgeConfig config;
        config.usb.serial = "PORT" + std::to_string(i);
        config.master->serial = "DISK" + std::to_string(i);
        config.chipOpPollsUntilDone = static_cast<std::uint32_t>(1 + i);  // each ends at its own time
        paths.push_back(bench.AddBridge(config).InterfacePath());
    }
    platform::ScopedServices scope(bench.Services());

    std::array<int, kPorts> chipOp{};
    std::array<std::string, kPorts> serials;
    std::array<std::uint64_t, kPorts> doneAtMs{};
    std::latch allAttached(kPorts);  // time stands still until every worker takes part
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < kPorts; ++i) {
        workers.emplace_back([&, i] {
            platform::ClockParticipant participant(platform::GetClock());
            allAttached.arrive_and_wait();
            std::array<std::uint8_t, 512> id{};
            if (IdentifyDevice(paths[i], id, false) == 1) serials[i] = CopyIdentifyString(id, 20, 20);
            chipOp[i] = RunChipOperation(paths[i]);
            doneAtMs[i] = platform::GetClock().NowMs();
            const IdentityRecord record = BuildIdentityRecordNow("S" + std::to_string(i));
            WriteIdentityRecord(paths[i], 0x3A9B, 0x5A01, record);
        });
    }
    for (auto& w : workers) w.join();

    for (std::size_t i = 0; i < kPorts; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chipOp[i], 1);
        EXPECT_EQ(serials[i], "DISK" + std::to_string(i));
        // i sleeps of 100 ms on a clock all workers share: the waits overlap instead of adding up.
        EXPECT_EQ(doneAtMs[i], 100 * i);
        const auto written = bench.Bridge(i).IdentityRecord();
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->record[kIdentitySerialOffset + 1], static_cast<std::uint8_t>(std::to_string(i)[0]));
    }
}

}  // namespace
}  // namespace kmp
