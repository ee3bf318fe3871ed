// The engine's start-up and shut-down, in the order the window's life needs them.
#include <exception>
#include <string>

#include "device/system_probes.h"
#include "disk/locks.h"
#include "platform/services.h"
#include "production/port_data.h"
#include "production/production_log.h"
#include "production/production_run_state.h"
#include "production/refresh.h"
#include "production/settings_file.h"
#include "production/yield_file.h"

namespace kmp {

namespace {

// Vista needs its service pack; without it the second half is false too, whatever IsWin6x reports.
bool OffersExFat() {
    return (IsVista() != 0 && IsVistaSp() != 0) ||
           (IsVista() == 0 && (IsWin6x() != 0 || IsWin8() != 0 || IsWin10() != 0));
}

}  // namespace

// Runs once: started_ is set only at the very end, so a start-up that throws leaves it false, and
// ShutDown then saves nothing. View, state, log and rdCheckClick may each be missing, and their
// steps are skipped.
void MainForm::StartUp(EngineStartUp startUp) {
    if (started_) return;
    startUp_ = std::move(startUp);
    MainWindowView* view = startUp_.view;
    // The two locks are process-wide and live as long as the program.
    (void)RelinkLock();
    (void)SpeedTestLock();
    Win2000Flag = IsWin2000();
    if (startUp_.state != nullptr) startUp_.state->Win2000Flag = Win2000Flag != 0;
    ClearProcessSettingsForStartUp();
    if (view != nullptr && OffersExFat()) {
        auto items = view->Items(SettingsControl::FmtTypeComboBox);
        // The selection is read before the list is replaced and put back afterwards. The entry is
        // added before LoadINISettings works on the same view.
        const std::int32_t selected = view->ItemIndex(SettingsControl::FmtTypeComboBox);
        items.emplace_back("exFAT");
        view->SetItems(SettingsControl::FmtTypeComboBox, std::move(items));
        view->SetItemIndex(SettingsControl::FmtTypeComboBox, selected);
    }
    ComputeOsFamily();
    EEPROMFamily = 1;
    // Without a view no file is loaded, so these defaults stay in force.
    Setting = MPSetting{};
    Window.SettingsFilePath = DefaultSettingsFilePath();
    if (view != nullptr) LoadINISettings(Window.SettingsFilePath, Setting, Window, *view);
    EEPROMTypeKey = 0;
    // This refresh and the later one test opposite values of EnEPPTypeC, so fixture mode waits for
    // the later call.
    if (Setting.EnEPPTypeC == 0 && view != nullptr) RefreshDevices(*this, *view);
    if (view != nullptr) {
        view->SetVisible(SettingsControl::ProgressBar1, false);
        view->SetPosition(SettingsControl::ProgressBar1, 0);
        view->SetVisible(SettingsControl::WaitPanel, false);
    }
    // Checked before the log chooses its file; the exception leaves StartUp with RunActive
    // untouched.
    if (!EnsureLogFolder()) throw SettingsLoadError("Cannot create log directory.");
    if (startUp_.log != nullptr) startUp_.log->ChooseFile();
    if (startUp_.rdCheckClick) startUp_.rdCheckClick();
    // The fixture is set up by the refresh, after the log and the engineering lock.
    if (Setting.EnEPPTypeC != 0 && view != nullptr) RefreshDevices(*this, *view);
    if (startUp_.state != nullptr) startUp_.state->RunActive.store(false);
    started_ = true;
}

void MainForm::ShutDown() noexcept {
    if (!started_) return;
    // Cleared before saving, so a second call returns at once and does not save again, even after
    // a failed save.
    started_ = false;
    try {
        SaveSettingsAtShutDown(Setting, Window, startUp_.gatherSettings);
    } catch (const std::exception& error) {
        platform::MessageRequest request;
        request.caption = "Error";
        request.text = error.what();
        // The dialog itself may throw, and an exception leaving a noexcept function would end the
        // program through std::terminate.
        try {
            platform::GetDialogs().ShowMessage(request);
        } catch (...) {  // nothing more to do on the way out
        }
    }
}

}  // namespace kmp
