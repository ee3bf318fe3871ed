#include "app/console/console_session.h"

#include <QAction>
#include <QMenuBar>
#include <QMetaObject>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/runner/runner_files.h"
#include "console/settings_controls.h"
#include "production/settings_file.h"

namespace kmp::console {

namespace fs = std::filesystem;

namespace {

platform::Services WithDialogs(platform::Services services, platform::OperatorDialogs& dialogs) {
    services.dialogs = &dialogs;
    return services;
}

}  // namespace

void PrepareConsoleBench(sim::Bench& bench) {
    const fs::path program = bench.Services().system->ProgramFolder();
    fs::create_directories(program / "log");
    if (const auto driveC = bench.Volumes().VolumeFolder('C')) runner::WriteBenchFiles(*driveC);
    const fs::path settingsFile = program / kSettingsFileName;
    if (!fs::exists(settingsFile)) std::ofstream(settingsFile, std::ios::binary) << runner::DemoSettingsText();
}

ConsoleSession::ConsoleSession(sim::Bench& bench)
    : bench_(bench),
      services_(bench.Services()),
      installed_(WithDialogs(services_, dialogs_)),
      timers_([this](std::int32_t id) {
          if (handlers_ == nullptr) return;
          handlers_->WMTimer(id);
          widgets_.Sync();
      }) {
    form_.Notice = &PortListUpdates();
    form_.Fixture = &fixtureMode_;
    handlers_ = &window_;
    window_.SetLog(&log_);
    window_.fixturePowerOff = [this] { fixtureMode_.PowerOff(); };

    // Read once; Load INI never reads them.
    window_.SetPassPhraseHashes(ReadPassPhraseHashes(DefaultSettingsFilePath()));

    EngineStartUp startUp;
    startUp.view = &model_;
    startUp.log = &log_;
    startUp.state = &state_;
    startUp.rdCheckClick = [this] { window_.RDCheckClick(); };
    startUp.gatherSettings = [this](MPSetting&) { (void)GatherSettings(model_, form_); };
    form_.StartUp(startUp);
    window_.postToWindow = [this](std::function<void()> task) {
        QMetaObject::invokeMethod(
            &widgets_,
            [this, task = std::move(task)] {
                task();
                widgets_.Sync();
            },
            Qt::QueuedConnection);
    };
    window_.FormCreate();
    widgets_.Attach(window_);
    AddBenchMenu();
}

ConsoleSession::~ConsoleSession() { handlers_ = nullptr; }

void ConsoleSession::AddBenchMenu() {
    // The bench's plugs: each bridge on a hub port away and back, as an operator's hand would.
    // A bridge on no hub port (the system disk's) has no plug.
    QMenu* benchMenu = widgets_.menuBar()->addMenu("Bench");
    // The menu is the bench's, not the window's: it adds to the window's height.
    widgets_.setFixedSize(widgets_.width(), widgets_.height() + widgets_.menuBar()->sizeHint().height());
    for (std::size_t i = 0; i < bench_.BridgeCount(); ++i) {
        const auto hubPort = bench_.Usb().PortOf(bench_.Bridge(i));
        if (!hubPort) continue;
        QAction* action = benchMenu->addAction(QString("Unplug bridge %1").arg(i + 1));
        action->setCheckable(true);
        const auto [hub, port] = *hubPort;
        QObject::connect(action, &QAction::toggled, &widgets_, [this, i, hub, port](bool unplugged) {
            // The hub port sends the notice, as the system would.
            if (unplugged) {
                bench_.Bridge(i).Unplug();
                bench_.Usb().Detach(hub, port);
            } else {
                bench_.Bridge(i).Replug();
                bench_.Usb().AttachBridge(hub, port, bench_.Bridge(i));
            }
        });
    }
}

}  // namespace kmp::console
