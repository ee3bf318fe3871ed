// The operator console on the built-in bench: the main window over a simulated bench of
// bridges, with the bench's own menu to plug and unplug them while the window runs.
//
//   kmp_console [--ports N]
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "app/runner/runner_bench.h"
#include "app/runner/runner_files.h"
#include "console/main_window.h"
#include "console/qt/qt_dialogs.h"
#include "console/qt/qt_main_window.h"
#include "console/settings_controls.h"
#include "platform/services.h"
#include "production/fixture_mode.h"
#include "production/production_log.h"
#include "production/run_events.h"
#include "production/settings_file.h"

namespace {

namespace fs = std::filesystem;
using kmp::SettingsControl;

// Takes the first --ports whose value is a whole number from 1 to 16. "0", "17" and "4x" are
// passed over and the search goes on; with no usable value, or with --ports as the last argument,
// the default applies.
std::uint32_t PortsFrom(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) != "--ports") continue;
        const std::string_view value = argv[i + 1];
        std::uint32_t ports = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ports);
        if (error == std::errc{} && end == value.data() + value.size() && ports >= 1 && ports <= 16) return ports;
    }
    return kmp::runner::kDefaultPortCount;
}

// Builds everything as locals that refer to each other, so the order of declaration matters: they
// are destroyed in reverse, and what is used later must be declared earlier.
int Run(QApplication& app, std::uint32_t ports) {
    const auto bench = kmp::runner::MakeRunnerBench(ports, std::nullopt);
    // A local copy, so that the Qt dialogs can be put in before the services are installed below.
    kmp::platform::Services services = bench->Services();
    const fs::path program = services.system->ProgramFolder();
    fs::create_directories(program / "log");
    if (const auto driveC = bench->Volumes().VolumeFolder('C')) kmp::runner::WriteBenchFiles(*driveC);
    const fs::path settingsFile = program / kmp::kSettingsFileName;
    // Written only when there is no settings file; an existing one is left as it is.
    if (!fs::exists(settingsFile)) std::ofstream(settingsFile, std::ios::binary) << kmp::runner::DemoSettingsText();

    kmp::MainForm form;
    form.Notice = &kmp::PortListUpdates();
    kmp::console::ConsoleModel model(form);
    kmp::RunState state;
    kmp::FixtureMode fixtureMode(form.Setting, state.fixture);
    form.Fixture = &fixtureMode;
    kmp::ProductionLog log;
    kmp::console::qt::QtMainWindow widgets(model, form);
    kmp::console::qt::QtDialogs dialogs(&widgets);
    services.dialogs = &dialogs;
    const kmp::platform::ScopedServices installed(services);

    // The window needs the timers and the timer callback needs the window. The pointer breaks that
    // circle: it stays null until the window exists, and a tick before then is dropped.
    kmp::console::MainWindow* handlers = nullptr;
    kmp::console::qt::QtWindowTimers timers([&handlers, &widgets](std::int32_t id) {
        if (handlers == nullptr) return;
        handlers->WMTimer(id);
        widgets.Sync();
    });
    kmp::console::MainWindow window(form, model, state, timers);
    handlers = &window;
    window.SetLog(&log);
    window.fixturePowerOff = [&fixtureMode] { fixtureMode.PowerOff(); };

    // Read once; Load INI never reads them.
    window.SetPassPhraseHashes(kmp::ReadPassPhraseHashes(kmp::DefaultSettingsFilePath()));

    kmp::EngineStartUp startUp;
    startUp.view = &model;
    startUp.log = &log;
    startUp.state = &state;
    startUp.rdCheckClick = [&window] { window.RDCheckClick(); };
    // The argument is ignored: the gathered settings go through the model and form captured here.
    startUp.gatherSettings = [&model, &form](kmp::MPSetting&) { (void)kmp::console::GatherSettings(model, form); };
    form.StartUp(startUp);
    // The queued connection runs the task later, in the event loop of the widgets' thread, even
    // when it is posted from another thread. Widgets may only be touched from that thread.
    window.postToWindow = [&widgets](std::function<void()> task) {
        QMetaObject::invokeMethod(
            &widgets,
            [&widgets, task = std::move(task)] {
                task();
                widgets.Sync();
            },
            Qt::QueuedConnection);
    };
    // By now the log, the start-up callbacks and postToWindow are in place.
    window.FormCreate();
    widgets.Attach(window);

    // The bench's plugs: each bridge away and back, as an operator's hand would.
    QMenu* benchMenu = widgets.menuBar()->addMenu("Bench");
    // Recorded while the bridges are still attached, because the replug needs to know the hub and
    // port a bridge was taken from.
    std::vector<std::pair<kmp::sim::HubId, std::uint32_t>> hubPorts;
    for (std::size_t i = 0; i < bench->BridgeCount(); ++i) hubPorts.push_back(bench->Usb().PortOf(bench->Bridge(i)).value());
    for (std::size_t i = 0; i < bench->BridgeCount(); ++i) {
        QAction* action = benchMenu->addAction(QString("Unplug bridge %1").arg(i + 1));
        action->setCheckable(true);
        // i is captured by value, since the loop is over when the action fires. The references
        // stay valid because the event loop runs inside this function.
        QObject::connect(action, &QAction::toggled, [&, i](bool unplugged) {
            // The hub port sends the notice, as the system would.
            const auto [hub, port] = hubPorts[i];
            if (unplugged) {
                // The bridge goes away before the hub port sends its notice, so whoever reacts to
                // the notice finds it already gone. The replug keeps the same order: bridge first,
                // then port.
                bench->Bridge(i).Unplug();
                bench->Usb().Detach(hub, port);
            } else {
                bench->Bridge(i).Replug();
                bench->Usb().AttachBridge(hub, port, bench->Bridge(i));
            }
        });
    }
    widgets.show();
    const int result = QApplication::exec();
    (void)app;
    form.ShutDown();  // while the controls still exist
    return result;
}

}  // namespace

// The application object is made outside the try block, so it still exists when the handler shows
// its message box, after Run's locals have been destroyed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kestrin Mass Production Tool");
    try {
        return Run(app, PortsFrom(argc, argv));
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, "Kestrin Mass Production Tool", error.what());
        return 1;
    }
}
