#pragma once
// The port worker: carries one device through the production steps in their fixed order on
// its own thread, writes only its own port record, posts a port-list update after every
// change, and ends with the port's result.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/eeprom_image.h"
#include "device/eeprom_options.h"
#include "production/port_data.h"
#include "production/production_run_state.h"

namespace kmp {

// What the firmware and EEPROM stage works on: it runs after its preamble (the EEPROM patch
// and the flash protection step), with the worker's failed flag, and sets `FirmwareStatus`,
// `EEPROMStatus` and possibly the flag.
struct StageContext {
    PortSlot& slot;
    std::int32_t slotIndex = 0;
    MPSetting& settings;           // the worker's own copy
    bool& failed;
    EEPROMImage& image;            // the worker's copy of the settings' image, patched
    ConfigBlock& block;            // patched
    int flashKeepsConfig = 0;      // what the protection step answered
    std::function<void()> post;    // posts a port-list update
    std::vector<std::uint8_t> firmwareCopy;  // released by the end sequence
    const RunControls* controls = nullptr;   // captured at START
    EEPROMOptions eepromOptions{};           // the run's snapshot of the process-wide flags
    std::uint8_t runRevision = 0;            // the run's chip revision (of its first port)
    // The worker's re-link with ResetBridge (restart false) or the WRITE BUFFER restart; false
    // (and the failed flag set) when the port did not come back.
    std::function<bool(bool restart)> relink;
    bool skipProgress = false;               // set by the stage: its progress step is not added
};
using FirmwareEEPROMStage = std::function<void(StageContext&)>;

// Points of a worker's re-link, for tests that check the order between ports, and the start
// of each step, for tests that bring a fault to one step.
enum class WorkerTraceEvent {
    ResetSent,   // lowered the linked count and sent the reset
    PortBack,    // raised the linked count again (found or given up)
    WaitOver,    // every re-enumerating port is back; the worker goes on
    Ended,       // result written
    VerificationBegins,
    Usb3CheckBegins,
    FirmwareCheckBegins,
    StageBegins,  // the firmware and EEPROM stage
    RelinkBegins,
    PartitionBegins,
    FormatBegins,
    RWTestBegins,
    CopyBegins,
    CompareBegins,
};
using WorkerTrace = std::function<void(std::int32_t slotIndex, WorkerTraceEvent event)>;

// The Type-C fixture state as the run found it at its start, so that every worker of the run
// judges by the same values (a worker's own phase-1 port number is stored for the next run).
struct FixtureRunStart {
    std::int32_t phase = 0;        // EppPhase; 0 outside the fixture mode
    bool deviceFound = false;      // EppDeviceFound
    std::string devicePath;        // EppDevicePath
    std::int32_t cc1PortNumber = 0;
    std::int32_t deviceCount = 0;  // the run's DeviceCount
};

// Fixed for all workers of one run.
struct WorkerShared {
    MainForm& form;  // its port table and the two counts of the re-link
    RunControls controls;
    FixtureRunState& fixture;
    const std::atomic<bool>& stopRequested;
    bool win2000Flag = false;
    std::int32_t supportODD = 0;  // the re-link looks for optical drives too
    EEPROMOptions eepromOptions;  // the run's snapshot of the process-wide flags
    FirmwareEEPROMStage stage;    // empty: no firmware or EEPROM work beyond the preamble
    WorkerTrace trace;
    FixtureRunStart fixtureRun;
};

// The thread routine. Owns `param` and releases it last; returns 0.
int PortWorkerThread(std::unique_ptr<ThreadParam> param, const WorkerShared& shared);

// A link speed code that is a SuperSpeed (Gen 1 or Gen 2) link; a failed query (255) and
// "not measured" are not.
[[nodiscard]] constexpr bool IsUsb3Speed(std::int32_t speed) { return speed == 3 || speed == 4; }
[[nodiscard]] constexpr bool IsUsb3Gen2Speed(std::int32_t speed) { return speed == 4; }

// Chip codes whose link speed is read and checked: 13 and 19-29.
[[nodiscard]] constexpr bool HasUsb3Check(unsigned chip) { return chip == 13 || (chip >= 19 && chip <= 29); }

}  // namespace kmp
