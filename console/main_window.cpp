/*
 * Turns clicks, timer ticks and device notices into work on the console model and the engine. A
 * device notice arms a one-shot timer, and its tick rescans the ports and may press START. START
 * locks the panels, gathers and checks the settings, then repeats passes until the limit, a stop,
 * a failure or a close ends the loop. runActive_ and safeRemoveActive_ are the shared guards:
 * while either is set, a tick does not rescan and a second START returns at once. A close asked
 * for during a run is only noted, and Unlock completes it.
 */
#include "console/main_window.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <system_error>

#include "production/operator_messages.h"
#include "console/settings_controls.h"
#include "device/disk_queries.h"
#include "platform/host_file_names.h"
#include "platform/services.h"
#include "production/count_port_result.h"
#include "production/fixture_pass.h"
#include "production/production_run.h"
#include "production/refresh.h"
#include "production/settings_file.h"
#include "production/yield_file.h"

namespace kmp::console {
namespace {

using C = SettingsControl;
using platform::MessageIcon;

constexpr std::int32_t kDefaultPassLimit = 1000;

// Inclusive at both ends: 25 and 29 count, 24 and 30 do not. ChecksPass refuses a Selected port
// with such a code and no firmware unless EEPROM and firmware are updated in the same run.
bool IsFirmwareFreeChip(ChipCode code) { return code >= 25 && code <= 29; }

// The erase choice is a separate argument because the caller reads it from its check box, while
// the other steps come from the gathered settings.
bool AnyStepChosen(const MPSetting& s, bool eraseFlash) {
    return eraseFlash || s.EnPartition != 0 || s.EnFormat != 0 || s.EnRWTest != 0 || s.EnEEPROMUpdate != 0 ||
           s.EnFWUpdate != 0 || s.EnVenderCheck != 0 || s.EnUSB30Check != 0 || s.EnUSB31Gen2Check != 0 ||
           s.EnSWCopy != 0 || s.EnFWCheck != 0 || s.EnFolderCompare != 0;
}

bool DirectoryExists(const std::string& name) {
    if (name.empty()) return false;
    const auto host = platform::HostFileName(name);
    if (!host) return false;
    std::error_code error;
    // The error_code overload turns a failed lookup into false, so a bad path ends in the
    // operator's message and not in an exception.
    return std::filesystem::is_directory(*host, error);
}

}  // namespace

std::string WindowCaption(const std::optional<platform::FileVersion>& version) {
    std::string caption = "Dorvane M.P. Tool";
    if (!version) return caption;
    caption += " v" + std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
               std::to_string(version->build) + "." + std::to_string(version->revision);
    return caption;
}

std::optional<std::int32_t> PassLimit(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (text.empty()) return kDefaultPassLimit;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value at 0 when the number does not fit, so the sign has to come from the
    // text: "99999999999999999999" gives INT32_MAX, the same digits after a minus give 1000.
    if (error == std::errc::result_out_of_range) return value < 0 || text.front() == '-' ? kDefaultPassLimit : INT32_MAX;
    // The end test refuses trailing text: "12x" and "1.5" stop being numbers after their first
    // digits and give nullopt. "+5" does too, as from_chars takes no plus sign.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < 1) return kDefaultPassLimit;
    return value > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(value);
}

// "C:\img\a.bin" gives "C:\img\" and "D:a.bin" gives "D:". A bare "a.bin" gives an empty text,
// which DirectoryExists refuses, so a software copy needs a path with a folder or drive in it.
std::string FolderPart(std::string_view path) {
    const auto last = path.find_last_of("\\/:");
    if (last == std::string_view::npos) return {};
    return std::string(path.substr(0, last + 1));
}

// The callbacks installed here capture this, so the model must not fire them once the window is
// destroyed. They call Refresh() and not RefreshDevices directly, so a refresher set later still
// takes effect.
MainWindow::MainWindow(MainForm& form, ConsoleModel& model, RunState& state, WindowTimers& timers)
    : form_(form), model_(model), state_(state), timers_(timers) {
    model_.onRefresh = [this] { Refresh(); };
    model_.onSafeRemove = [this] { SafeRmBtnClick(); };
    model_.SetClickReaction(C::RDCheck, [this] { RDCheckClick(); });
    model_.serialFocusInputs = [this] {
        SnFocusState inputs;
        inputs.eepromUpdate = model_.IsChecked(C::EEPROMCheckBox);
        inputs.autoStartReady = form_.AutoStartReady != 0;
        inputs.activePortCount = form_.ActivePortCount.load();
        return inputs;
    };
    InstallSettingsReactions(model_, form_, [this] { Refresh(); });
    model_.onStopFixtureTimer = [this] { timers_.KillTimer(kFixtureTimerId); };
}

void MainWindow::Refresh() {
    if (refresher_) {
        refresher_();
    } else {
        RefreshDevices(form_, model_);
    }
}

MainWindow::~MainWindow() { UnregisterDiskNotification(); }

void MainWindow::RegisterDiskNotification() {
    if (notificationHandle_) return;
    // The provider is remembered so that the handle goes back to the object that issued it.
    notices_ = &platform::GetDeviceNotices();
    notificationHandle_ = notices_->Register(
        platform::InterfaceClass::Disk, [this](const platform::DeviceNotice& notice) {
            // Anything but an arrival is passed on as a removal, so DeviceEvent::Other does not
            // arise on this path.
            const DeviceEvent event =
                notice.event == platform::DeviceNoticeEvent::Arrival ? DeviceEvent::Arrival : DeviceEvent::RemoveComplete;
            DeviceNoticeKind kind = DeviceNoticeKind::Other;
            if (notice.type == platform::DeviceNoticeType::DeviceInterface) kind = DeviceNoticeKind::DeviceInterface;
            if (notice.type == platform::DeviceNoticeType::Volume) kind = DeviceNoticeKind::Volume;
            // The handler reads plain flags and changes the model, so with notices arriving on any
            // thread it has to be moved to the window's thread. The task takes copies of event and
            // kind because the notice is only a reference and may be gone when the task runs.
            if (postToWindow) {
                postToWindow([this, event, kind] { WMDeviceChange(event, kind); });
            } else {
                WMDeviceChange(event, kind);
            }
        });
}

void MainWindow::UnregisterDiskNotification() {
    if (!notificationHandle_) return;
    notices_->Unregister(*notificationHandle_);
    // Clearing the handle makes a second call harmless: FormCloseQuery unregisters first, and the
    // destructor then finds nothing to do.
    notificationHandle_.reset();
}

void MainWindow::FormCreate() {
    RegisterDiskNotification();
    if (form_.Gating.HddStringChip == 0) {
        // Without the third string its field is hidden and StringBEdit is placed from its
        // position: with StringCEdit's top at 100, StringBEdit goes to 115.
        model_.SetTop(C::StringBEdit, model_.Top(C::StringCEdit) + 15);
        model_.SetVisible(C::StringCEdit, false);
    }
    windowCaption = WindowCaption(platform::GetSystem().ProgramFileVersion());
    if (form_.Setting.EnLoopDebug != 0) {
        model_.SetVisible(C::DebugPanel, true);
        model_.SetVisible(C::cbEraseFlash, true);
    }
    if (!model_.FixtureTimerStopped()) timers_.SetTimer(kFixtureTimerId, kFixtureTimerMs);
}

void MainWindow::WMDeviceChange(DeviceEvent event, DeviceNoticeKind kind) {
    if (event == DeviceEvent::Other) return;
    // Stands before the guards below, so it also applies during a run. With MPSafeRemove set, a
    // removal leaves the result on show; an arrival hides it in either case.
    if (event == DeviceEvent::Arrival || MPSafeRemove.load() == 0) model_.Result().Hide();
    // Safe Remove's own removals: its last step's refresh sees them.
    if (runActive_ || safeRemoveActive_) return;
    if (kind == DeviceNoticeKind::Other) return;
    model_.SetEnabled(C::ExecuteBtn, false);
    // Restarting the delay merges a burst of notices into one rescan: arrivals at 0 and 1000 ms
    // give a single tick at 2500 ms. The last notice decides the delay, so a removal after an
    // arrival shortens the wait to 200 ms.
    timers_.KillTimer(kDeviceChangeTimerId);
    timers_.SetTimer(kDeviceChangeTimerId, event == DeviceEvent::Arrival ? kArrivalDelayMs : kRemovalDelayMs);
}

void MainWindow::FixtureTimer() {
    timers_.KillTimer(kFixtureTimerId);
    if (model_.FixtureTimerStopped()) return;
    // The box stops the reminder until the operator has closed it.
    if (form_.Setting.EnEPPTypeC != 0 && !state_.fixture.EppDeviceFound) ShowSystemMessage("Error", kFixtureMissingText);
    // Asked again because the reminder may have been stopped while the box was open. The timer is
    // one-shot, so without this line the reminder would come once.
    if (!model_.FixtureTimerStopped()) timers_.SetTimer(kFixtureTimerId, kFixtureTimerMs);
}

void MainWindow::WMTimer(std::int32_t id) {
    if (id == kFixtureTimerId) {
        FixtureTimer();
        return;
    }
    if (id != kDeviceChangeTimerId) return;
    timers_.KillTimer(kDeviceChangeTimerId);
    // Armed just before a run or Safe Remove began: dropped, so that nothing rescans under
    // the workers or the eject threads.
    if (runActive_ || safeRemoveActive_) return;
    Refresh();
    // Barcode mode returns before the autorun test, so plugging in a device does not start a run
    // there; the focus goes to the serial field instead.
    if (form_.Setting.EnBarcodeMode != 0) {
        model_.FocusSNEdit(true);
        return;
    }
    model_.ApplyDefaultFocusRule();
    if (form_.Window.MPAutorun != 0 && form_.AutoStartReady != 0) ExecuteBtnClick();
}

void MainWindow::WMRefreshPortList() {
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        PortSlot& slot = form_.Ports->Slot(i);
        // Results are counted before PortListChanged, so that the list is rebuilt from slots that
        // have already been counted. The slot itself is passed, not the snapshot, which is a copy.
        if (slot.Snapshot().Selected == 1) CountPortResult(slot, form_.Setting);
    }
    model_.PortListChanged();
}

void MainWindow::FormActivate() {
    if (form_.Setting.EnBarcodeMode != 0) model_.FocusSNEdit(true);
}

void MainWindow::ExecuteBtnClick() {
    // A second START inside a pass ("Start Test", a timer, the scanner) would rescan the
    // table under the running workers.
    if (runActive_ || safeRemoveActive_) return;
    runActive_ = true;
    for (const C panel : {C::Panel1, C::Panel2, C::Panel3, C::SerialPanel}) model_.SetEnabled(panel, false);
    model_.SetEnabled(C::btnStartTest2, false);
    model_.SetVisible(C::StatusLabel, false);
    // Drops a rescan still waiting from a notice before START. Unlock does not arm it again.
    timers_.KillTimer(kDeviceChangeTimerId);
    stopTestRequested_ = false;
    // Runs Unlock on each way out from here: refused settings, a failed check, a caught exception
    // or the normal end. It stands outside the try block, so an error box is closed before the
    // panels open again. Unlock runs in a destructor, so closeWindow must not let an exception
    // out.
    struct Unlocker {
        MainWindow* window;
        ~Unlocker() { window->Unlock(); }
    } unlocker{this};
    try {
        // Comes before the checks because ChecksPass and the passes read form_.Setting, which this
        // fills from the controls.
        if (const auto error = GatherSettings(model_, form_)) {
            ShowSystemMessage("Error", *error, MessageIcon::Error);
            return;
        }
        // Captured once, so that each pass of this START gets the same choices. The loop count and
        // the stop-on-failure box are the exceptions: RunPasses reads them afresh between passes.
        const RunControls controls = CaptureRunControls(model_);
        EppPhase.store(0);
        if (!ChecksPass()) return;
        RunPasses(controls);
    } catch (const std::exception& error) {
        ShowSystemMessage("Error", error.what(), MessageIcon::Error);
    }
}

bool MainWindow::ChecksPass() {
    const MPSetting& s = form_.Setting;
    if (s.EnEPPTypeC != 0) {
        model_.SetEnabled(C::ExecuteBtn, false);
        if (!state_.fixture.EppDeviceFound) {
            ShowPlainMessage("No control EPP power device!!");
            return false;
        }
    }
    // With no step chosen START ends without a message, unlike the other refusals here.
    if (!AnyStepChosen(s, model_.IsChecked(C::cbEraseFlash))) return false;
    // With both updates on, the port scan is not needed. With just one, a Selected port of chip
    // code 27 and no firmware refuses the whole run, not that port alone.
    if (s.EnEEPROMUpdate == 0 || s.EnFWUpdate == 0) {
        for (const PortData& port : form_.Ports->SnapshotAll()) {
            if (port.Selected == 1 && port.HasFirmware == 0 && IsFirmwareFreeChip(port.ChipCode)) {
                ShowPlainMessage("Flash is NULL, must be update EEPROM and Firmware together!");
                return false;
            }
        }
    }
    if (s.EnEEPROMUpdate != 0 && model_.Text(C::String3Edit).empty()) {
        ShowSystemMessage("Warning", "S/N String field can not be blank.", MessageIcon::Warning);
        return false;
    }
    // Tests the folder of the image path, not the image file itself.
    if (s.EnSWCopy != 0 && !DirectoryExists(FolderPart(model_.Text(C::SwImgPathEdit)))) {
        ShowPlainMessage("Please make sure the software image path valid!");
        return false;
    }
    if ((s.EnFWUpdate != 0 || s.EnFWCheck != 0) && s.FwFileName.Empty()) {
        ShowSystemMessage("Warning", "Please make sure the correct firmware filename!");
        return false;
    }
    return true;
}

void MainWindow::RunPasses(const RunControls& controls) {
    state_.RunFailed.store(0);
    stopTestRequested_ = false;
    // Outside loop debug the count is forced to 1, so a number left in the field cannot repeat the
    // run.
    if (form_.Setting.EnLoopDebug == 0) model_.SetText(C::lbTestLoopCnt, "1");
    const bool fixtureMode = form_.Setting.EnEPPTypeC != 0;
    std::optional<FixturePassResult> lastFixturePass;
    std::int32_t passes = 0;
    for (;;) {
        // Stop and close are looked at between passes, so BtnStopTestClick lets the current pass
        // finish.
        if (stopTestRequested_ || closeRequested_) break;
        // A fixture pass whose device was not found has failed without a failed run.
        const bool lastFailed = lastFixturePass ? !lastFixturePass->passed : state_.RunFailed.load() != 0;
        // Cannot end the loop before the first pass: RunFailed was just cleared and no fixture
        // pass has run yet.
        if (lastFailed && model_.IsChecked(C::cbStopOnFailure)) break;
        // Read again before each pass, so an edit counts while the loop runs: after 3 passes,
        // changing 10 to 3 ends it, and a text that is no number ends it with a message.
        const auto limit = PassLimit(model_.Text(C::lbTestLoopCnt));
        if (!limit) {
            ShowPlainMessage(kLoopCountText);
            break;
        }
        if (passes >= *limit) break;
        ++passes;
        ++passesRun_;
        if (fixtureMode) {
            model_.SetEppProgress(0);
            // The fixture pass wraps the ordinary one: it receives RunOnce as a callback and
            // reports its own result, which the failure test above then uses in place of
            // RunFailed.
            lastFixturePass = RunFixturePass(form_, state_, model_, log_, [this, &controls] { RunOnce(controls); });
        } else {
            RunOnce(controls);
        }
    }
    // Sums up from the last fixture pass; nothing is written if the loop ended before one ran.
    if (lastFixturePass && log_ != nullptr) WriteFixtureSummary(*log_, form_.Setting, *lastFixturePass, state_);
}

void MainWindow::RunOnce(const RunControls& controls) {
    if (passRunner_) {
        passRunner_(controls);
    } else {
        DefaultPass(controls);
    }
}

void MainWindow::DefaultPass(const RunControls& controls) {
    // Built anew for each pass, so nothing held in it carries over; form_, model_ and state_ are
    // what the passes share.
    RunEnvironment env(form_, model_, state_);
    env.controls = controls;
    env.view = &model_;
    env.log = log_;
    if (updates_ != nullptr) env.updates = updates_;
    RunMassProduction(env);
}

void MainWindow::Unlock() {
    // Cleared before closeWindow is called below: a FormCloseQuery raised from there would
    // otherwise refuse again.
    runActive_ = false;
    for (const C panel : {C::Panel1, C::Panel2, C::Panel3, C::SerialPanel}) model_.SetEnabled(panel, true);
    model_.SetEnabled(C::btnStartTest2, true);
    model_.ApplyDefaultFocusRule();
    // Follows the default focus rule so that in barcode mode the serial field has the last word.
    if (form_.Setting.EnBarcodeMode != 0) model_.FocusSNEdit(true);
    if (closeRequested_ && closeWindow) closeWindow();
}

void MainWindow::RefreshBtnClick() {
    if (safeRemoveActive_) return;
    model_.SetVisible(C::StatusLabel, false);
    model_.SetProgress(0);
    model_.SetVisible(C::ProgressBar1, false);
    model_.Result().Hide();
    Refresh();
    if (form_.Setting.EnBarcodeMode != 0) {
        model_.FocusSNEdit(true);
        return;
    }
    model_.ApplyDefaultFocusRule();
}

void MainWindow::ResetYieldBtnClick() { ResetYieldCounters(form_.Setting, model_); }

void MainWindow::TreeView1Click(std::optional<std::size_t> selectedNode) {
    // Nodes count from 0 and SelectedPort from 1, since 0 means none: node 0 stores 1. No node, or
    // one past the last slot, keeps the earlier choice.
    if (selectedNode && *selectedNode < kPortSlotCount) SelectedPort.store(static_cast<std::int32_t>(*selectedNode) + 1);
}

void MainWindow::DblClickBtnClick() {
    const std::int32_t selected = SelectedPort.load();
    if (form_.ActivePortCount.load() == 0) return;
    if (selected > 0 && selected <= static_cast<std::int32_t>(kPortSlotCount)) {
        PortSlot& slot = form_.Ports->Slot(static_cast<std::size_t>(selected - 1));
        const PortData port = slot.Snapshot();
        if (port.Selected != 1) return;
        char letter = 0;
        // A failed lookup stores 0, so a letter from an earlier lookup does not stay in the slot.
        if (GetDiskLetter(port.DiskPath, letter) == 0) letter = 0;
        // Written through the slot because port is a snapshot; changing that would not reach the
        // table. It comes before the RDCheck test, so the letter is updated in production mode
        // too.
        slot.Update([letter](PortData& p) { p.DriveLetter = letter; });
        if (!model_.IsChecked(C::RDCheck)) return;
        if (model_.DeviceInfo().Show(*form_.Ports, selected) && showDeviceInformation) showDeviceInformation();
    } else if (selected == 0 && model_.IsChecked(C::RDCheck)) {
        ShowPlainMessage(kSelectPortText);
    }
}

void MainWindow::INILoadBtnClick(const std::optional<std::string>& path) {
    if (!path) return;
    form_.Window.SettingsFilePath = *path;
    LoadINISettings(*path, form_.Setting, form_.Window, model_);
    if (form_.Setting.EnBarcodeMode != 0) model_.SetEnabled(C::SerialPanel, true);
    // During Safe Remove this returns at once: the settings are loaded by then, but the ports are
    // not rescanned.
    RefreshBtnClick();
}

void MainWindow::INISaveBtnClick(const std::optional<std::string>& path) {
    // Gathered before the path is looked at, so even a cancelled dialog brings form_.Setting up to
    // date and reports a bad entry.
    if (const auto error = GatherSettings(model_, form_)) {
        ShowSystemMessage("Error", *error, MessageIcon::Error);
        return;
    }
    if (!path) return;
    // Set before the write, so the path stays the current one even when writing fails.
    form_.Window.SettingsFilePath = *path;
    try {
        WriteINISettings(*path, form_.Setting, form_.Window);
    } catch (const std::exception& error) {
        ShowSystemMessage("Error", error.what(), MessageIcon::Error);
    }
}

void MainWindow::LoadFWButtonClick(const std::optional<std::string>& path) {
    if (!path) return;
    model_.SetText(C::FwFileNameEdit, *path);
    // Stored in the settings as well as the field, so the new name is in place for the rule check
    // below without waiting for the next GatherSettings.
    form_.Setting.FwFileName = *path;
    if (form_.ActivePortCount.load() != 0 && !path->empty()) CheckFirmwareFileRule(model_, form_, [this] { Refresh(); });
}

void MainWindow::PassFormClose() {
    model_.Result().Hide();
    // Falls back to Refresh when START cannot take the focus.
    if (!model_.TryFocus(C::ExecuteBtn)) model_.TryFocus(C::RefreshBtn);
}

bool MainWindow::FormCloseQuery() {
    if (!runActive_ && !safeRemoveActive_) {
        // Only now: a worker's flash write is never cut by the program's own power switch.
        if (form_.Setting.EnEPPTypeC != 0 && state_.fixture.EppDeviceFound && fixturePowerOff) fixturePowerOff();
        UnregisterDiskNotification();
        return true;
    }
    // The window closes once START or Safe Remove has returned.
    closeRequested_ = true;
    // Only a run is told to stop; Safe Remove is left to finish by itself.
    if (runActive_) state_.StopRequested.store(true);
    return false;
}

}  // namespace kmp::console
