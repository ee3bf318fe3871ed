#include "app/win32/win32_bench_setup.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/runner/runner_bench.h"
#include "app/runner/runner_files.h"
#include "app/win32/win32_program.h"
#include "production/settings_file.h"

namespace kmp::app::win32 {

std::unique_ptr<sim::Bench> PrepareBench(std::uint32_t ports, const std::optional<std::string>& settings) {
    namespace fs = std::filesystem;
    auto bench = runner::MakeRunnerBench(ports, std::nullopt);
    bench->System().SetProgramFileVersion(OwnFileVersion());
    const fs::path program = bench->System().ProgramFolder();
    fs::create_directories(program / "log");
    if (const auto driveC = bench->Volumes().VolumeFolder('C')) runner::WriteBenchFiles(*driveC);
    const fs::path settingsFile = program / kSettingsFileName;
    if (settings) {
        std::ofstream(settingsFile, std::ios::binary | std::ios::trunc) << *settings;
    } else if (!fs::exists(settingsFile)) {
        std::ofstream(settingsFile, std::ios::binary) << runner::DemoSettingsText();
    }
    return bench;
}

}  // namespace kmp::app::win32
