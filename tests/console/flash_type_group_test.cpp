// The chip-745 flash-type group: when the step boxes, the refresh and START's copy show or
// hide it, and which flash type the firmware update of such a bridge then uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/settings_controls.h"
#include "device/disk_list.h"
#include "platform/services.h"
#include "production/process_settings.h"
#include "production/refresh.h"
#include "sim/sim_dialogs.h"
#include "sim/sim_storage_setup.h"
#include "sim/bench.h"

namespace kmp::console {
namespace {

using C = SettingsControl;

// Checks which flash type a chip-745 firmware update will use and when the group for choosing it
// is shown. The first table sets the form's chip flags by hand and performs one action; the
// refresh table plugs simulated bridges into a bench and lets RefreshDevices find them. Both read
// the outcome from the model's visibility and from FlashType. FlashType belongs to neither form
// nor model and outlives a row, so it is set before each action and put back to kNoFlashType when
// a table is done.
constexpr std::uint8_t kBefore = 7;  // no entry of the list: shows that a rule kept the value

// Click and Choose act as the operator does and set off the installed reactions; Gather calls
// START's copy directly and needs no control.
enum class Act { Click, Choose, Gather };

struct ReactionRow {
    const char* name;
    bool chip745;
    bool mixed;
    std::vector<C> checkedBefore;
    // Index in the flash list; -1 means that no entry is selected.
    std::int32_t listIndex;
    Act act;
    C control;  // what is clicked; for Choose the entry is 2
    bool groupShown;
    std::uint8_t flashType;
};

TEST(FlashTypeGroupTest, StepBoxesListAndStartCopy) {
    // The hiding rules differ: switching EEPROM off alone writes kNoFlashType, while switching the
    // last firmware box off hides the group and leaves the flash type as it was. START's copy
    // writes the entry just when the batch is chip-745 only, the EEPROM update is on and an entry
    // is selected.
    const ReactionRow rows[] = {
        {"EEPROM on with a chip-745 bridge takes the list's entry", true, false, {}, 2, Act::Click, C::EEPROMCheckBox,
         true, 2},
        {"EEPROM on without one hides the group: no flash type", false, false, {}, 2, Act::Click, C::EEPROMCheckBox,
         false, kNoFlashType},
        {"EEPROM on with no entry selected keeps the flash type", true, false, {}, -1, Act::Click, C::EEPROMCheckBox,
         true, kBefore},
        {"EEPROM off while Firmware Update stays keeps the group", true, false, {C::EEPROMCheckBox, C::FWUpdateCheckBox},
         1, Act::Click, C::EEPROMCheckBox, true, kBefore},
        {"EEPROM off alone hides the group: no flash type", true, false, {C::EEPROMCheckBox}, 1, Act::Click,
         C::EEPROMCheckBox, false, kNoFlashType},
        {"Firmware Update on with a chip-745 bridge takes the entry", true, false, {}, 1, Act::Click,
         C::FWUpdateCheckBox, true, 1},
        {"Firmware Check on without one: no flash type", false, false, {}, 1, Act::Click, C::FWCheckBox, false,
         kNoFlashType},
        {"both firmware boxes off while EEPROM stays keeps the group", true, false,
         {C::EEPROMCheckBox, C::FWUpdateCheckBox}, 0, Act::Click, C::FWUpdateCheckBox, true, kBefore},
        {"both firmware boxes off alone hides the group", true, false, {C::FWUpdateCheckBox}, 0, Act::Click,
         C::FWUpdateCheckBox, false, kBefore},
        {"choosing an entry writes it at once", true, false, {}, 0, Act::Choose, C::D745FlashComboBox, false, 2},
        {"START's copy takes the entry for a chip-745 batch", true, false, {C::EEPROMCheckBox}, 2, Act::Gather, {},
         true, 2},
        {"START's copy leaves it for a mixed batch", true, true, {C::EEPROMCheckBox}, 2, Act::Gather, {}, true,
         kBefore},
        {"START's copy leaves it without the EEPROM update", true, false, {C::FWUpdateCheckBox}, 2, Act::Gather, {},
         true, kBefore},
        {"START's copy with no entry selected keeps it", true, false, {C::EEPROMCheckBox}, -1, Act::Gather, {}, true,
         kBefore},
    };
    for (const ReactionRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimDialogs dialogs;
        const platform::ScopedServices services(platform::Services{.dialogs = &dialogs});
        MainForm form;
        ConsoleModel model(form);
        InstallSettingsReactions(model, form, {});
        // No refresh runs in this test, so the flags it would find are set here.
        form.Chip745Present = row.chip745 ? 1 : 0;
        form.Chip745Mixed = row.mixed ? 1 : 0;
        for (const C box : row.checkedBefore) model.SetChecked(box, true);
        model.SetItemIndex(C::D745FlashComboBox, row.listIndex);  // from code: no reaction
        // Set after the preparation, so a changed value can come from nothing but the action
        // below.
        FlashType = kBefore;
        switch (row.act) {
            case Act::Click: model.Click(row.control); break;
            case Act::Choose: model.Choose(row.control, 2); break;
            // GatherSettings gives a result that tests false when the copy went through.
            case Act::Gather: ASSERT_FALSE(GatherSettings(model, form)); break;
        }
        EXPECT_EQ(model.IsVisible(C::FlashTypeGroup), row.groupShown);
        EXPECT_EQ(FlashType.load(), row.flashType);
    }
    // Later tests in the same process would otherwise see the last row's value.
    FlashType = kNoFlashType;
}

TEST(FlashTypeGroupTest, HiddenUntilARefreshFindsAChip745Bridge) {
    MainForm form;
    const ConsoleModel model(form);
    EXPECT_FALSE(model.IsVisible(C::FlashTypeGroup));
    // The order is part of the contract, because the entry's index is stored as the flash type:
    // choosing index 2 gives type 2. The trailing space of the last name is compared too.
    EXPECT_EQ(model.Items(C::D745FlashComboBox),
              (std::vector<std::string>{"ATMELAT 49BV512", "PMC OM39LV512", "SST SST39LF512 "}));
}

// A bench and a window with the reactions in place as the program has them.
struct RefreshRig {
    // The form keeps plain pointers to the rig's own table and disk list, so the rig has to
    // outlive each refresh.
    RefreshRig() {
        form.Ports = &table;
        form.Disks = &disks;
        root = bench.Usb().AddHostController("root_hub30", 8);
        InstallSettingsReactions(model, form, {});
    }

    // Plugs in one bridge with a disk and a volume. The port number goes into both serials and the
    // drive letter, so bridges on different ports cannot be mistaken for each other: port 1 gives
    // "F1", "FD1" and drive E.
    void Add(std::uint32_t port, const std::string& bridgeModel) {
        sim::BridgeConfig config;
        config.model = bridgeModel;
        config.usb.serial = "F" + std::to_string(port);
        sim::AtaDriveConfig disk;
        disk.serial = "FD" + std::to_string(port);
        disk.sectors = 131072;
        config.master = disk;
        // The config is moved from here and must not be read again. The bridge stays with the
        // bench, and the volume below refers to it by address.
        sim::SimBridge& bridge = bench.AddBridge(std::move(config));
        bench.Usb().AttachBridge(root, port, bridge);
        sim::SimVolume volume;
        volume.letter = static_cast<char>('D' + port);
        volume.bridge = &bridge;
        volume.freeBytes = 1000;
        bench.Volumes().AddVolume(volume);
    }

    // Comes first because services is built from it; form likewise precedes model, which is built
    // on it.
    sim::Bench bench;
    platform::ScopedServices services{bench.Services()};
    sim::HubId root = 0;
    PortTable table;
    DiskList disks;
    MainForm form;
    ConsoleModel model{form};
};

TEST(FlashTypeRefreshTest, GroupFollowsTheBatchAndTheShownEntryIsTheFlashType) {
    struct Row {
        const char* name;
        std::vector<std::string> bridges;
        std::vector<C> checkedBefore;  // before the bridges were plugged in
        bool groupShown;
        std::uint8_t flashType;
    };
    const Row rows[] = {
        // The box was ticked with no chip-745 bridge there ("none"); the group the refresh
        // shows must not leave the update without the type its list shows.
        {"chip-745 batch with Firmware Update", {"d745"}, {C::FWUpdateCheckBox}, true, 1},
        {"chip-745 batch with the EEPROM update", {"d745"}, {C::EEPROMCheckBox}, true, 1},
        {"chip-745 batch without either step", {"d745"}, {}, false, kNoFlashType},
        {"other bridges with Firmware Update", {"d712"}, {C::FWUpdateCheckBox}, false, kNoFlashType},
        {"mixed batch: the EEPROM update goes off, and the group with it",
         {"d745", "d712"},
         {C::EEPROMCheckBox},
         false,
         kNoFlashType},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RefreshRig rig;
        for (const C box : row.checkedBefore) rig.model.SetChecked(box, true);
        // Entry 1 is selected in every row, which is why 1 is the flash type expected wherever the
        // group is shown.
        rig.model.SetItemIndex(C::D745FlashComboBox, 1);
        // Starting from "none" means that a 1 afterwards was written by the refresh.
        FlashType = kNoFlashType;
        // Ports count from 1, so the mixed row has its d745 on port 1 and its d712 on port 2.
        std::uint32_t port = 1;
        for (const std::string& bridge : row.bridges) rig.Add(port++, bridge);
        RefreshDevices(rig.form, rig.model);
        EXPECT_EQ(rig.model.IsVisible(C::FlashTypeGroup), row.groupShown);
        EXPECT_EQ(FlashType.load(), row.flashType);
    }
    FlashType = kNoFlashType;
}

}  // namespace
}  // namespace kmp::console
