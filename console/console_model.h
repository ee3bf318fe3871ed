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

#include "production/port_data.h"
#include "production/settings_view.h"

namespace kmp::console {

struct ControlState {
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool hexKeyFilter = false;
    std::string text;
    std::string caption;
    std::vector<std::string> items;
    std::int32_t itemIndex = -1;
    std::int32_t maxLength = 0;  // 0: no limit
    std::int32_t top = 0;
    std::int32_t position = 0;
    std::uint32_t fontColor = kColorWindowText;
};

class ConsoleModel final : public MainWindowView {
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
    void Type(SettingsControl control, std::string_view text) { SetText(control, text); }
    void Choose(SettingsControl control, std::int32_t index);
    // A key typed into an edit: what reaches the edit (changed or as it is), or nullopt when
    // the edit's key filter drops it.
    [[nodiscard]] std::optional<char> KeyPress(SettingsControl control, char key) const;

    [[nodiscard]] const ControlState& State(SettingsControl control) const;
    [[nodiscard]] std::int32_t TreeImage(std::size_t node) const { return treeImages_.at(node); }
    [[nodiscard]] std::int32_t FocusRequests() const { return focusRequests_; }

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
    std::int32_t focusRequests_ = 0;
};

}  // namespace kmp::console
