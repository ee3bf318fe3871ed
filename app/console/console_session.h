#pragma once
// The operator console over a bench: the engine, the console model, the Qt window and the
// handlers, built in the order each needs the other and taken down in the reverse order. The
// engine's shut-down (which reads the controls one last time) runs while the controls still
// exist, also when building the window throws after the engine has started.
#include "console/main_window.h"
#include "console/qt/qt_dialogs.h"
#include "console/qt/qt_main_window.h"
#include "platform/services.h"
#include "production/fixture_mode.h"
#include "production/production_log.h"
#include "production/run_events.h"
#include "sim/bench.h"

namespace kmp::console {

// Shuts the engine down when it goes, so that whoever declares it after the controls gets the
// last reading of the controls before they go.
class EngineShutDownGuard {
public:
    explicit EngineShutDownGuard(MainForm& form) : form_(form) {}
    EngineShutDownGuard(const EngineShutDownGuard&) = delete;
    EngineShutDownGuard& operator=(const EngineShutDownGuard&) = delete;
    ~EngineShutDownGuard() { form_.ShutDown(); }

private:
    MainForm& form_;
};

// The program folder's log folder and settings file, and drive C:'s demo files.
void PrepareConsoleBench(sim::Bench& bench);

class ConsoleSession {
public:
    // Starts the engine on `bench` (its program folder, settings file and drives) and builds
    // the window, not yet shown.
    explicit ConsoleSession(sim::Bench& bench);
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
    ~ConsoleSession();

    [[nodiscard]] qt::QtMainWindow& Widgets() { return widgets_; }
    [[nodiscard]] MainWindow& Handlers() { return window_; }
    [[nodiscard]] ConsoleModel& Model() { return model_; }
    [[nodiscard]] MainForm& Form() { return form_; }

private:
    void AddBenchMenu();

    sim::Bench& bench_;
    platform::Services services_;
    MainForm form_;
    ConsoleModel model_{form_};
    RunState state_;
    FixtureMode fixtureMode_{form_.Setting, state_.fixture};
    ProductionLog log_;
    qt::QtMainWindow widgets_{model_, form_};
    qt::QtDialogs dialogs_{&widgets_};
    platform::ScopedServices installed_;
    MainWindow* handlers_ = nullptr;
    qt::QtWindowTimers timers_;
    MainWindow window_{form_, model_, state_, timers_};
    // Last: the first to go, while every control above still exists.
    EngineShutDownGuard shutDown_{form_};
};

}  // namespace kmp::console
