#pragma once
// The Windows program's parts in their start-up order: the settings engine, the main window,
// the Device Information and PASS/FAIL windows, the handlers and the message loop; the
// shut-down after the loop. The entry and the window tests make it the same way.
#include <cstdint>
#include <memory>
#include <optional>

#include "console/console_model.h"
#include "console/main_window.h"
#include "console/win32/win32_dialogs.h"
#include "console/win32/win32_main_window.h"
#include "platform/services.h"
#include "production/fixture_mode.h"
#include "production/production_log.h"
#include "production/production_run_state.h"

namespace kmp::app::win32 {

class Win32Program {
public:
    // `services`: the backend (its dialogs are replaced by the window's); `dpi` 0: the system's.
    explicit Win32Program(platform::Services services, std::int32_t dpi = 0);
    ~Win32Program();
    Win32Program(const Win32Program&) = delete;
    Win32Program& operator=(const Win32Program&) = delete;

    // Shows the window and runs the message loop until the window has closed; then the
    // shut-down (settings and yield written). Returns the loop's exit code.
    int Run(int showCommand);

    [[nodiscard]] console::win32::Win32MainWindow& Window() { return *widgets_; }
    [[nodiscard]] console::ConsoleModel& Model() { return model_; }
    [[nodiscard]] console::MainWindow& Handlers() { return *handlers_; }
    [[nodiscard]] MainForm& Form() { return form_; }

private:
    MainForm form_;
    console::ConsoleModel model_{form_};
    RunState state_;
    FixtureMode fixtureMode_{form_.Setting, state_.fixture};
    ProductionLog log_;
    std::unique_ptr<console::win32::Win32MainWindow> widgets_;
    std::unique_ptr<console::win32::Win32Dialogs> dialogs_;
    std::optional<platform::ScopedServices> installed_;
    std::unique_ptr<console::MainWindow> handlers_;
};

// The program file's own version resource; nullopt when it carries none.
[[nodiscard]] std::optional<platform::FileVersion> OwnFileVersion();

}  // namespace kmp::app::win32
