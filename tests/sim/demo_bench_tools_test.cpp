// The demo's bench has the system's disk tools, as a Windows installation does: diskpart runs a
// script and the format batch's tool is in the system folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "sim/demo_bench.h"
#include "sim/sim_system.h"
#include "sim/sim_system_tools.h"

namespace kmp::sim {
namespace {

TEST(DemoBenchTools, DiskpartAndTheFormatToolAreInTheSystemFolderAndDiskpartRuns) {
    const auto bench = MakeDemoBench();
    const std::filesystem::path system = bench->System().SystemFolder();
    EXPECT_TRUE(std::filesystem::is_regular_file(system / "diskpart.exe"));
    EXPECT_TRUE(std::filesystem::is_regular_file(system / "format.com"));

    const std::filesystem::path script = bench->System().TempFolder() / "rescan.txt";
    std::filesystem::create_directories(script.parent_path());
    std::ofstream(script) << "rescan\r\n";
    const platform::ToolRun run = bench->Tools().RunDiskpart(script, std::chrono::minutes(10));
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
}

}  // namespace
}  // namespace kmp::sim
