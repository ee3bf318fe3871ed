#pragma once
// One production pass over every attached device, on the window thread: rescan and select
// the ports, prepare the window, the EEPROM image and the firmware, start one worker per
// selected port, wait for them while the window stays responsive, count, log and report.
#include <chrono>
#include <functional>
#include <thread>

#include "production/firmware_stage.h"
#include "production/port_data.h"
#include "production/port_worker.h"
#include "production/production_run_state.h"
#include "production/run_console.h"
#include "production/run_events.h"
#include "production/settings_view.h"

namespace kmp {

class ProductionLog;

// The wait's pause between two drains of the update queue (wall time).
inline constexpr std::chrono::milliseconds kRunWaitSlice{25};

// Starts a worker's thread; std::thread unless a test replaces it. May throw std::system_error.
using WorkerThreadStarter = std::function<std::thread(std::function<void()>)>;

// What a run works on: the main window's engine side and run state, its console, and the
// parts that other pieces of the window bring.
struct RunEnvironment {
    RunEnvironment(MainForm& mainForm, RunConsole& runConsole, RunState& runState)
        : form(mainForm), console(runConsole), state(runState) {}

    MainForm& form;        // live settings (serials advance, the yield is counted here), tables, counts
    RunConsole& console;
    RunState& state;
    RunControls controls;  // captured at START
    // The window whose EEPROM type list the image is built from; null: the image in the
    // settings is used as it stands.
    MainWindowView* view = nullptr;
    ProductionLog* log = nullptr;  // null: no log rows are written
    PortUpdateQueue* updates = &PortListUpdates();
    FirmwareEEPROMStage stage = FirmwareAndEEPROMStage;  // the firmware and EEPROM stage of the workers
    WorkerTrace trace;
    WorkerThreadStarter startThread;
};

enum class RunOutcome {
    NoDevices,  // no disk interface, or no port takes part
    Aborted,    // ended before the workers or before the result (image, firmware file, log)
    Completed,  // workers ran and the result was shown; RunFailed tells it
};

RunOutcome RunMassProduction(RunEnvironment& env);

// The yield count and list rebuild of one port-list update: every selected slot's pending
// result is counted in slot order.
void HandlePortListUpdate(RunEnvironment& env);

}  // namespace kmp
