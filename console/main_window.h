#pragma once
// The main window's handlers over the console model and the engine: device notices and the
// refresh timer, START and its pass loop, Refresh, the port tree, the yield reset, the file
// buttons and closing. No GUI: the widgets call these and mirror the model.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_model.h"
#include "console/engineering_lock.h"
#include "platform/device_notices.h"
#include "platform/system.h"
#include "production/port_data.h"
#include "production/production_run_state.h"
#include "production/run_events.h"

namespace kmp {
class ProductionLog;
}

namespace kmp::console {

inline constexpr std::int32_t kDeviceChangeTimerId = 17;
inline constexpr std::int32_t kArrivalDelayMs = 1500;
inline constexpr std::int32_t kRemovalDelayMs = 200;
// The Type-C fixture's presence reminder: on from the window's creation, every 10 s.
inline constexpr std::int32_t kFixtureTimerId = 18;
inline constexpr std::int32_t kFixtureTimerMs = 10000;
inline constexpr std::string_view kFixtureMissingText = "Please plus Control EPP Device !!";

enum class DeviceEvent { Arrival, RemoveComplete, Other };
// The kind of notice: a disk interface or a volume arm the timer; a port or a device node do not.
enum class DeviceNoticeKind { DeviceInterface, Volume, Other };

// The window's one-shot timers (set again: restarted with the new delay).
class WindowTimers {
public:
    virtual ~WindowTimers() = default;
    virtual void SetTimer(std::int32_t id, std::int32_t ms) = 0;
    virtual void KillTimer(std::int32_t id) = 0;
};

// The 1-based port last picked in the port tree; 0: none yet.
inline std::atomic<std::int32_t> SelectedPort{0};

inline constexpr std::string_view kLoopCountText = "Loop Count must be a whole number!";
inline constexpr std::string_view kSelectPortText = "Please select one port to display by left port view first!!";

class MainWindow {
public:
    // One production pass (the run, or a test's stand-in); `controls` as START captured them.
    using PassRunner = std::function<void(const RunControls& controls)>;

    MainWindow(MainForm& form, ConsoleModel& model, RunState& state, WindowTimers& timers);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Where a pass goes; unset: RunMassProduction on this window.
    void SetPassRunner(PassRunner runner) { passRunner_ = std::move(runner); }
    void SetLog(ProductionLog* log) { log_ = log; }
    // The queue the run's workers post to; the process's queue unless set.
    void SetUpdateQueue(PortUpdateQueue* queue) { updates_ = queue; }
    // The device refresh; RefreshDevices on this window unless set.
    void SetRefresher(std::function<void()> refresher) { refresher_ = std::move(refresher); }
    // The engineering lock's pass-phrase hashes, read once at start-up; the built-in ones
    // unless set.
    void SetPassPhraseHashes(PassPhraseHashes hashes) { passHashes_ = std::move(hashes); }
    // After the Device Information window was opened or raised (the widgets show it).
    std::function<void()> showDeviceInformation;
    // Asked to close while a run lasted: the window closes once START has returned.
    std::function<void()> closeWindow;
    // The Type-C fixture's power switched off at close, once no worker runs any more (the
    // fixture mode sets it).
    std::function<void()> fixturePowerOff;

    // Runs a task on the window's thread (device notices arrive on any thread); unset: at once.
    // Set it before FormCreate.
    std::function<void(std::function<void()>)> postToWindow;

    std::string windowCaption;

    [[nodiscard]] bool RunActive() const { return runActive_; }
    [[nodiscard]] std::int32_t PassesRun() const { return passesRun_; }

    // The creation handler: the disk notices registered, the serial edits' layout, the caption
    // from the program file's version, the loop-debug panel.
    void FormCreate();
    void WMDeviceChange(DeviceEvent event, DeviceNoticeKind kind);
    void WMTimer(std::int32_t id);
    // The port-list update: pending results counted, the list rebuilt.
    void WMRefreshPortList();
    // Window activation: what a repaint would do in barcode mode.
    void FormActivate();

    void ExecuteBtnClick();
    void BtnStopTestClick() { stopTestRequested_ = true; }
    void RefreshBtnClick();
    void ResetYieldBtnClick();
    void TreeView1Click(std::optional<std::size_t> selectedNode);
    void DblClickBtnClick();
    // "RD Version" clicked, and the start-up's one call: lock at once, or ask for the pass
    // phrase and unlock on a match.
    void RDCheckClick();
    // "Safe Remove", the key '0' and the end of a run with MPSafeRemove.
    void SafeRmBtnClick();
    [[nodiscard]] bool SafeRemoveActive() const { return safeRemoveActive_; }
    // The window's key preview: every key typed in the window before its control takes it
    // (the key is never consumed).
    void FormKeyPress(char key);
    // The file buttons after their dialogs; nullopt: cancelled.
    void INILoadBtnClick(const std::optional<std::string>& path);
    void INISaveBtnClick(const std::optional<std::string>& path);
    void LoadFWButtonClick(const std::optional<std::string>& path);
    // The result window closed by the operator.
    void PassFormClose();
    // True when the window may go now (the fixture's power is then switched off and the disk
    // notices unregistered); during a run the close waits for START to return and the workers
    // are asked to stop at their next step.
    bool FormCloseQuery();

    // START's parts, for the widgets and tests.
    [[nodiscard]] bool CloseRequested() const { return closeRequested_; }

private:
    friend class WindowSafeRemove;
    void RunPasses(const RunControls& controls);
    void RunOnce(const RunControls& controls);
    void FixtureTimer();
    bool ChecksPass();
    void Unlock();
    void DefaultPass(const RunControls& controls);
    void Refresh();
    void RegisterDiskNotification();
    void UnregisterDiskNotification();

    MainForm& form_;
    ConsoleModel& model_;
    RunState& state_;
    WindowTimers& timers_;
    PassRunner passRunner_;
    ProductionLog* log_ = nullptr;
    PortUpdateQueue* updates_ = nullptr;
    std::function<void()> refresher_;
    bool runActive_ = false;
    bool safeRemoveActive_ = false;
    PassPhraseHashes passHashes_ = DefaultPassPhraseHashes();
    bool stopTestRequested_ = false;
    bool closeRequested_ = false;
    std::int32_t passesRun_ = 0;
    // Without one (the registration failed) the window works without device events.
    std::optional<platform::DeviceNoticeHandle> notificationHandle_;
    platform::DeviceNotices* notices_ = nullptr;  // where it was registered
};

// The loop's pass limit from the "Loop Count" text: 1000 for an empty text or one below 1,
// nullopt for a text that is not a whole number.
[[nodiscard]] std::optional<std::int32_t> PassLimit(std::string_view loopCountText);

// "Dorvane M.P. Tool v1.2.3.4"; without a version only the tool's name, so that no made-up
// number reaches the line's screen.
[[nodiscard]] std::string WindowCaption(const std::optional<platform::FileVersion>& version);

// The folder part of a path: up to and including its last "\", "/" or drive colon.
[[nodiscard]] std::string FolderPart(std::string_view path);

}  // namespace kmp::console
