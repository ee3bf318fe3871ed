// Sixteen ports on the bench at once, as on a real line: one disk's request never holds up
// another disk's, and disks whose volumes come up together each get a letter of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "device/disk_queries.h"
#include "disk/partition.h"
#include "platform/services.h"
#include "support/bench_fixture.h"

namespace kmp::sim {
namespace {

using namespace std::chrono_literals;

class PortsAtOnceTest : public test::BenchFixture {};

TEST_F(PortsAtOnceTest, OneDisksRequestDoesNotHoldUpAnotherDisk) {
    SimBridge& held = AddDiskBridge("HELD");
    SimBridge& other = AddDiskBridge("OTHER");
    auto heldHandle = platform::GetTransport().Open(held.InterfacePath(), platform::Access::ReadWrite);
    auto otherHandle = platform::GetTransport().Open(other.InterfacePath(), platform::Access::ReadWrite);
    ASSERT_TRUE(heldHandle && otherHandle);
    ASSERT_TRUE(heldHandle->CreateDisk({}).ok);

    struct Case {
        const char* name;
        std::function<bool(platform::DeviceHandle&)> request;
    };
    const Case cases[] = {
        {"Write", [](platform::DeviceHandle& h) { return h.WriteAt(0, std::vector<std::uint8_t>(512, 0xA5)).ok; }},
        {"CreateDisk", [](platform::DeviceHandle& h) { return h.CreateDisk({}).ok; }},
        {"GetLayout",
         [](platform::DeviceHandle& h) { return h.GetDriveLayout(platform::LayoutForm::Extended, 4).has_value(); }},
        {"SetLayout",
         [](platform::DeviceHandle& h) {
             platform::DriveLayout layout;
             layout.style = platform::PartitionStyle::Mbr;
             layout.entries.resize(4);
             return h.SetDriveLayout(platform::LayoutForm::Extended, layout).ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> inRequest;
        std::promise<void> otherDone;
        std::future<void> otherDoneFuture = otherDone.get_future();
        std::atomic<bool> otherWentOn{false};
        bench().Disks().SetTransferHook([&](const SimBridge& bridge) {
            if (&bridge != &held) return;
            inRequest.set_value();
            // Bounded, so that a lock held across the request fails the test instead of hanging it.
            otherWentOn = otherDoneFuture.wait_for(5s) == std::future_status::ready;
        });
        std::thread requester([&] { EXPECT_TRUE(c.request(*heldHandle)); });
        inRequest.get_future().wait();
        std::vector<std::uint8_t> read(512);
        EXPECT_TRUE(otherHandle->ReadAt(0, read).ok);
        otherDone.set_value();
        requester.join();
        bench().Disks().SetTransferHook({});
        EXPECT_TRUE(otherWentOn) << "a read on one disk waited for a request on another";
    }
}

// Sixteen ports partition their disks at the same moment and poll for their letters; the
// letter each port found, 0 for none.
std::vector<std::pair<SimBridge*, char>> LettersOfPortsAtOnce(Bench& bench) {
    constexpr int kPorts = 16;
    constexpr int kLetterTries = 200;
    bench.Clock().UseHostTime();  // threads that really run at once
    bench.Disks().SetLetterDelayMs(0);
    std::vector<std::pair<SimBridge*, char>> found;
    for (int i = 0; i < kPorts; ++i) {
        BridgeConfig config;
        config.usb.serial = "LETTER" + std::to_string(i);
        AtaDriveConfig disk;
        disk.serial = "SD" + config.usb.serial;
        disk.sectors = 131072;
        config.master = disk;
        found.emplace_back(&bench.AddBridge(std::move(config)), 0);
    }
    const platform::ScopedServices services(bench.Services());
    std::atomic<int> ready{0};
    std::vector<std::thread> ports;
    for (auto& port : found) {
        ports.emplace_back([&ready, &port] {
            const std::string path = port.first->InterfacePath();
            ++ready;
            while (ready.load() < kPorts) std::this_thread::yield();
            if (CreateMbrPartition(path) != 1) return;
            for (int t = 0; t < kLetterTries && port.second == 0; ++t) {
                if (GetDiskLetter(path, port.second) != 1) {
                    port.second = 0;
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
    }
    for (std::thread& t : ports) t.join();
    return found;
}

TEST(PortsAtOnce, VolumesComingUpTogetherGetLettersOfTheirOwn) {
    // The race needs luck to show; ten rounds make a miss unlikely.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Bench bench;
        const auto found = LettersOfPortsAtOnce(bench);
        std::set<char> distinct;
        for (const auto& [bridge, letter] : found) {
            SCOPED_TRACE(bridge->InterfacePath());
            ASSERT_NE(letter, 0);
            distinct.insert(letter);
            const auto volume = bench.Volumes().Volume(letter);
            ASSERT_TRUE(volume);
            EXPECT_EQ(volume->bridge, bridge);
        }
        ASSERT_EQ(distinct.size(), found.size());
    }
}

}  // namespace
}  // namespace kmp::sim
