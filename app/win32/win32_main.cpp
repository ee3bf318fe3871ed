// The Windows program: the main window over the installed backend, or with --bench N over the
// built-in bench of N bridges (1-16), so that it can be tried where no bridge is attached.
//
//   kmp_win32 [--bench N]
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/runner/runner_bench.h"
#include "app/win32/win32_bench_setup.h"
#include "app/win32/win32_backend.h"
#include "app/win32/win32_program.h"
#include "production/operator_messages.h"

namespace {

// "--bench N": N bridges; "--bench" with no number or a bad one: nullopt with `bad` set.
std::optional<std::uint32_t> BenchPorts(const char* commandLine, bool& bad) {
    const std::string_view line = commandLine == nullptr ? "" : commandLine;
    const auto at = line.find("--bench");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + 7);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::uint32_t ports = kmp::runner::kDefaultPortCount;
    if (!rest.empty()) {
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), ports);
        if (error != std::errc{} || (end != rest.data() + rest.size() && *end != ' ') || ports < 1 ||
            ports > kmp::runner::kMaxPortCount) {
            bad = true;
            return std::nullopt;
        }
    }
    return ports;
}

int RunOnBench(std::uint32_t ports, int showCommand) {
    const auto bench = kmp::app::win32::PrepareBench(ports);
    kmp::app::win32::Win32Program window(bench->Services());
    return window.Run(showCommand);
}

int RunOnBackend(int showCommand) {
    const kmp::app::win32::InstalledBackend backend;
    kmp::app::win32::Win32Program window(backend.AsServices());
    return window.Run(showCommand);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int showCommand) {
    // The system's own "no disk" box never comes up for an empty card-reader letter.
    kmp::platform::win32::PrepareProcess();
    SetProcessDPIAware();
    const std::string title(kmp::kProgramTitle);
    try {
        bool bad = false;
        const std::optional<std::uint32_t> ports = BenchPorts(commandLine, bad);
        if (bad) {
            MessageBoxA(nullptr, "--bench takes the number of bridges, 1 to 16.", title.c_str(), MB_OK | MB_ICONERROR);
            return 2;
        }
        return ports ? RunOnBench(*ports, showCommand) : RunOnBackend(showCommand);
    } catch (const std::exception& error) {
        MessageBoxA(nullptr, error.what(), title.c_str(), MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxA(nullptr, "", title.c_str(), MB_OK | MB_ICONERROR);
    }
    return 1;
}
