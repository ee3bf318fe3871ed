// Sixteen ports partition at once: the MBR ports on their own handles, the GPT ports through
// diskpart one process at a time under RelinkLock; every disk ends with its own table and
// every script named its own disk.
#include <gtest/gtest.h>

#include <thread>

#include "disk/partition.h"
#include "support/bench_fixture.h"
#include "tests/disk/disk_judges.h"
#include "support/host_skips.h"

namespace kmp {
namespace {

class PartitionConcurrencyTest : public test::BenchFixture {};

TEST_F(PartitionConcurrencyTest, SixteenPortsAtOnceEachGetTheirOwnTable) {
    KMP_SKIP_WITHOUT_LINUX_TOOL("sfdisk");
    bench().Tools().SetDiskpartPresent(true);
    bench().Disks().SetLetterDelayMs(0);
    constexpr int kPorts = 16;
    std::vector<sim::SimBridge*> bridges;
    for (int i = 0; i < kPorts; ++i) bridges.push_back(&AddDiskBridge("PORT" + std::to_string(i), 131072));

    std::vector<int> results(kPorts, -1);
    std::vector<std::thread> workers;
    for (int i = 0; i < kPorts; ++i) {
        workers.emplace_back([&, i] {
            const std::string path = bridges[static_cast<std::size_t>(i)]->InterfacePath();
            results[static_cast<std::size_t>(i)] = i % 2 == 0 ? CreateMbrPartition(path) : CreateGptPartition(path);
        });
    }
    for (auto& worker : workers) worker.join();

    for (int i = 0; i < kPorts; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[static_cast<std::size_t>(i)], 1);
        const auto image = bridges[static_cast<std::size_t>(i)]->Master()->ImageFile();
        if (i % 2 == 0) {
            EXPECT_NE(test::RunJudge("sfdisk", "--dump", image).output.find("start=          63, size=      128457, type=7"),
                      std::string::npos);
        } else {
            EXPECT_NE(test::RunJudge("sgdisk", "-v", image).output.find("No problems found"), std::string::npos);
        }
    }
    // Three scripts per GPT port, in order, each naming the port's own disk.
    const auto scripts = bench().Tools().DiskpartScripts();
    ASSERT_EQ(scripts.size(), 3u * kPorts / 2);
    for (int i = 1; i < kPorts; i += 2) {
        const std::string select = "select disk " + std::to_string(bridges[static_cast<std::size_t>(i)]->DiskNumber()) + "\r\n";
        std::vector<std::string> own;
        for (const auto& s : scripts) {
            if (s.rfind(select, 0) == 0) own.push_back(s);
        }
        ASSERT_EQ(own.size(), 3u) << select;
        EXPECT_EQ(own[0], GptCleanScript(bridges[static_cast<std::size_t>(i)]->DiskNumber()));
        EXPECT_EQ(own[1], GptCreateScript(bridges[static_cast<std::size_t>(i)]->DiskNumber()));
        EXPECT_EQ(own[2], GptAssignScript(bridges[static_cast<std::size_t>(i)]->DiskNumber()));
    }
    EXPECT_TRUE(std::filesystem::is_empty(bench().System().TempFolder()));
}

}  // namespace
}  // namespace kmp
