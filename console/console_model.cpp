/*
 * Keeps the production window as data: a state for each control, and reactions that run when a
 * text, a check mark or a choice changes. The reactions call the EEPROM handlers with the form and
 * this model, so a handler can write further controls and start further reactions; setters that
 * ignore equal values bring such chains to rest. Port rows and overall progress are worked out
 * from a snapshot of the form's ports. Work outside the model, such as a refresh or a safe
 * removal, goes to callbacks that may be unset.
 */
#include "console/console_model.h"

#include <initializer_list>
#include <utility>

#include "production/eeprom_builder.h"
#include "production/process_settings.h"
#include "production/yield_file.h"

namespace kmp::console {

namespace {

using C = SettingsControl;

// State hands out a reference to this object for a control without an entry, so it has to outlive
// the call and is shared by all such controls.
const ControlState& DefaultState() {
    static const ControlState state;
    return state;
}

struct Containment {
    C parent;
    std::initializer_list<C> children;
};

// Which panel or group holds which control, as the window is laid out.
const std::map<C, C>& ParentTable() {
    static const std::map<C, C> table = [] {
        const Containment layout[] = {
            {C::Panel1, {C::INILoadBtn, C::INISaveBtn, C::CapChkCmbx, C::CapacityUserDefEdit, C::FreeSpaceEdit,
                         C::RDCheck, C::ExecutionGroup, C::EEPROMSettingGroup, C::EEVerifyGroup, C::FirmwareGroup,
                         C::FlashTypeGroup, C::CopyGroup, C::ProdModalPanel}},
            {C::ExecutionGroup, {C::PartitionCheckBox, C::GPTCheckBox, C::FormatCheckBox, C::FmtTypeComboBox,
                                 C::FmtSecPerClusCbox, C::VolumeLabeledEdit, C::RWTestCheckBox, C::EEPROMCheckBox,
                                 C::EEPROMVerifyBox, C::enU3CheckBox, C::enU31Gen2CheckBox}},
            {C::EEPROMSettingGroup, {C::EEPROMType, C::VendorIDEdit, C::ProductIDEdit, C::StringAEdit, C::StringBEdit,
                                     C::StringCEdit, C::VendorStrEdit, C::ProdStrEdit, C::StrA2SNChk,
                                     C::StrA2DiskStrChk, C::TimerEdit, C::RevisionEdit, C::OddSizeEdit,
                                     C::ManuProdSosctlchk, C::InquirySosctlchk, C::StrAAutoInc, C::StrBFromDiskSNChk,
                                     C::StrALabel, C::SerialOptionsPanel}},
            {C::SerialOptionsPanel, {C::Str3AutoInc, C::EnableUSBFirst, C::maxSNEdit}},
            {C::SerialPanel, {C::String3Edit}},
            {C::EEVerifyGroup, {C::vfVIDEdit, C::vfPIDEdit, C::vfStringAEdit, C::vfStringBEdit, C::vfDiskNameEdit,
                                C::vfVolumnLabelEdit, C::vfHDDFWRevEdit, C::vfDiskNameChk, C::vfVolLabelChk,
                                C::vfHDDFWRevChk}},
            {C::FirmwareGroup, {C::FWUpdateCheckBox, C::FWCheckBox, C::cbCloneProduct, C::cbEraseFlash,
                                C::LoadFWButton, C::FwFileNameEdit}},
            {C::FlashTypeGroup, {C::D745FlashComboBox}},
            {C::CopyGroup, {C::SWCopyChkBox, C::enFolderCPChk, C::bAdvCompareChk, C::SwImgPathEdit, C::DstISOEdit}},
            {C::Panel2, {C::TreeView1, C::ListView1}},
            {C::Panel3, {C::RefreshBtn, C::ExecuteBtn, C::SafeRmBtn, C::CloseBtn, C::USB3Panel, C::StatusLabel,
                         C::WaitPanel, C::YieldEdit, C::ResetYieldBtn, C::CCLabel}},
            {C::DebugPanel, {C::cbStopOnFailure, C::lbTestLoopCnt, C::btnStartTest2, C::BtnStopTest}},
        };
        std::map<C, C> parents;
        for (const Containment& group : layout) {
            // A child has one parent: if it were listed twice, the later group would replace the
            // earlier one.
            for (const C child : group.children) parents[child] = group.parent;
        }
        return parents;
    }();
    return table;
}

}  // namespace

// Sets only what differs from the default state. The values are written straight into the states
// and not through the setters, and the reactions are installed last, so no handler runs during
// construction.
ConsoleModel::ConsoleModel(MainForm& form) : form_(form) {
    // Entries the window is designed with.
    Mutable(C::EEPROMType).items = {"Type 1", "Type 2", "Type 3"};
    Mutable(C::EEPROMType).itemIndex = 2;
    // The order of entries matters, since choices travel as numbers: CaptureRunControls passes on
    // index 1 for "FAT32".
    Mutable(C::FmtTypeComboBox).items = {"NTFS", "FAT32"};
    Mutable(C::FmtSecPerClusCbox).items = {"Default", "512", "4096", "32768"};
    Mutable(C::D745FlashComboBox).items = {"ATMELAT 49BV512", "PMC OM39LV512", "SST SST39LF512 "};
    Mutable(C::SafeRmBtn).caption = "Safe Remove";
    Mutable(C::ExecuteBtn).caption = "START";
    Mutable(C::StrALabel).caption = "Manuf.String";
    Mutable(C::CapChkCmbx).items = {"Don't Care", "User Def.", "80 GB",  "120 GB", "160 GB", "250 GB", "320 GB",
                                    "400 GB",     "500 GB",    "640 GB", "750 GB", "1T",     "1T 5",   "2T"};
    Mutable(C::RefreshBtn).caption = "Refresh";
    Mutable(C::CloseBtn).caption = "Close";
    Mutable(C::INILoadBtn).caption = "Load INI";
    Mutable(C::INISaveBtn).caption = "Save INI";
    Mutable(C::ResetYieldBtn).caption = "Reset";
    Mutable(C::btnStartTest2).caption = "Start Test";
    Mutable(C::BtnStopTest).caption = "Stop Test";
    Mutable(C::cbStopOnFailure).caption = "StopOnFail";
    Mutable(C::lbTestLoopCnt).caption = "Loop Count";
    // Design-time states.
    Mutable(C::cbStopOnFailure).checked = true;
    Mutable(C::lbTestLoopCnt).text = "1";
    Mutable(C::DebugPanel).visible = false;
    Mutable(C::cbEraseFlash).visible = false;
    Mutable(C::GPTCheckBox).enabled = false;
    Mutable(C::FmtSecPerClusCbox).visible = false;
    Mutable(C::LoadFWButton).enabled = false;
    Mutable(C::FlashTypeGroup).visible = false;  // until a refresh finds a chip-745 bridge
    // Shown with their boxes, which start unchecked.
    Mutable(C::EEPROMSettingGroup).visible = false;
    Mutable(C::SerialPanel).visible = false;
    Mutable(C::EEVerifyGroup).visible = false;
    Mutable(C::ProdModalPanel).visible = false;
    Mutable(C::WaitPanel).visible = false;
    Mutable(C::ProgressBar1).visible = false;
    Mutable(C::StatusLabel).visible = false;
    Mutable(C::StatusBarPercent).text = "0%";
    treeTexts_.fill("Port");
    // The ID edits of both groups and the maximum serial take hexadecimal digits only.
    for (const C edit : {C::VendorIDEdit, C::ProductIDEdit, C::vfVIDEdit, C::vfPIDEdit, C::maxSNEdit}) {
        Mutable(edit).hexKeyFilter = true;
    }
    // This edit lets backspace through as its only control character, whereas the three below
    // accept all of them.
    Mutable(C::CapacityUserDefEdit).digitKeys = DigitKeys::DigitsAndBackspace;
    for (const C edit : {C::TimerEdit, C::RevisionEdit, C::OddSizeEdit}) {
        Mutable(edit).digitKeys = DigitKeys::DigitsAndControl;
    }
    // Type cuts its text to these lengths. SetText does not, so a value set by the program may be
    // longer.
    const std::pair<C, std::int32_t> lengths[] = {
        {C::CapacityUserDefEdit, 6}, {C::TimerEdit, 8},      {C::RevisionEdit, 4},   {C::OddSizeEdit, 4},
        {C::vfVIDEdit, 4},           {C::vfPIDEdit, 4},      {C::vfStringAEdit, 31}, {C::vfStringBEdit, 31},
        {C::vfHDDFWRevEdit, 8},
    };
    for (const auto& [edit, length] : lengths) Mutable(edit).maxLength = length;
    Mutable(C::RevisionEdit).text = "0000";
    InstallEEPROMReactions();
}

// The reactions hold a pointer to this model, so it has to stay at its address while they can run.
// Edits that share a handler are captured by value, which tells the handler which of them changed.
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

// Replaces an earlier reaction of the same control. An empty function switches it off, because Run
// skips it.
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

// Flips the check mark before the reaction runs, so that the handler reads the new state.
// Visibility and the enabled flag are not consulted here.
void ConsoleModel::Click(SettingsControl control) {
    Mutable(control).checked = !IsChecked(control);
    Run(clickReactions_, control);
}

// Runs the reaction even if the same entry is chosen again, and stores the index as given.
// SetItemIndex differs in both points: it limits the index and runs nothing.
void ConsoleModel::Choose(SettingsControl control, std::int32_t index) {
    Mutable(control).itemIndex = index;
    Run(changeReactions_, control);
}

// Tells which character the control would take for a key, or nothing if the key is swallowed. The
// text itself is not changed. The hexadecimal filter comes first, so it decides alone for a
// control that has both kinds.
std::optional<char> ConsoleModel::KeyPress(SettingsControl control, char key) const {
    const ControlState& state = State(control);
    if (state.hexKeyFilter) return FilterHexKey(key, MPSnAToZ != 0);
    // Compared as an unsigned value: where char is signed, E4h would be negative, count as below
    // 20h and pass as a control character.
    const auto byte = static_cast<unsigned char>(key);
    switch (state.digitKeys) {
        case DigitKeys::Any: return key;
        case DigitKeys::DigitsAndBackspace:
            if ((key >= '0' && key <= '9') || key == '\b') return key;
            return std::nullopt;
        case DigitKeys::DigitsAndControl:
            if ((key >= '0' && key <= '9') || byte < 0x20 || byte == 0x7F) return key;
            return std::nullopt;
    }
    return key;
}

// Replaces the whole text as if it had been entered at once. With a limit of 4, "12345" becomes
// "1234"; a limit of 0 means none. The limit counts bytes, and the key filters are not applied.
void ConsoleModel::Type(SettingsControl control, std::string_view text) {
    const std::int32_t limit = State(control).maxLength;
    if (limit > 0 && text.size() > static_cast<std::size_t>(limit)) text = text.substr(0, static_cast<std::size_t>(limit));
    SetText(control, text);
}

const ControlState& ConsoleModel::State(SettingsControl control) const {
    const auto found = controls_.find(control);
    return found == controls_.end() ? DefaultState() : found->second;
}

// An equal text returns early without a reaction, which stops two edits that write each other from
// going on forever. The new text is stored first, so the handler can read it back.
void ConsoleModel::SetText(SettingsControl control, std::string_view text) {
    ControlState& state = Mutable(control);
    if (state.text == text) return;
    state.text = std::string(text);
    Run(changeReactions_, control);
}

void ConsoleModel::SetCaption(SettingsControl control, std::string_view caption) {
    Mutable(control).caption = std::string(caption);
}

// A change by the program runs the same reaction as a click, but only if the state really changes.
// Handlers that set other boxes rely on this to come to an end.
void ConsoleModel::SetChecked(SettingsControl control, bool checked) {
    if (IsChecked(control) == checked) return;
    Mutable(control).checked = checked;
    Run(clickReactions_, control);
}

bool ConsoleModel::IsChecked(SettingsControl control) const { return State(control).checked; }
void ConsoleModel::SetEnabled(SettingsControl control, bool enabled) { Mutable(control).enabled = enabled; }
void ConsoleModel::SetVisible(SettingsControl control, bool visible) { Mutable(control).visible = visible; }

// Limits the index to the range from -1, for no choice, to the last entry: with three entries, 7
// becomes 2. An empty list always ends at -1. No reaction runs, so a caller that needs one has to
// start it.
void ConsoleModel::SetItemIndex(SettingsControl control, std::int32_t index) {
    ControlState& state = Mutable(control);
    const auto count = static_cast<std::int32_t>(state.items.size());
    if (index >= count) index = count - 1;  // a list of two entries asked for its third
    if (index < -1) index = -1;
    state.itemIndex = index;
}

void ConsoleModel::SetMaxLength(SettingsControl control, std::int32_t length) { Mutable(control).maxLength = length; }

void ConsoleModel::StopFixtureTimer() {
    // Set before the callback, and also when there is none, so the request is on record either
    // way.
    fixtureTimerStopped_ = true;
    if (onStopFixtureTimer) onStopFixtureTimer();
}

// These three run the handlers alone. The box or list keeps its state, whereas Click would flip
// the box first.
void ConsoleModel::ManuProdSosctlchkClick() { kmp::ManuProdSosctlchkClick(form_, *this); }
void ConsoleModel::InquirySosctlchkClick() { kmp::InquirySosctlchkClick(form_, *this); }
void ConsoleModel::EEPROMTypeChange() { kmp::EEPROMTypeChange(form_, *this); }

std::string ConsoleModel::Text(SettingsControl control) const { return State(control).text; }
bool ConsoleModel::IsVisible(SettingsControl control) const { return State(control).visible; }
bool ConsoleModel::IsEnabled(SettingsControl control) const { return State(control).enabled; }
std::int32_t ConsoleModel::ItemIndex(SettingsControl control) const { return State(control).itemIndex; }

// The old index would point into a different list, so the choice is dropped. Set the items first
// and the index afterwards.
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
    // A node outside the tree is ignored, so callers can pass a slot index unchecked.
    if (node < treeImages_.size()) treeImages_[node] = image;
}

std::optional<SettingsControl> ConsoleModel::Parent(SettingsControl control) {
    const auto& table = ParentTable();
    const auto found = table.find(control);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// Walks from the control up through its holders, and one hidden level is enough for false. For
// maxSNEdit these are SerialOptionsPanel, EEPROMSettingGroup and Panel1. The group starts hidden,
// so the edit is not visible at first, whatever its own flag says.
bool ConsoleModel::EffectivelyVisible(SettingsControl control) const {
    for (std::optional<C> c = control; c; c = Parent(*c)) {
        if (!State(*c).visible) return false;
    }
    return true;
}

// The same walk, with EnabledForInput asked at each level.
bool ConsoleModel::EffectivelyEnabled(SettingsControl control) const {
    for (std::optional<C> c = control; c; c = Parent(*c)) {
        if (!EnabledForInput(*c)) return false;
    }
    return true;
}

// A refused request leaves the focus where it was and is not counted as a move.
bool ConsoleModel::TryFocus(SettingsControl control) {
    if (!EffectivelyVisible(control) || !EffectivelyEnabled(control)) return false;
    focused_ = control;
    ++focusMoves_;
    return true;
}

// Leaves the focus alone while the result window is up. Otherwise START gets it, or Refresh if
// START is hidden or disabled; if both refuse, nothing changes.
void ConsoleModel::ApplyDefaultFocusRule() {
    if (result_.Visible()) return;
    if (!TryFocus(C::ExecuteBtn)) TryFocus(C::RefreshBtn);
}

// Empties the serial edit when asked, then gives it the focus when the scanner may start a
// run from it.
void ConsoleModel::FocusSNEdit(bool clear) {
    // Counts every request, including those that move nothing; focusMoves_ counts the moves.
    ++focusRequests_;
    // The source may be unset, which gives default inputs. The three values that this model knows
    // itself are filled in afterwards and replace whatever the source supplied.
    SnFocusState state = serialFocusInputs ? serialFocusInputs() : SnFocusState{};
    state.resultWindowVisible = result_.Visible();
    state.panel5EnabledAndVisible = IsVisible(C::SerialPanel) && IsEnabled(C::SerialPanel);
    state.string3EnabledAndVisible = IsVisible(C::String3Edit) && IsEnabled(C::String3Edit);
    const SnFocusAction action = kmp::FocusSNEdit(clear, state);
    // Clearing goes through SetText, so the edit's reaction runs if there was text to remove.
    if (action.clearEdit) SetText(C::String3Edit, "");
    // The inputs above use the own flags of the panel and the edit. TryFocus checks the remaining
    // holders too, so it can still refuse.
    if (action.focusEdit) TryFocus(C::String3Edit);
}

// The bar and the text take the same limited number and cannot disagree. Both are written
// directly, without a reaction.
void ConsoleModel::SetProgress(std::int32_t percent) {
    const std::int32_t shown = ClampProgress(percent);
    Mutable(C::ProgressBar1).position = shown;
    Mutable(C::StatusBarPercent).text = std::to_string(shown) + "%";
}

void ConsoleModel::MarkPortInUse(std::size_t slotIndex, bool inUse) { SetTreeImage(slotIndex, inUse ? 1 : 0); }

void ConsoleModel::StartProgress() {
    SetVisible(C::ProgressBar1, true);
    SetProgress(0);
}

void ConsoleModel::ShowBusy() {
    SetVisible(C::WaitPanel, true);
    busy_.Start();
}

void ConsoleModel::StopBusy() {
    busy_.Stop();
    SetVisible(C::WaitPanel, false);
}

void ConsoleModel::DispatchMessages() {
    if (onDispatch) onDispatch();
}

// Works from a single snapshot, so that rows, tree texts and progress describe the same moment.
// The callback comes last and finds all of them, and the yield, up to date.
void ConsoleModel::PortListChanged() {
    const auto ports = form_.Ports->SnapshotAll();
    PortListOptions options;
    options.firmwareCheck = form_.Setting.EnFWCheck != 0;
    options.showRWPerf = form_.Window.ShowRWPerf != 0;
    options.freeSpaceCheckOn = FreeSpaceCheckOn.load() != 0;
    std::int64_t progressSum = 0;
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        const PortData& port = ports[i];
        portList_.rows[i] = MakePortListRow(port, options);
        if (port.Selected == 1) {
            progressSum += ClampProgress(port.Progress);
            SetTreeImage(i, 1);
            treeTexts_[i] = "Port  " + std::to_string(port.HubPort);
        } else {
            // Only the text goes back. The image stays until MarkPortInUse or SetTreeImage changes
            // it.
            treeTexts_[i] = "Port";
        }
    }
    ++portList_.rebuilds;
    // Without devices the bar keeps its value, and the division below is not reached with zero.
    if (form_.DeviceCount != 0) {
        if (form_.Setting.EnEPPTypeC != 0) {
            // Here progress builds up over the rebuilds: a sixth of the current sum is added to
            // the stored value. With 30 stored and a sum of 120 the result is 50. From 100 on it
            // is held at 100, which also fits the one-byte field.
            std::int64_t epp = eppProgress_ + progressSum / 6;
            if (epp > 99) epp = 100;
            eppProgress_ = static_cast<std::uint8_t>(ClampProgress(epp));
            SetProgress(eppProgress_);
        } else {
            // The average over the devices, rounded down: two ports at 40 and 81 show 60%.
            SetProgress(ClampProgress(progressSum / form_.DeviceCount));
        }
    }
    UpdateYieldEdit(*this, form_.Setting);
    if (onPortListRebuilt) onPortListRebuilt();
}

// Each text that differs runs its change reaction, in the order A, B, 3.
void ConsoleModel::SetSerialEdits(std::string_view stringA, std::string_view stringB, std::string_view string3) {
    SetText(C::StringAEdit, stringA);
    SetText(C::StringBEdit, stringB);
    SetText(C::String3Edit, string3);
}

void ConsoleModel::ShowResultWindow(bool pass) { result_.ShowResult(pass); }

// Text and colour are set before the label is shown, so it does not appear with those of an
// earlier message.
void ConsoleModel::ShowStatusLabel(std::string_view text, std::uint32_t color) {
    SetCaption(C::StatusLabel, text);
    SetFontColor(C::StatusLabel, color);
    SetVisible(C::StatusLabel, true);
}

void ConsoleModel::ShowCcLabel(std::string_view text, std::uint32_t color) {
    SetCaption(C::CCLabel, text);
    // Colour 0 means that the label keeps the colour it has; ShowStatusLabel, by contrast, sets 0
    // like any other value.
    if (color != 0) SetFontColor(C::CCLabel, color);
    SetVisible(C::CCLabel, true);
}

// Does nothing while no callback is set, as in the runner, which gives its refresh function to the
// run console instead.
void ConsoleModel::RefreshDevices() {
    if (onRefresh) onRefresh();
}

void ConsoleModel::SafeRemove() {
    if (onSafeRemove) onSafeRemove();
}

}  // namespace kmp::console
