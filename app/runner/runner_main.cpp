// The bench runner: one refresh and one production pass on a simulated bench, as START would
// run it, with one line per port that took part and the pass's result.
//
//   kmp_runner [--settings FILE | --demo firmware] [--ports N] [--work DIR] [--verbose]
//
// The demo settings run the disk steps; "--demo firmware" adds the firmware and EEPROM update.
// The settings are used from a copy in the bench's program folder, written back after the pass
// as the window's close does; a later run in the same --work folder with the same settings goes
// on from that copy (serial numbers, yield). The run's debugger output goes to standard error:
// all of it with --verbose, its last lines when the pass fails.
//
// Exit codes: 0 PASS, 1 FAIL, 2 the settings cannot be read or turn on the Type-C fixture mode,
// bad arguments, or no port takes part.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/runner/runner_bench.h"
#include "app/runner/runner_files.h"
#include "app/runner/runner_output.h"
#include "app/runner/runner_settings.h"
#include "console/console_model.h"
#include "device/system_probes.h"
#include "platform/services.h"
#include "production/process_settings.h"
#include "production/production_log.h"
#include "production/production_run.h"
#include "production/refresh.h"
#include "production/run_console_headless.h"
#include "production/settings_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitUnusable = 2;

struct Options {
    std::optional<fs::path> settings;
    std::uint32_t ports = kmp::runner::kDefaultPortCount;
    std::optional<fs::path> work;
    bool firmwareDemo = false;
    bool verbose = false;
};

// Debugger lines shown when a pass fails without --verbose.
constexpr std::size_t kFailureDebugLines = 20;

void Usage() {
    std::cerr << "usage: kmp_runner [--settings FILE | --demo firmware] [--ports N (1-16)] [--work DIR] [--verbose]\n";
}

std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const std::string_view value = argv[++i];
        if (arg == "--settings") {
            options.settings = fs::path(value);
        } else if (arg == "--demo") {
            if (value != "firmware") return std::nullopt;
            options.firmwareDemo = true;
        } else if (arg == "--work") {
            options.work = fs::path(value);
        } else if (arg == "--ports") {
            std::uint32_t ports = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ports);
            if (error != std::errc{} || end != value.data() + value.size() || ports < 1 ||
                ports > kmp::runner::kMaxPortCount) {
                return std::nullopt;
            }
            options.ports = ports;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void PrintDebugLines(const std::vector<std::string>& lines, std::size_t from) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        std::cerr << "  " << line << "\n";
    }
}

int Run(const Options& options) {
    const auto bench = kmp::runner::MakeRunnerBench(options.ports, options.work);
    const kmp::platform::ScopedServices services(bench->Services());

    const fs::path program = kmp::platform::GetSystem().ProgramFolder();
    fs::create_directories(program / "log");
    const auto driveC = bench->Volumes().VolumeFolder('C');
    if (driveC) kmp::runner::WriteBenchFiles(*driveC);

    const fs::path settingsFile = program / kmp::kSettingsFileName;
    std::string given;
    std::error_code sameFile;
    if (options.settings && fs::equivalent(*options.settings, settingsFile, sameFile)) {
        // The copy is written after the pass; the operator's file never is.
        std::cerr << "kmp_runner: " << options.settings->string()
                  << " is the work folder's own settings copy; name the file it came from\n";
        return kExitUnusable;
    }
    if (options.settings) {
        if (!kmp::runner::ReadWholeFile(*options.settings, given)) {
            std::cerr << "kmp_runner: cannot read the settings file " << options.settings->string() << "\n";
            return kExitUnusable;
        }
    } else {
        given = options.firmwareDemo ? kmp::runner::DemoFirmwareSettingsText() : kmp::runner::DemoSettingsText();
    }
    switch (kmp::runner::PlaceSettings(settingsFile, given)) {
        case kmp::runner::SettingsPlacement::Continued:
            std::cerr << "kmp_runner: going on from the settings the last run left in " << settingsFile.string() << "\n";
            break;
        case kmp::runner::SettingsPlacement::Recopied:
            std::cerr << "kmp_runner: the settings changed since the last run in this work folder; "
                         "they replace its copy\n";
            break;
        case kmp::runner::SettingsPlacement::Copied: break;
    }

    kmp::MainForm form;
    kmp::console::ConsoleModel model(form);
    kmp::PortUpdateQueue& updates = kmp::PortListUpdates();
    form.Notice = &updates;
    kmp::ClearProcessSettingsForStartUp();
    kmp::ComputeOsFamily();
    form.Window.SettingsFilePath = settingsFile.string();
    try {
        kmp::LoadINISettings(settingsFile.string(), form.Setting, form.Window, model);
    } catch (const kmp::SettingsLoadError& error) {
        std::cerr << "kmp_runner: " << error.what() << "\n";
        return kExitUnusable;
    }
    // A fixture pass is three phases with power switching between them, which the console's
    // START runs; a single run here would test phase 0 only and call the device passed.
    if (form.Setting.EnEPPTypeC != 0) {
        std::cerr << "kmp_runner: the settings turn on the Type-C fixture mode (EnEPPTypeC=1): the fixture's "
                     "three phases run in the console (kmp_console); the runner runs single passes only\n";
        return kExitUnusable;
    }
    kmp::ProductionLog log;
    log.ChooseFile();
    kmp::RefreshDevices(form, model);

    kmp::HeadlessRunConsole console;
    console.onRefresh = [&] { kmp::RefreshDevices(form, model); };
    kmp::RunState state;
    kmp::RunEnvironment env(form, console, state);
    env.controls = kmp::runner::CaptureRunControls(model);
    env.view = &model;
    env.log = &log;
    env.updates = &updates;
    // The format tools' progress lines go to standard error, so that standard output holds the
    // result lines alone.
    const kmp::RunOutcome outcome = [&] {
        std::cout.flush();
        std::fflush(stdout);
        const int savedOut = ::dup(STDOUT_FILENO);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        const kmp::RunOutcome result = kmp::RunMassProduction(env);
        std::cout.flush();
        std::fflush(stdout);
        if (savedOut >= 0) {
            ::dup2(savedOut, STDOUT_FILENO);
            ::close(savedOut);
        }
        return result;
    }();
    if (outcome == kmp::RunOutcome::NoDevices) {
        std::cerr << "kmp_runner: no port takes part\n";
        return kExitUnusable;
    }

    for (const kmp::PortData& port : form.Ports->SnapshotAll()) {
        if (port.Selected != 1) continue;
        std::cout << kmp::runner::PortLine(port, form.Setting, form.Window.ShowRWPerf != 0,
                                           kmp::FreeSpaceCheckOn.load() != 0)
                  << "\n";
    }
    // As the window's close does: the settings in use (the copy) and the yield go to their files.
    const std::size_t messagesBefore = bench->Dialogs().Messages().size();
    kmp::SaveSettingsAtShutDown(form.Setting, form.Window, nullptr);
    const auto messages = bench->Dialogs().Messages();
    for (std::size_t i = messagesBefore; i < messages.size(); ++i) std::cerr << "kmp_runner: " << messages[i].text << "\n";

    const bool pass = state.RunFailed.load() == 0;
    const auto debugLines = bench->System().DebugLines();
    if (options.verbose) {
        std::cerr << "kmp_runner: the run's debugger output (" << debugLines.size() << " lines):\n";
        PrintDebugLines(debugLines, 0);
    } else if (!pass && !debugLines.empty()) {
        const std::size_t from = debugLines.size() > kFailureDebugLines ? debugLines.size() - kFailureDebugLines : 0;
        std::cerr << "kmp_runner: the run's last " << debugLines.size() - from
                  << " debugger lines (--verbose shows all):\n";
        PrintDebugLines(debugLines, from);
    }
    std::cout << (pass ? "PASS" : "FAIL") << "\n";
    if (options.work) std::cerr << "kmp_runner: work folder " << bench->WorkDir().string() << "\n";
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0) std::cerr << "kmp_runner: peak memory " << usage.ru_maxrss << " KiB\n";
    return pass ? kExitPass : kExitFail;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseArguments(argc, argv);
    if (!options) {
        Usage();
        return kExitUnusable;
    }
    try {
        return Run(*options);
    } catch (const std::exception& error) {
        // An exception that gets this far ends with code 2, which keeps code 1 for a pass that ran
        // and failed.
        std::cerr << "kmp_runner: " << error.what() << "\n";
        return kExitUnusable;
    }
}
