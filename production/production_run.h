#pragma once
// One production pass over every attached device, on the window thread: rescan and select
// the ports, prepare the window and the firmware, start one worker per selected port, wait
// for them while the window stays responsive, count and report.
#include <functional>
#include <thread>

#include "device/disk_list.h"
#include "production/mp_setting.h"
#include "production/port_data.h"
#include "production/port_worker.h"
#include "production/process_settings.h"
#include "production/production_run_state.h"
#include "production/run_console.h"
#include "production/run_events.h"

namespace kmp {

// The wait's pause between two drains of the update queue (wall time).
inline constexpr std::chrono::milliseconds kRunWaitSliceMs{25};

// Starts a worker's thread; std::thread unless a test replaces it. May throw std::system_error.
using WorkerThreadStarter = std::function<std::thread(std::function<void()>)>;

// What a run works on: the main window's state, its console and the process-wide tables.
struct RunEnvironment {
    MPSetting& settings;  // the live settings: serials advance here, the yield is counted here
    const MainWindowSettings& window;
    RunControls controls;  // captured at START
    RunConsole& console;
    RunState& state;
    PortTable& table = PortDataTable();
    DiskList& disks = ProcessDiskList();
    PortUpdateQueue& updates = PortListUpdates();
    FirmwareEEPROMStage stage;   // the firmware and EEPROM stage of the workers
    WorkerTrace trace;
    WorkerThreadStarter startThread;
};

enum class RunOutcome {
    NoDevices,  // no disk interface, or no port takes part
    Aborted,    // ended before the workers (firmware file, clone test)
    Completed,  // workers ran; RunFailed tells the result
};

RunOutcome RunMassProduction(RunEnvironment& env);

// The yield count and list rebuild of one port-list update: every selected slot's pending
// result is counted in slot order.
void HandlePortListUpdate(RunEnvironment& env);

}  // namespace kmp
