// The operator console on the built-in bench: the main window over a simulated bench of
// bridges, with the bench's own menu to plug and unplug them while the window runs.
//
//   kmp_console [--ports N] [--pass-and-close]
//
// --pass-and-close: once the window is up, Refresh, one START and Close, as an operator's
// first pass would; exits 0 only when that pass showed PASS (for the program's own checks).
// A start-up error then ends the program with its text on standard error and no box.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <charconv>
#include <cstdio>
#include <exception>
#include <string_view>

#include "app/console/console_session.h"
#include "app/runner/runner_bench.h"

namespace {

struct Options {
    std::uint32_t ports = kmp::runner::kDefaultPortCount;
    bool passAndClose = false;
};

Options OptionsFrom(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--pass-and-close") options.passAndClose = true;
        if (arg != "--ports" || i + 1 >= argc) continue;
        const std::string_view value = argv[i + 1];
        std::uint32_t ports = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ports);
        if (error == std::errc{} && end == value.data() + value.size() && ports >= 1 && ports <= 16) options.ports = ports;
    }
    return options;
}

int Run(const Options& options) {
    const auto bench = kmp::runner::MakeRunnerBench(options.ports, std::nullopt);
    kmp::console::PrepareConsoleBench(*bench);
    kmp::console::ConsoleSession session(*bench);
    session.Widgets().show();
    bool passed = false;
    if (options.passAndClose) {
        QTimer::singleShot(0, &session.Widgets(), [&session, &passed] {
            session.Handlers().RefreshBtnClick();
            session.Widgets().Sync();
            session.Handlers().ExecuteBtnClick();  // returns when the pass has ended
            session.Widgets().Sync();
            passed = session.Model().Result().PassShown();
            std::fprintf(stderr, "kmp_console: the pass ended with %s\n", passed ? "PASS" : "no PASS");
            session.Widgets().close();
        });
    }
    const int result = QApplication::exec();
    if (options.passAndClose && result == 0 && !passed) return 1;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrin Mass Production Tool");
    const Options options = OptionsFrom(argc, argv);
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kmp_console: %s\n", error.what());
        // With no operator to close it, the box would only hold the program open.
        if (!options.passAndClose) QMessageBox::critical(nullptr, "Kestrin Mass Production Tool", error.what());
        return 1;
    }
}
