/*
 * Carries one rescan from the port table to the state of the settings window. RefreshDevices
 * clears the last results, scans, and runs the slots through matching, gating and measuring, which
 * collect their findings in a local RefreshPass and in the form. Those findings are judged after
 * the loop: the EEPROM family first, then the type list, device count, capacity, firmware group
 * and visible controls, because later steps read what earlier ones left in the form. A scan
 * without disks and a pass without participating ports end early with START off.
 */
#include "production/refresh.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "device/chip_identification.h"
#include "device/disk_queries.h"
#include "device/firmware_file.h"
#include "device/flash_commands.h"
#include "device/hub_walk.h"
#include "production/eeprom_builder.h"
#include "production/port_scan.h"
#include "production/port_selection.h"
#include "production/process_settings.h"
#include "production/refresh_gating.h"
#include "production/operator_messages.h"

namespace kmp {

namespace {

using C = SettingsControl;

// Code 6 is also an ordinary bridge; RefreshSlot treats it as the fixture only while
// Setting.EnEPPTypeC is nonzero.
constexpr ChipCode kFixtureChip = 6;

// The fifteen disk-step controls that chip codes 21-24 switch off.
constexpr C kDiskStepControls[] = {
    C::PartitionCheckBox, C::FormatCheckBox, C::FmtTypeComboBox, C::FmtSecPerClusCbox, C::VolumeLabeledEdit,
    C::RWTestCheckBox,    C::vfVolumnLabelEdit, C::vfVolLabelChk, C::vfHDDFWRevEdit, C::vfHDDFWRevChk,
    C::SWCopyChkBox,      C::enFolderCPChk,  C::bAdvCompareChk,   C::SwImgPathEdit,  C::DstISOEdit,
};

// What one call decides on while it runs; nothing of it survives the call.
struct RefreshPass {
    // Set once before the loop from a nonzero Capacity setting; while it is false, capacityOk
    // stays true.
    bool capacityArmed = false;
    // Starts true and latches: the first port that fails clears it, and later ports are then no
    // longer compared.
    bool capacityOk = true;
    // This and allGen2 start true and are cleared only by ports whose chip gets a speed query, so
    // they mean something only when such a port took part.
    bool allUsb3 = true;
    bool allGen2 = true;
    // The first matched port with a known chip code supplies FirstChipCodeRev for the whole pass,
    // whichever chip it has.
    bool firstTaken = false;
    bool fixtureSeen = false;
    // Together with countedOther this tells a pure chip-745 batch from a mixed one, which gets no
    // EEPROM setting at all.
    bool counted745 = false;
    bool countedOther = false;
    bool counted17Or18 = false;
    bool chip21To24 = false;
    // Models of the matched ports: the chip code, with the revision for chip 26, whose
    // revisions take images of their own.
    std::set<std::uint16_t> models;
};

// A decimal number, 0 when the text is empty or not a number.
std::int32_t DecimalOrZero(std::string_view text) {
    std::int32_t value = 0;
    // from_chars skips no blanks and takes no plus sign, and the end check refuses trailing text:
    // "500" gives 500, while "500GB", " 500" and an overflowing number give 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() ? value : 0;
}

// SuperPlus counts here too, so a Gen 2 link leaves both speed aggregates standing, while a
// SuperSpeed link clears allGen2 alone.
bool IsUsb3Speed(std::int32_t speed) { return speed == kUsbSpeedSuper || speed == kUsbSpeedSuperPlus; }

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a plain cast would give a
// negative capacity.
std::int32_t ClampToInt32(std::uint64_t value) {
    return value > static_cast<std::uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(value);
}

// Puts the form and window into the no-disk state. START needs no handling here, because
// RefreshDevices has already disabled it before the scan. The gating flags named below are cleared
// rather than set to GatingStartValues, which would offer controls for a chip that is not there.
void EndWithoutDisk(MainForm& form, MainWindowView& view) {
    if (form.Fixture != nullptr) form.Fixture->NoDisk();
    view.SetFontColor(C::SafeRmBtn, kColorGreen);
    GatingFlags& g = form.Gating;
    g.LegacyTypeChip = g.FirmwareGroupShown = g.StandbyTimerShown = g.OddSizeChip = g.HddStringChip = 0;
    form.AutoStartReady = 0;
    form.DeviceCount = 0;
    form.ActivePortCount = 0;
    view.SetVisible(C::USB3Panel, false);
    view.SetVisible(C::StatusLabel, MPSafeRemove != 0);
    for (std::size_t node = 0; node < kTreeNodeCount; ++node) view.SetTreeImage(node, 0);
    form.PostPortListUpdate();
}

// Ties a slot to the first disk whose USB parent is the slot's device, and asks its chip code.
bool MatchDisk(PortData& port, const DiskList& disks) {
    port.DeviceId = LowerCaseId(port.DeviceId);
    // The slot may still carry the code of an earlier refresh; without this reset an unmatched
    // port would keep it.
    port.ChipCode = kNoChip;
    for (std::size_t i = 0; i < disks.count; ++i) {
        const DiskRecord& disk = disks.records[i];
        if (!SameUsbId(port.DeviceId, disk.parentId)) continue;
        port.DiskPath = disk.interfacePath;
        port.DiskDevInst = disk.diskInstance;
        port.ParentDevInst = disk.parentInstance;
        port.Uasp = disk.foundThroughScsi ? 1 : 0;
        // The path must be stored first, as the chip is asked through it. A match returns true
        // even if the answer is kNoChip, so the caller checks both.
        port.ChipCode = GetChipCode(port.DiskPath);
        return true;
    }
    return false;
}

// Capacity, free space, link speed, flash and firmware of a port that takes part, with the
// capacity check and the speed aggregates.
void MeasurePort(MainForm& form, const MainWindowView& view, RefreshPass& pass, PortData& port) {
    const ChipCode chip = port.ChipCode;
    // The measuring order matters in two places: the capacity is compared right after it is
    // stored, and HasFlashFirmware needs the version text read before it.
    port.CapacityMB = ClampToInt32(GetCapacityMB(port.DiskPath, chip));
    if (pass.capacityArmed && pass.capacityOk && !view.IsChecked(C::cbCloneProduct)) {
        std::int32_t expected = form.Setting.Capacity;
        // A Capacity setting of 1 is no size but selects the number typed by the user. Text that
        // is no number gives 0, which fails for a disk that computes to 1 GB or more.
        if (expected == 1) {
            expected = DecimalOrZero(view.Text(C::CapacityUserDefEdit));
            form.Setting.CapacityCustomize = expected;
        }
        pass.capacityOk = CapacityMatches(port.CapacityMB, expected) == 1;
    }

    const std::uint64_t freeBytes = GetFreeSpace(port.DiskPath);
    port.FreeBytes = freeBytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(freeBytes);
    // The first nonzero free space becomes the setting; a port reporting 0 leaves the place open
    // for the next one, and a value already set is kept.
    if (form.Setting.FreeSpace == 0) form.Setting.FreeSpace = port.FreeBytes;

    // These are exactly the codes whose gating row turns Usb3Chip on. Keep both in step, or the
    // USB3 panel would show a speed that was not measured.
    if (chip == 13 || (chip >= 19 && chip <= 29)) {
        port.UsbSpeed = GetPortSpeed(port.HubPath, static_cast<std::uint32_t>(port.HubPort));
        // A failed query (255) is no USB 3 link.
        if (!IsUsb3Speed(port.UsbSpeed)) pass.allUsb3 = false;
        if (port.UsbSpeed != kUsbSpeedSuperPlus) pass.allGen2 = false;
    }
    // Chips 8 and 17 are not asked for a flash type; their gating rows also hide the firmware
    // group.
    port.FlashKind = chip == 8 || chip == 17 ? kFlashKindUnknown
                                             : static_cast<std::int8_t>(GetFlashTypeCode(chip, port.DiskPath));
    std::string version;
    GetFirmwareVersionText(chip, port.DiskPath, version);
    port.FirmwareVersion = version;
    port.HasFirmware = HasFlashFirmware(port.DiskPath, chip, version);
    if (chip == 27) {
        std::array<std::uint8_t, 4> id{};
        static_cast<void>(SpiFlashReadId(port.DiskPath, id));  // asked once; the answer is not used
    }
}

// One slot of the port loop.
void RefreshSlot(MainForm& form, MainWindowView& view, RefreshPass& pass, std::size_t index) {
    PortTable& table = *form.Ports;
    // Works on a copy that goes back whole through ReplaceSlot, so other readers of the table see
    // no half-updated slot. An empty slot is left unwritten.
    PortData port = table.Slot(index).Snapshot();
    if (port.Present == 0) {
        view.SetTreeImage(index, 0);
        return;
    }

    bool matched = MatchDisk(port, *form.Disks);
    if (matched && port.ChipCode == kFixtureChip && form.Setting.EnEPPTypeC != 0) {
        pass.fixtureSeen = true;
        // The hook gets the port while its chip code is still 6. Clearing the code and the match
        // afterwards keeps the fixture out of the models, the gating and the first-port revision.
        if (form.Fixture != nullptr) form.Fixture->FixtureFound(index, port);
        port.ChipCode = kNoChip;
        matched = false;
    }
    if (matched && port.ChipCode != kNoChip) {
        // The revision is asked only where it is used: for the first port, and for chip 26, whose
        // model key contains it. Elsewhere 0 does no harm, since OneModelKey ignores it.
        const bool needsRevision = !pass.firstTaken || port.ChipCode == 26;
        const std::uint16_t codeRev = needsRevision ? GetChipCodeRev(port.DiskPath) : 0;
        if (!pass.firstTaken) {
            form.FirstChipCodeRev = codeRev;
            pass.firstTaken = true;
        }
        pass.models.insert(OneModelKey(port.ChipCode, codeRev));
        // FirstChipCodeRev has to be set before this call, as a row may test it. Gating and models
        // are updated before PortTakesPart is asked, so a matched port that is then left out still
        // counts in both.
        ApplyGatingRow(form.Gating, port.ChipCode, form.FirstChipCodeRev, EEPROMOnly != 0);
    }

    if (!PortTakesPart(port)) {
        port.Selected = 0;
        view.SetTreeImage(index, 0);
        table.ReplaceSlot(index, std::move(port));
        return;
    }
    port.Selected = 1;
    ++form.DeviceCount;
    view.SetTreeImage(index, 1);
    const ChipCode chip = port.ChipCode;
    if (IsChip745Family(chip)) pass.counted745 = true;
    else pass.countedOther = true;
    if (chip == 17 || chip == 18) pass.counted17Or18 = true;
    if (chip >= 21 && chip <= 24) pass.chip21To24 = true;
    MeasurePort(form, view, pass, port);
    table.ReplaceSlot(index, std::move(port));
}

// Replaces the entries only when their key changes. With an unchanged key the index that
// RefreshDevices set earlier in the pass stays; after a rebuild the last entry is selected, for
// example index 2 of "Type 1", "Type 2", "Type 3".
void RebuildTypeList(MainForm& form, MainWindowView& view) {
    const std::int32_t key = EEPROMTypeListKey(form.EEPROMFamily, form.Gating);
    if (key == form.EEPROMTypeKey) return;
    std::vector<std::string> entries = EEPROMTypeEntries(form.EEPROMFamily, form.Gating);
    // Taken before the entries are moved into the view, after which their size can no longer be
    // relied on.
    const auto last = static_cast<std::int32_t>(entries.size()) - 1;
    view.SetItems(C::EEPROMType, std::move(entries));
    view.SetItemIndex(C::EEPROMType, last);
    form.EEPROMTypeKey = key;
}


// The chip-745 flash-type group shown exactly when such a bridge takes part. Shown, the flash
// type follows the entry its list shows, so that the firmware update writes with that type
// even when a rule set "none" before the bridge was plugged in.
void ShowFlashTypeGroup(const MainForm& form, MainWindowView& view) {
    const bool shown = form.Chip745Present != 0;
    view.SetVisible(C::FlashTypeGroup, shown);
    // An index of -1 or one past the list leaves FlashType as it was, so no invalid number is
    // stored.
    const std::int32_t index = view.ItemIndex(C::D745FlashComboBox);
    if (shown && index >= 0 && index < static_cast<std::int32_t>(view.Items(C::D745FlashComboBox).size())) {
        FlashType.store(static_cast<std::uint8_t>(index));
    }
}

// The firmware group: the one-model check and the firmware-file check. Returns the ready flag.
bool CheckFirmwareGroup(MainForm& form, MainWindowView& view, const RefreshPass& pass, bool ready) {
    // Without the group the model and file checks are skipped too, so ready passes through
    // unchanged even for mixed models.
    if (form.Gating.FirmwareGroupShown == 0) {
        view.SetVisible(C::FirmwareGroup, false);
        view.SetChecked(C::FWUpdateCheckBox, false);
        return ready;
    }
    if (pass.models.size() > 1) {
        // Later read by RefreshDevices for the outcome's oneModelOk, which is why the outcome is
        // built after this function.
        form.ChipsDiffer = 1;
        view.SetChecked(C::FWUpdateCheckBox, false);
        ShowSystemMessage("Error", kMultipleModelsText);
        return false;
    }
    view.SetVisible(C::FirmwareGroup, true);
    if (view.IsChecked(C::FWUpdateCheckBox) || view.IsChecked(C::FWCheckBox)) {
        view.SetEnabled(C::LoadFWButton, true);
        view.SetEnabled(C::FwFileNameEdit, true);
        ShowFlashTypeGroup(form, view);
        // With no file name there is nothing to check: FirmwareFileFits stays 0 from the start of
        // the refresh, and ready is not touched.
        if (!form.Setting.FwFileName.Empty()) {
            form.FirmwareFileFits = CheckFirmwareFile(form.Setting.FwFileName.Str(), form.FirstChipCodeRev,
                                                      Chip26DecidingPath(*form.Ports));
            if (form.FirmwareFileFits == 0) {
                ready = false;
                ShowPlainMessage(kFirmwareNotForAllText);
            } else if (form.Setting.EnBarcodeMode != 0) {
                view.FocusSNEdit(true);
            }
        }
    } else {
        view.SetEnabled(C::LoadFWButton, false);
        view.SetEnabled(C::FwFileNameEdit, false);
        view.SetVisible(C::FlashTypeGroup, false);
    }
    // Has to follow the branch above, which hides the flash-type group when both firmware boxes
    // are off; EEPROM writing alone is enough to bring it back.
    if (view.IsChecked(C::EEPROMCheckBox)) ShowFlashTypeGroup(form, view);
    view.SetVisible(C::TimerEdit, (form.Chip745Present != 0 || form.Gating.StandbyTimerShown != 0) &&
                                      form.Setting.StandbyTimer >= 0);
    return ready;
}

// Expects the gating flags and speed aggregates to be final, so it runs after the port loop.
void ShowGatedControls(MainForm& form, MainWindowView& view, const RefreshPass& pass) {
    const GatingFlags& g = form.Gating;
    const bool usb3 = g.Usb3Chip != 0;
    view.SetVisible(C::USB3Panel, usb3);
    view.SetVisible(C::enU3CheckBox, usb3);
    view.SetVisible(C::enU31Gen2CheckBox, usb3);
    if (usb3) {
        if (!form.Setting.ProductRevsion.View().starts_with("0000")) view.SetVisible(C::RevisionEdit, true);
        // Tested from the fastest down, since Gen 2 links satisfy allUsb3 as well. One slower port
        // lowers the caption for the whole batch.
        if (pass.allGen2) {
            view.SetCaption(C::USB3Panel, "USB 3.1 Gen 2");
            view.SetFontColor(C::USB3Panel, kColorBlue);
        } else if (pass.allUsb3) {
            view.SetCaption(C::USB3Panel, "USB 3.1 Gen 1");
            view.SetFontColor(C::USB3Panel, kColorBlue);
        } else {
            view.SetCaption(C::USB3Panel, "USB 2.0");
            view.SetFontColor(C::USB3Panel, kColorRed);
        }
    }
    view.SetVisible(C::OddSizeEdit, g.OddSizeChip != 0 && form.Setting.ODDSize > 0);

    if (g.HddStringChip != 0) {
        view.SetChecked(C::StrA2DiskStrChk, true);
        view.SetEnabled(C::StrA2DiskStrChk, false);
        view.SetVisible(C::StringCEdit, true);
        view.SetCaption(C::StrALabel, "   HDD.String");
    } else {
        view.SetEnabled(C::StrA2DiskStrChk, true);
        view.SetVisible(C::StringCEdit, false);
        view.SetCaption(C::StrALabel, "Manuf.String");
    }
    // StringBEdit is placed relative to StringCEdit: 24 below it when that edit is shown, only 13
    // when it is hidden.
    view.SetTop(C::StringBEdit, view.Top(C::StringCEdit) + (g.HddStringChip != 0 ? 24 : 13));

    view.SetVisible(C::ManuProdSosctlchk, g.SourceCtrlChip != 0);
    view.SetVisible(C::InquirySosctlchk, g.SourceCtrlChip != 0);
    InquirySosctlchkClick(form, view);
    ManuProdSosctlchkClick(form, view);
}

}  // namespace

// Reads the shared table instead of the pass, so a port counts only once RefreshSlot has written
// its slot back with Selected set.
std::optional<std::string> Chip26DecidingPath(const PortTable& table) {
    for (const PortData& port : table.SnapshotAll()) {
        if (port.Present != 0 && port.Selected != 0 && port.ChipCode == 26) return port.DiskPath;
    }
    return std::nullopt;
}

std::uint16_t OneModelKey(ChipCode chipCode, std::uint16_t chipCodeRev) {
    // The revision's high byte goes above the code: 0x0512 gives 0x051A, and so does 0x0534, while
    // 0x0612 gives 0x061A and counts as another model.
    if (chipCode == 26) return static_cast<std::uint16_t>(26 | (chipCodeRev & 0xFF00));
    return chipCode;
}

int CapacityMatches(std::int32_t capacityMB, std::int32_t expectedGB) {
    // 476940 MB gives about 500.8. Against 480 the difference of 20.8 is cut to 20, and 20 / 500.8
    // is about 0.04, a match; against 400 it is 100 / 500.8, about 0.2, no match. Cutting to whole
    // gigabytes means a difference below 1 GB counts as none.
    const auto x = static_cast<float>(static_cast<double>(capacityMB) * 0.00105);
    // Also keeps the division below away from zero and refuses negative capacities.
    if (!(x > 0.0F)) return 0;
    const auto d = static_cast<std::int64_t>(x - static_cast<float>(expectedGB));
    return std::fabs(static_cast<float>(d)) / x < 0.1F ? 1 : 0;
}

// form.Ports and form.Disks must be set, as both are dereferenced without a test.
void RefreshDevices(MainForm& form, MainWindowView& view) {
    view.SetEnabled(C::ExecuteBtn, false);
    view.SetPosition(C::ProgressBar1, 0);
    view.SetVisible(C::ProgressBar1, false);
    form.FirmwareFileFits = 0;
    form.ChipsDiffer = 0;
    form.AutoStartReady = 0;  // an early end never leaves an earlier refresh's readiness
    form.LastRefresh = {};
    view.SetVisible(C::CCLabel, false);

    const int diskCount = ScanDevices(form.Window.SupportODD, *form.Ports, *form.Disks);
    if (diskCount <= 0) {
        EndWithoutDisk(form, view);
        return;
    }

    RefreshPass pass;
    // The rows only change some flags, so without this fresh start the values of an earlier
    // refresh would show through.
    form.Gating = GatingStartValues();
    form.FirstChipCodeRev = 0;
    form.DeviceCount = 0;
    pass.capacityArmed = form.Setting.Capacity != 0;
    view.SetFontColor(C::SafeRmBtn, kColorWindowText);
    view.SetVisible(C::StatusLabel, false);
    view.SetEnabled(C::EEPROMType, false);
    // Index 2 is "Type 3" in the three-entry list; a chip-745 batch moves it to 1 below, because
    // its list has only "Normal" and "Type 3".
    view.SetItemIndex(C::EEPROMType, 2);

    for (std::size_t index = 0; index < kPortSlotCount; ++index) RefreshSlot(form, view, pass, index);

    if (form.Fixture != nullptr) form.Fixture->AfterPortLoop(pass.fixtureSeen);
    form.PostPortListUpdate();
    form.ActivePortCount = form.DeviceCount;
    form.LinkedPortCount = form.DeviceCount;

    form.Chip745Present = 0;
    form.Chip745Mixed = 0;
    if (pass.counted745) {
        form.Chip745Present = 1;
        view.SetVisible(C::EnableUSBFirst, false);
        if (pass.countedOther) {
            form.Chip745Mixed = 1;
            ShowSystemMessage("Message", kInterleaveText);
            view.SetVisible(C::EEPROMSettingGroup, false);
            view.SetVisible(C::SerialPanel, false);
            view.SetChecked(C::EEPROMCheckBox, false);
            view.SetEnabled(C::EEPROMCheckBox, false);
            // Family 0 stands for the mixed batch; 2 is chip 745 alone and 1 a batch without it.
            form.EEPROMFamily = 0;
        } else {
            view.SetEnabled(C::String3Edit, true);
            form.EEPROMFamily = 2;
        }
        // A chip 31-34 in a later slot may have switched this off. Setting it again after the loop
        // also keeps the list key of family 0 at 2 or 3.
        form.Gating.Type3Offered = 1;
        view.SetItemIndex(C::EEPROMType, 1);
    } else if (form.DeviceCount == 0) {
        view.SetEnabled(C::ExecuteBtn, false);
        return;  // nothing takes part: START stays off, silently
    } else {
        form.EEPROMFamily = 1;
    }
    form.Chip17Or18Present = pass.counted17Or18 ? 1 : 0;
    view.SetVisible(C::TimerEdit, form.Gating.StandbyTimerShown != 0 && form.Setting.StandbyTimer >= 0);
    if (view.IsVisible(C::TimerEdit)) view.SetText(C::TimerEdit, std::to_string(form.Setting.StandbyTimer));

    RebuildTypeList(form, view);
    EEPROMTypeChange(form, view);

    bool ready = true;
    // A required count must match exactly, and 0 accepts any number. A wrong count is tested first
    // and so suppresses the capacity message, though the outcome below records both.
    if (form.Window.MPDevCount != 0 && form.Window.MPDevCount != form.DeviceCount) {
        ready = false;
    } else if (!pass.capacityOk) {
        ShowPlainMessage(kCapacityCheckText);
        ready = false;
    }
    ready = CheckFirmwareGroup(form, view, pass, ready);
    RefreshOutcome outcome;
    outcome.devicesFound = form.DeviceCount > 0;
    outcome.countOk = form.Window.MPDevCount == 0 || form.Window.MPDevCount == form.DeviceCount;
    outcome.capacityOk = pass.capacityOk;
    outcome.oneModelOk = form.ChipsDiffer == 0;
    form.LastRefresh = outcome;
    ShowGatedControls(form, view, pass);

    // The outcome comes last, so that a refresh run from inside this one cannot leave START
    // in its own state.
    if (form.Window.MPAutorun != 0 || form.Setting.EnBarcodeMode != 0) {
        // In automatic or barcode mode the result goes into the flag and START stays disabled;
        // otherwise the button carries it and the flag is 0.
        form.AutoStartReady = ready ? 1 : 0;
        view.SetEnabled(C::ExecuteBtn, false);
    } else {
        form.AutoStartReady = 0;
        view.SetEnabled(C::ExecuteBtn, ready);
    }

    // One participating port with such a chip is enough to switch the disk steps off for the whole
    // batch.
    if (pass.chip21To24) {
        for (const C control : kDiskStepControls) view.SetEnabled(control, false);
        view.SetEnabled(C::CapacityUserDefEdit, false);
        view.SetEnabled(C::CapChkCmbx, false);
    } else {
        for (const C control : kDiskStepControls) view.SetEnabled(control, true);
    }
}

}  // namespace kmp
