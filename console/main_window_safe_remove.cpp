// Safe Remove on the main window, and the key '0' that starts it.
#include "console/main_window.h"
#include "production/safe_remove.h"
#include "production/safe_remove_keys.h"

namespace kmp::console {

// The window as Safe Remove sees it. Its busy state holds START, Refresh and Safe Remove and
// drops device events and the refresh timer for the whole removal: a refresh in between would
// rebuild the port table while the eject threads work; the last step's refresh sees the result.
class WindowSafeRemove final : public SafeRemoveConsole {
public:
    explicit WindowSafeRemove(MainWindow& window) : w_(window) {}

    std::int32_t ActivePortCount() override { return w_.form_.ActivePortCount.load(); }
    bool BeginSafeRemoveBusy() override {
        if (w_.safeRemoveActive_) return false;
        w_.safeRemoveActive_ = true;
        w_.model_.SetSafeRemoveBusy(true);
        w_.timers_.KillTimer(kDeviceChangeTimerId);
        return true;
    }
    void EndSafeRemoveBusy() override {
        w_.safeRemoveActive_ = false;
        w_.model_.SetSafeRemoveBusy(false);
        if (w_.closeRequested_ && !w_.runActive_ && w_.closeWindow) w_.closeWindow();
    }
    void PaintSafeRemoveCaptionRed() override {
        w_.model_.SetFontColor(SettingsControl::SafeRmBtn, kColorRed);
        w_.model_.DispatchMessages();  // painted before the first wait
    }
    void DispatchMessages() override { w_.model_.DispatchMessages(); }
    void RefreshDevices() override { w_.Refresh(); }

private:
    MainWindow& w_;
};

void MainWindow::SafeRmBtnClick() {
    WindowSafeRemove console(*this);
    (void)SafeRemove(console, *form_.Ports);
}

void MainWindow::FormKeyPress(char key) {
    Key0State state;
    state.loopDebug = form_.Setting.EnLoopDebug != 0;
    state.rdChecked = model_.IsChecked(SettingsControl::RDCheck);
    state.runActive = runActive_;
    state.safeRemoveEnabled = model_.EffectivelyEnabled(SettingsControl::SafeRmBtn);
    state.key0SafeRemove = form_.Setting.EnKey0SafeRemove != 0;
    if (Key0StartsSafeRemove(key, state)) SafeRmBtnClick();
}

}  // namespace kmp::console
