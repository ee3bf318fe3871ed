// The production pass: selection, preparation, worker start, wait and report.
#include "production/production_run.h"

#include <array>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "device/chip_identification.h"
#include "device/disk_queries.h"
#include "device/eeprom_options.h"
#include "device/firmware_file.h"
#include "device/firmware_buffer.h"
#include "device/hub_walk.h"
#include "device/pattern_file.h"
#include "disk/locks.h"
#include "platform/services.h"
#include "production/count_port_result.h"
#include "production/port_scan.h"
#include "production/eeprom_builder.h"
#include "production/port_selection.h"
#include "production/production_log.h"
#include "production/production_run_firmware.h"
#include "production/production_run_source.h"
#include "production/serial_numbers.h"
#include "disk/folder_compare.h"
#include "platform/host_file_names.h"
#include "platform/thread_priority.h"

namespace kmp {
namespace {

constexpr ChipCode kFixtureChipCode = 6;
constexpr const char* kSerialMaxReachedText = "Serial number reach the max setting number ";
constexpr std::int32_t kRetriesPerDevice = 5;

std::int32_t ClampMB(std::uint64_t mb) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(mb, std::numeric_limits<std::int32_t>::max()));
}

// Fills the disk fields of a present port from its disk-list entry and measures it; returns
// whether it takes part.
bool SelectPort(RunEnvironment& env, std::size_t index, std::size_t diskCount) {
    PortSlot& slot = env.form.Ports->Slot(index);
    const DiskList& disks = *env.form.Disks;
    env.console.MarkPortInUse(index, true);
    const std::string deviceId = LowerCaseId(slot.Snapshot().DeviceId);
    const DiskRecord* match = nullptr;
    for (std::size_t i = 0; i < diskCount && i < disks.records.size(); ++i) {
        if (SameUsbId(deviceId, disks.records[i].parentId)) {
            match = &disks.records[i];
            break;
        }
    }
    ChipCode chip = kNoChip;
    if (match != nullptr) chip = GetChipCode(match->interfacePath);
    slot.Update([&](PortData& r) {
        r.DeviceId = deviceId;
        if (match != nullptr) {
            r.DiskPath = match->interfacePath;
            r.DiskDevInst = match->diskInstance;
            r.ParentDevInst = match->parentInstance;
            // The rescan cleared it; the records a run leaves show the device as it is attached.
            r.Uasp = match->foundThroughScsi ? 1 : 0;
            r.ChipCode = chip;
        }
    });
    const bool fixtureMode = env.form.Setting.EnEPPTypeC != 0;
    if ((fixtureMode && chip == kFixtureChipCode) || !PortTakesPart(slot.Snapshot())) {
        slot.Update([](PortData& r) { r.Selected = 0; });
        env.console.MarkPortInUse(index, false);
        return false;
    }
    const std::string path = slot.Snapshot().DiskPath;
    const std::int32_t capacity = ClampMB(GetCapacityMB(path, chip));
    const std::uint64_t freeBytes = GetFreeSpace(path);
    std::string version;
    GetFirmwareVersionText(chip, path, version);
    const int hasFirmware = HasFlashFirmware(path, chip, version);
    const FlashTypeCode flash = GetFlashTypeCode(chip, path);
    const auto revision = static_cast<std::uint8_t>(GetChipCodeRev(path) >> 8);
    // In the fixture's test phases a port without a disk is not counted; it then takes no
    // part at all, so that it cannot take the worker of a counted port.
    const std::int32_t phase = EppPhase.load();
    const bool counted = !(fixtureMode && (phase == 1 || phase == 2) && capacity <= 0);
    slot.Update([&](PortData& r) {
        r.Selected = counted ? 1 : 0;
        r.CapacityMB = capacity;
        r.FreeBytes = static_cast<std::int64_t>(freeBytes);
        r.FirmwareVersion = version;
        r.HasFirmware = hasFirmware;
        r.FlashKind = static_cast<std::int8_t>(flash);
        r.ChipRevision = revision;
    });
    return counted;
}

// Failing a port at the start: its result is final and waits to be counted.
void FailPortAtStart(RunEnvironment& env, std::size_t index) {
    env.form.Ports->Slot(index).Update([](PortData& r) {
        r.Result = -1;
        r.PendingResult = -1;
    });
    env.updates->Post(static_cast<std::int32_t>(index));
}

// Each worker raises its own priority first: only the thread itself can on every host.
std::thread StartDefaultThread(std::function<void()> body) {
    return std::thread([work = std::move(body)] {
        platform::RaiseCurrentThreadToTimeCritical();
        work();
    });
}

// The workers of one run and their threads.
class WorkerGroup {
public:
    explicit WorkerGroup(RunEnvironment& env, WorkerShared& shared) : env_(env), shared_(shared) {}
    ~WorkerGroup() { JoinAll(); }
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Starts the slot's worker with the settings as they stand; false when its thread could
    // not be started. Returns once the worker has attached to the clock.
    bool Start(std::size_t index) {
        auto param = std::make_shared<std::unique_ptr<ThreadParam>>(std::make_unique<ThreadParam>());
        (*param)->Form = &env_.form;
        (*param)->Window = env_.updates;
        (*param)->Slot = static_cast<std::int32_t>(index);
        (*param)->Settings = env_.form.Setting;
        auto attached = std::make_shared<std::promise<void>>();
        std::future<void> attachedFuture = attached->get_future();
        PortUpdateQueue& updates = *env_.updates;
        const WorkerShared& shared = shared_;
        auto body = [param, attached, &updates, &shared, index] {
            platform::ClockParticipant participant(platform::GetClock());
            attached->set_value();
            // Our turn comes once the spawner waits: workers begin one at a time, in start order.
            platform::GetClock().SleepMs(0);
            PortWorkerThread(std::move(*param), shared);
            updates.PostWorkerEnded(static_cast<std::int32_t>(index));
        };
        const WorkerThreadStarter& starter = env_.startThread ? env_.startThread : WorkerThreadStarter(StartDefaultThread);
        try {
            threads_[index] = starter(std::move(body));
        } catch (const std::system_error&) {
            return false;
        }
        if (!threads_[index].joinable()) return false;
        // The spawner stays running here, so time stands until the worker has attached.
        attachedFuture.wait();
        ++running_;
        return true;
    }

    // Drains the update queue until every started worker has ended.
    void WaitForAll() {
        platform::Clock& clock = platform::GetClock();
        while (running_ > 0) {
            std::vector<RunEvent> events;
            {
                platform::BlockingScope blocked(clock);
                events = env_.updates->WaitAndTake(kRunWaitSlice);
            }
            Handle(events);
            env_.console.DispatchMessages();
        }
        JoinAll();
        Handle(env_.updates->Take());
    }

private:
    void Handle(const std::vector<RunEvent>& events) {
        for (const RunEvent& e : events) {
            if (e.kind == RunEventKind::WorkerEnded) {
                --running_;
            } else {
                HandlePortListUpdate(env_);
            }
        }
    }
    void JoinAll() {
        for (std::thread& t : threads_) {
            if (!t.joinable()) continue;
            platform::BlockingScope blocked(platform::GetClock());
            t.join();
        }
    }

    RunEnvironment& env_;
    WorkerShared& shared_;
    std::array<std::thread, kPortSlotCount> threads_;
    int running_ = 0;
};

void ShowRunResult(RunEnvironment& env, bool pass) {
    RunConsole& console = env.console;
    if (env.form.Setting.EnEPPTypeC != 0) {
        const std::int32_t phase = EppPhase.load();
        const bool earlyPhasePassed = pass && phase < 2;
        console.ShowCcLabel(phase == 2 ? "CC2" : "CC1", earlyPhasePassed ? kColorBlue : 0);
        if (!earlyPhasePassed) {
            if (pass) {
                console.ShowCcLabel("Pass", 0);
                console.ShowStatusLabel("Pass", kColorBlue);
            } else {
                console.ShowStatusLabel("Fail", kColorRed);
            }
        }
        console.DispatchMessages();
        return;
    }
    const std::int32_t passLabel = MPPassLabel.load();
    if (passLabel == 0) {
        console.ShowResultWindow(pass);
    } else if (passLabel > 0) {
        console.ShowStatusLabel(pass ? "Pass" : "Fail", pass ? kColorBlue : kColorRed);
    }
    if (MPSafeRemove.load() != 0) console.SafeRemove();
}

// An early end is never a pass.
RunOutcome EndEarly(RunEnvironment& env, RunOutcome outcome) {
    env.state.RunFailed.store(1);
    return outcome;
}

class RunActiveScope {
public:
    explicit RunActiveScope(RunState& state) : state_(state) { state_.RunActive.store(true); }
    ~RunActiveScope() { state_.RunActive.store(false); }
    RunActiveScope(const RunActiveScope&) = delete;
    RunActiveScope& operator=(const RunActiveScope&) = delete;

private:
    RunState& state_;
};

}  // namespace

void HandlePortListUpdate(RunEnvironment& env) {
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        PortSlot& slot = env.form.Ports->Slot(i);
        if (slot.Snapshot().Selected == 1) CountPortResult(slot, env.form.Setting);
    }
    env.console.PortListChanged();
}

RunOutcome RunMassProduction(RunEnvironment& env) {
    const RunActiveScope active(env.state);
    platform::ClockParticipant participant(platform::GetClock());
    MainForm& form = env.form;
    MPSetting& settings = form.Setting;
    PortTable& table = *form.Ports;
    RunConsole& console = env.console;

    // 1. Scan.
    const int diskCount = ScanDevices(form.Window.SupportODD, table, *form.Disks);
    if (diskCount <= 0) {
        form.DeviceCount = 0;
        return EndEarly(env, RunOutcome::NoDevices);
    }

    // 2. Select.
    std::int32_t deviceCount = 0;
    bool chip19Selected = false;
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        if (table.Slot(i).Snapshot().Present == 0) continue;
        if (SelectPort(env, i, static_cast<std::size_t>(diskCount))) {
            ++deviceCount;
            if (table.Slot(i).Snapshot().ChipCode == 19) chip19Selected = true;
        }
    }
    form.DeviceCount = deviceCount;

    // 3. Counts.
    form.ActivePortCount.store(deviceCount);
    form.LinkedPortCount.store(deviceCount);
    if (deviceCount == 0) return EndEarly(env, RunOutcome::NoDevices);

    // 4. Window.
    g_nHDDAccessRetry.store(kRetriesPerDevice * deviceCount);
    console.StartProgress();
    console.DispatchMessages();
    console.ShowBusy();
    console.DispatchMessages();

    // 5. EEPROM image and the serial working copies.
    if (settings.EnEEPROMUpdate != 0) {
        if (env.view != nullptr && BuildEEPROMImageAtStart(form, *env.view) == 0) {
            console.StopBusy();
            return EndEarly(env, RunOutcome::Aborted);
        }
        // The chip-19 rule changes the process-wide flags once, here, before any worker.
        if (chip19Selected) {
            EEPROMOptions options = CurrentEEPROMOptions();
            if (ApplyChip19OptionRule(options)) StoreEEPROMOptions(options);
        }
    }
    SerialWorkingCopies serials = TakeSerialWorkingCopies(settings);

    // 6. The read/write test's pattern, once per program run; what the loads give is not looked at.
    if (settings.EnRWTest != 0) LoadPatternBanksOnce(settings.WriteFileName.Str());

    // 7. Firmware file.
    ClearFirmwareImage();
    if (settings.EnFWUpdate != 0) {
        const FirmwareLoadResult loaded = LoadFirmwareFile(settings.FwFileName.Str(), settings.EnCloneProduct != 0);
        if (loaded != FirmwareLoadResult::Loaded) {
            // A file that cannot be read ends the run without a word; START's checks and the
            // refresh's file check have spoken about it already.
            if (loaded == FirmwareLoadResult::NotCloneImage || loaded == FirmwareLoadResult::CloneImage) {
                platform::GetDialogs().ShowMessage({.caption = kFirmwareErrorCaption,
                                                    .text = loaded == FirmwareLoadResult::NotCloneImage ? kNotCloneText
                                                                                                        : kUnexpectedCloneText,
                                                    .icon = platform::MessageIcon::Error});
            }
            console.StopBusy();
            console.RefreshDevices();
            return EndEarly(env, RunOutcome::Aborted);
        }
    }

    // 8. The copy source.
    if (settings.EnSWCopy != 0) settings.SwImgPath = PrepareCopySource(settings.SwImgPath.View());

    // 9. The source tree's counts, from the folder the workers copy.
    if (settings.EnFolderCompare != 0) {
        settings.Folders.DirectoryCount = 0;
        settings.Folders.FileCount = 0;
        WalkFolder(CompareSourceFolder(settings.SwImgPath.View()), "", false, settings.Folders);
    }

    // 10. Workers.
    WorkerShared shared{.form = form,
                        .controls = env.controls,
                        .fixture = env.state.fixture,
                        .stopRequested = env.state.StopRequested,
                        .win2000Flag = env.state.Win2000Flag,
                        .supportODD = form.Window.SupportODD,
                        .eepromOptions = CurrentEEPROMOptions(),
                        .stage = env.stage,
                        .trace = env.trace,
                        .fixtureRun = {.phase = EppPhase.load(),
                                       .deviceFound = env.state.fixture.EppDeviceFound,
                                       .devicePath = env.state.fixture.EppDevicePath,
                                       .cc1PortNumber = env.state.fixture.Cc1PortNumber.load(),
                                       .deviceCount = deviceCount}};
    {
        WorkerGroup workers(env, shared);
        std::int32_t started = 0;
        for (std::size_t i = 0; i < kPortSlotCount && started < deviceCount; ++i) {
            if (table.Slot(i).Snapshot().Selected != 1) continue;
            if (SerialBeyondMaximum(settings, form.Window.CheckMaxSn != 0)) {
                platform::GetDialogs().ShowMessage({.caption = "Error",
                                                    .text = kSerialMaxReachedText,
                                                    .icon = platform::MessageIcon::Error});
                table.Slot(i).Update([](PortData& r) {
                    r.EEPROMStatus = StepStatus::Fail;
                    r.Result = -1;
                });
                env.updates->Post(static_cast<std::int32_t>(i));
                break;
            }
            // A port left without a worker by a stop request fails as one that could not start.
            if (env.state.StopRequested.load() || !workers.Start(i)) FailPortAtStart(env, i);
            if (settings.EnEEPROMUpdate != 0) AdvanceAfterStart(serials, settings);
            ++started;
        }

        // 11. Wait.
        workers.WaitForAll();
    }

    // 12. After the wait.
    console.StopBusy();
    console.SetSerialEdits(settings.StringA.View(), settings.StringB.View(), settings.String3.View());
    if (settings.EnFWUpdate != 0) ClearFirmwareImage();

    // 14. The pass flag comes before the log, so that a log that cannot be written still
    // leaves a failed run failed.
    bool pass = true;
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        const PortData r = table.Slot(i).Snapshot();
        if (r.Selected == 1 && r.Result == -1) pass = false;
    }
    env.state.RunFailed.store(pass ? 0 : 1);

    // 13. Production log.
    if (env.log != nullptr) {
        LogRun rows;
        rows.settings = &settings;
        rows.controls = env.controls;
        rows.activePortCount = form.ActivePortCount.load();
        rows.ports = table.SnapshotAll();
        rows.eppPhase = EppPhase.load();
        rows.eepromToLog = MPEEPROMToLog.load() != 0;
        if (!env.log->WriteRunRows(rows)) return EndEarly(env, RunOutcome::Aborted);
    }

    // 15. Result.
    ShowRunResult(env, pass);
    return RunOutcome::Completed;
}

}  // namespace kmp
