#include "console/console_model.h"

#include <utility>

#include "production/eeprom_builder.h"
#include "production/process_settings.h"

namespace kmp::console {

namespace {

using C = SettingsControl;

const ControlState& DefaultState() {
    static const ControlState state;
    return state;
}

}  // namespace

ConsoleModel::ConsoleModel(MainForm& form) : form_(form) {
    // Entries the window is designed with.
    Mutable(C::EEPROMType).items = {"Type 1", "Type 2", "Type 3"};
    Mutable(C::EEPROMType).itemIndex = 2;
    Mutable(C::FmtTypeComboBox).items = {"NTFS", "FAT32"};
    Mutable(C::FmtSecPerClusCbox).items = {"Default", "512", "4096", "32768"};
    Mutable(C::D745FlashComboBox).items = {"ATMELAT 49BV512", "PMC OM39LV512", "SST SST39LF512 "};
    Mutable(C::SafeRmBtn).caption = "Safe Remove";
    Mutable(C::ExecuteBtn).caption = "START";
    Mutable(C::StrALabel).caption = "Manuf.String";
    // The ID edits of both groups and the maximum serial take hexadecimal digits only.
    for (const C edit : {C::VendorIDEdit, C::ProductIDEdit, C::vfVIDEdit, C::vfPIDEdit, C::maxSNEdit}) {
        Mutable(edit).hexKeyFilter = true;
    }
    InstallEEPROMReactions();
}

void ConsoleModel::InstallEEPROMReactions() {
    SetChangeReaction(C::EEPROMType, [this] { kmp::EEPROMTypeChange(form_, *this); });
    SetClickReaction(C::StrA2SNChk, [this] { kmp::StrA2SNChkClick(form_, *this); });
    SetClickReaction(C::StrA2DiskStrChk, [this] { kmp::StrA2DiskStrChkClick(form_, *this); });
    SetClickReaction(C::InquirySosctlchk, [this] { kmp::InquirySosctlchkClick(form_, *this); });
    SetClickReaction(C::ManuProdSosctlchk, [this] { kmp::ManuProdSosctlchkClick(form_, *this); });
    SetClickReaction(C::StrBFromDiskSNChk, [this] { kmp::StrBFromDiskSNChkClick(form_, *this); });
    for (const C edit : {C::StringAEdit, C::StringBEdit, C::String3Edit, C::VendorStrEdit, C::ProdStrEdit}) {
        SetChangeReaction(edit, [this, edit] { kmp::StringAEditChange(form_, *this, edit); });
    }
    for (const C edit : {C::VendorIDEdit, C::ProductIDEdit}) {
        SetChangeReaction(edit, [this, edit] { kmp::VenderIDEditChange(form_, *this, edit); });
    }
    SetChangeReaction(C::StringCEdit, [this] { kmp::StringCEditChange(form_, *this); });
}

void ConsoleModel::SetClickReaction(SettingsControl control, Reaction reaction) {
    clickReactions_[control] = std::move(reaction);
}

void ConsoleModel::SetChangeReaction(SettingsControl control, Reaction reaction) {
    changeReactions_[control] = std::move(reaction);
}

void ConsoleModel::Run(const std::map<SettingsControl, Reaction>& reactions, SettingsControl control) {
    const auto found = reactions.find(control);
    if (found == reactions.end() || !found->second) return;
    // A copy: the reaction may replace itself while it runs.
    const Reaction reaction = found->second;
    reaction();
}

void ConsoleModel::Click(SettingsControl control) {
    Mutable(control).checked = !IsChecked(control);
    Run(clickReactions_, control);
}

void ConsoleModel::Choose(SettingsControl control, std::int32_t index) {
    Mutable(control).itemIndex = index;
    Run(changeReactions_, control);
}

std::optional<char> ConsoleModel::KeyPress(SettingsControl control, char key) const {
    if (!State(control).hexKeyFilter) return key;
    return FilterHexKey(key, MPSnAToZ != 0);
}

const ControlState& ConsoleModel::State(SettingsControl control) const {
    const auto found = controls_.find(control);
    return found == controls_.end() ? DefaultState() : found->second;
}

void ConsoleModel::SetText(SettingsControl control, std::string_view text) {
    ControlState& state = Mutable(control);
    std::string_view kept = text;
    if (state.maxLength > 0 && kept.size() > static_cast<std::size_t>(state.maxLength)) {
        kept = kept.substr(0, static_cast<std::size_t>(state.maxLength));
    }
    if (state.text == kept) return;
    state.text = std::string(kept);
    Run(changeReactions_, control);
}

void ConsoleModel::SetCaption(SettingsControl control, std::string_view caption) {
    Mutable(control).caption = std::string(caption);
}

void ConsoleModel::SetChecked(SettingsControl control, bool checked) {
    if (IsChecked(control) == checked) return;
    Mutable(control).checked = checked;
    Run(clickReactions_, control);
}

bool ConsoleModel::IsChecked(SettingsControl control) const { return State(control).checked; }
void ConsoleModel::SetEnabled(SettingsControl control, bool enabled) { Mutable(control).enabled = enabled; }
void ConsoleModel::SetVisible(SettingsControl control, bool visible) { Mutable(control).visible = visible; }

void ConsoleModel::SetItemIndex(SettingsControl control, std::int32_t index) {
    ControlState& state = Mutable(control);
    const auto count = static_cast<std::int32_t>(state.items.size());
    if (index >= count) index = count - 1;  // a list of two entries asked for its third
    if (index < -1) index = -1;
    state.itemIndex = index;
}

void ConsoleModel::SetMaxLength(SettingsControl control, std::int32_t length) { Mutable(control).maxLength = length; }

void ConsoleModel::StopFixtureTimer() {}  // the fixture timer joins with the fixture mode

void ConsoleModel::ManuProdSosctlchkClick() { kmp::ManuProdSosctlchkClick(form_, *this); }
void ConsoleModel::InquirySosctlchkClick() { kmp::InquirySosctlchkClick(form_, *this); }
void ConsoleModel::EEPROMTypeChange() { kmp::EEPROMTypeChange(form_, *this); }

std::string ConsoleModel::Text(SettingsControl control) const { return State(control).text; }
bool ConsoleModel::IsVisible(SettingsControl control) const { return State(control).visible; }
bool ConsoleModel::IsEnabled(SettingsControl control) const { return State(control).enabled; }
std::int32_t ConsoleModel::ItemIndex(SettingsControl control) const { return State(control).itemIndex; }

void ConsoleModel::SetItems(SettingsControl control, std::vector<std::string> items) {
    ControlState& state = Mutable(control);
    state.items = std::move(items);
    state.itemIndex = -1;
}

std::vector<std::string> ConsoleModel::Items(SettingsControl control) const { return State(control).items; }
void ConsoleModel::SetFontColor(SettingsControl control, std::uint32_t color) { Mutable(control).fontColor = color; }
std::uint32_t ConsoleModel::FontColor(SettingsControl control) const { return State(control).fontColor; }
void ConsoleModel::SetTop(SettingsControl control, std::int32_t top) { Mutable(control).top = top; }
std::int32_t ConsoleModel::Top(SettingsControl control) const { return State(control).top; }
void ConsoleModel::SetPosition(SettingsControl control, std::int32_t position) { Mutable(control).position = position; }
void ConsoleModel::SetHexKeyFilter(SettingsControl control, bool on) { Mutable(control).hexKeyFilter = on; }

void ConsoleModel::SetTreeImage(std::size_t node, std::int32_t image) {
    if (node < treeImages_.size()) treeImages_[node] = image;
}

// The barcode focus rule joins with barcode mode; until then only the request is counted.
void ConsoleModel::FocusSNEdit(bool /*clear*/) { ++focusRequests_; }

}  // namespace kmp::console
