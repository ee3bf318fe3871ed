#pragma once
// The main window's controls without a GUI: each control's own state and the reactions that a
// click or a text change runs. The widgets only mirror it and forward the operator's events;
// the settings reader, the refresh, the EEPROM builder and the tests drive it directly.
//
// Semantics kept from the window system the program was made for: visible and enabled are a
// control's own flags (a hidden group leaves its boxes visible); setting a box to another state
// from code runs its click reaction, and setting another text runs the edit's change reaction,
// exactly as the operator's action does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/device_information_window.h"
#include "console/port_list.h"
#include "console/result_window.h"
#include "production/port_data.h"
#include "production/run_console.h"
#include "production/safe_remove_keys.h"
#include "production/settings_view.h"

namespace kmp::console {

// The number edits' key filters: which keys reach the edit (digits always do).
enum class DigitKeys { Any, DigitsAndBackspace, DigitsAndControl };

struct ControlState {
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool hexKeyFilter = false;
    DigitKeys digitKeys = DigitKeys::Any;
    std::string text;
    std::string caption;
    std::vector<std::string> items;
    std::int32_t itemIndex = -1;
    std::int32_t maxLength = 0;  // 0: no limit; limits the operator's typing, not texts set from code
    std::int32_t top = 0;
    std::int32_t position = 0;
    std::uint32_t fontColor = kColorWindowText;
};

class ConsoleModel final : public MainWindowView, public RunConsole {
public:
    using Reaction = std::function<void()>;

    // The model runs the window's reactions on `form` (not owned; it outlives the model).
    explicit ConsoleModel(MainForm& form);

    // The reaction of a box's click or an edit's or list's change. Each control has one; a
    // later call replaces it (and an empty one removes it).
    void SetClickReaction(SettingsControl control, Reaction reaction);
    void SetChangeReaction(SettingsControl control, Reaction reaction);

    // The operator's actions: a click flips a box and runs its reaction; typing sets a text;
    // choosing an entry selects it and runs the list's change reaction.
    void Click(SettingsControl control);
    void Type(SettingsControl control, std::string_view text);
    void Choose(SettingsControl control, std::int32_t index);
    // A key typed into an edit: what reaches the edit (changed or as it is), or nullopt when
    // the edit's key filter drops it.
    [[nodiscard]] std::optional<char> KeyPress(SettingsControl control, char key) const;

    [[nodiscard]] const ControlState& State(SettingsControl control) const;
    [[nodiscard]] std::int32_t TreeImage(std::size_t node) const { return treeImages_.at(node); }
    [[nodiscard]] std::int32_t FocusRequests() const { return focusRequests_; }

    // The control that contains `control` (a panel or a group), or nullopt at the window.
    [[nodiscard]] static std::optional<SettingsControl> Parent(SettingsControl control);
    // The state input and focus obey: the control's own flag and every parent's, and no hold.
    [[nodiscard]] bool EffectivelyVisible(SettingsControl control) const;
    [[nodiscard]] bool EffectivelyEnabled(SettingsControl control) const;
    // Held disabled whatever its own flag says: by the engineering lock (as the settings and
    // "RD Version" stand now) or by Safe Remove's busy state. Loads, refreshes and handlers set
    // only own flags, so none of them can lift a hold; the copies START makes never see one.
    [[nodiscard]] bool HeldDisabled(SettingsControl control) const;
    // What the control's widget shows (its parents' widgets add theirs): own flag and no hold.
    [[nodiscard]] bool EnabledForInput(SettingsControl control) const;
    // While Safe Remove lasts: START, "Start Test", Refresh and Safe Remove held.
    void SetSafeRemoveBusy(bool busy) { safeRemoveBusy_ = busy; }
    [[nodiscard]] bool SafeRemoveBusy() const { return safeRemoveBusy_; }

    // Focus: a control that is not effectively visible and enabled does not take it.
    bool TryFocus(SettingsControl control);
    [[nodiscard]] std::optional<SettingsControl> Focused() const { return focused_; }
    // Counts the moves: the widgets move the focus once per move, and the operator's own
    // clicks and Tab keys move it freely in between.
    [[nodiscard]] std::int32_t FocusMoves() const { return focusMoves_; }
    // The default rule: nothing while the result window shows; START when it can take the
    // focus, else Refresh.
    void ApplyDefaultFocusRule();
    // What the barcode focus rule needs of the engine and the settings (the EEPROM update
    // box, the auto-start gate, the ports in use); set by the window. Unset: never focused.
    std::function<SnFocusState()> serialFocusInputs;

    // The port tree and list as the last rebuild left them.
    [[nodiscard]] const PortListView& PortList() const { return portList_; }
    [[nodiscard]] const std::string& TreeText(std::size_t node) const { return treeTexts_.at(node); }
    // The progress bar's value and the third status panel.
    [[nodiscard]] std::int32_t Progress() const { return State(SettingsControl::ProgressBar1).position; }
    void SetProgress(std::int32_t percent);
    // The Type-C fixture's progress, 0-100; a fixture pass starts it at 0.
    void SetEppProgress(std::uint8_t percent) { eppProgress_ = percent; }
    [[nodiscard]] std::uint8_t EppProgress() const { return eppProgress_; }

    [[nodiscard]] ResultWindow& Result() { return result_; }
    [[nodiscard]] const ResultWindow& Result() const { return result_; }
    [[nodiscard]] DeviceInformationWindow& DeviceInfo() { return deviceInfo_; }
    [[nodiscard]] const DeviceInformationWindow& DeviceInfo() const { return deviceInfo_; }
    [[nodiscard]] BusyAnimation& Busy() { return busy_; }
    [[nodiscard]] const BusyAnimation& Busy() const { return busy_; }

    // What the run console's calls reach beyond the controls; set by the window.
    std::function<void()> onDispatch;
    std::function<void()> onRefresh;
    std::function<void()> onSafeRemove;
    std::function<void()> onPortListRebuilt;  // after every rebuild (the widgets repaint)
    std::function<void()> onStopFixtureTimer;  // the presence timer stopped (the window's timers)

    // The fixture's presence timer, once stopped by a settings load, never starts again.
    [[nodiscard]] bool FixtureTimerStopped() const { return fixtureTimerStopped_; }

    // RunConsole
    void MarkPortInUse(std::size_t slotIndex, bool inUse) override;
    void StartProgress() override;
    void ShowBusy() override;
    void StopBusy() override;
    void DispatchMessages() override;
    void PortListChanged() override;
    void SetSerialEdits(std::string_view stringA, std::string_view stringB, std::string_view string3) override;
    void ShowResultWindow(bool pass) override;
    void ShowStatusLabel(std::string_view text, std::uint32_t color) override;
    void ShowCcLabel(std::string_view text, std::uint32_t color) override;
    void RefreshDevices() override;
    void SafeRemove() override;

    // SettingsView
    void SetText(SettingsControl control, std::string_view text) override;
    void SetCaption(SettingsControl control, std::string_view caption) override;
    void SetChecked(SettingsControl control, bool checked) override;
    [[nodiscard]] bool IsChecked(SettingsControl control) const override;
    void SetEnabled(SettingsControl control, bool enabled) override;
    void SetVisible(SettingsControl control, bool visible) override;
    void SetItemIndex(SettingsControl control, std::int32_t index) override;
    void SetMaxLength(SettingsControl control, std::int32_t length) override;
    void StopFixtureTimer() override;
    void ManuProdSosctlchkClick() override;
    void InquirySosctlchkClick() override;
    void EEPROMTypeChange() override;

    // MainWindowView
    [[nodiscard]] std::string Text(SettingsControl control) const override;
    [[nodiscard]] bool IsVisible(SettingsControl control) const override;
    [[nodiscard]] bool IsEnabled(SettingsControl control) const override;
    [[nodiscard]] std::int32_t ItemIndex(SettingsControl control) const override;
    void SetItems(SettingsControl control, std::vector<std::string> items) override;
    [[nodiscard]] std::vector<std::string> Items(SettingsControl control) const override;
    void SetFontColor(SettingsControl control, std::uint32_t color) override;
    [[nodiscard]] std::uint32_t FontColor(SettingsControl control) const override;
    void SetTop(SettingsControl control, std::int32_t top) override;
    [[nodiscard]] std::int32_t Top(SettingsControl control) const override;
    void SetPosition(SettingsControl control, std::int32_t position) override;
    void SetHexKeyFilter(SettingsControl control, bool on) override;
    void SetTreeImage(std::size_t node, std::int32_t image) override;
    void FocusSNEdit(bool clear) override;

private:
    ControlState& Mutable(SettingsControl control) { return controls_[control]; }
    void Run(const std::map<SettingsControl, Reaction>& reactions, SettingsControl control);
    void InstallEEPROMReactions();

    MainForm& form_;
    std::map<SettingsControl, ControlState> controls_;
    std::map<SettingsControl, Reaction> clickReactions_;
    std::map<SettingsControl, Reaction> changeReactions_;
    std::array<std::int32_t, kTreeNodeCount> treeImages_{};
    std::array<std::string, kTreeNodeCount> treeTexts_;
    std::int32_t focusRequests_ = 0;
    std::optional<SettingsControl> focused_;
    std::int32_t focusMoves_ = 0;
    PortListView portList_;
    ResultWindow result_;
    BusyAnimation busy_;
    DeviceInformationWindow deviceInfo_;
    bool safeRemoveBusy_ = false;
    std::uint8_t eppProgress_ = 0;
    bool fixtureTimerStopped_ = false;
};

}  // namespace kmp::console
