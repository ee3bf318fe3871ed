// The device refresh on bench topologies: what it leaves in the port table, in the main form
// and in the window's controls, and the messages it shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "console/console_model.h"
#include "device/disk_list.h"
#include "production/refresh.h"
#include "production/refresh_gating.h"
#include "sim/sim_storage_setup.h"
#include "support/usb_bench_fixture.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // rows name only what they set

namespace kmp {
namespace {

using C = SettingsControl;
using sim::UsbLinkSpeed;

// 2048 sectors of 512 bytes make one MB, and 1953525168 / 2048 = 953869.7, so the measured size
// drops the fraction.
constexpr std::uint64_t kTerabyteSectors = 1953525168;  // a 1 TB disk: 953,869 MB

// Counts posts instead of passing them on, so a test can see how often a refresh announced the
// port list. One plain refresh gives one post; a refresh nested in another gives two.
class CountingNotice final : public PortListNotice {
public:
    void PostPortListUpdate() override { ++posts; }
    int posts = 0;
};

class RefreshTest : public test::UsbBenchFixture {
protected:
    // The form holds plain pointers to the table, the disk list and the notice, so they must be
    // set here, before the first Refresh. The hub gets 8 ports, which bounds the port numbers that
    // Add can use.
    RefreshTest() {
        form.Ports = &table;
        form.Disks = &disks;
        form.Notice = &notice;
        root = usb().AddHostController("root_hub30", 8);
    }

    // A bridge of `model` on root port `port`, with a volume of `freeBytes`.
    sim::SimBridge& Add(std::uint32_t port, const std::string& model, std::uint64_t sectors = 131072,
                        UsbLinkSpeed speed = UsbLinkSpeed::Super, std::uint64_t freeBytes = 1000) {
        // The bridge, its disk and its volume are built together, because a refresh reads all
        // three: the model for the chip, the sectors for the capacity and the volume for the free
        // space. The default of 131072 sectors is a 64 MB disk.
        sim::BridgeConfig config;
        config.model = model;
        // The port number keeps two connected bridges apart, and the bench's bridge count at this
        // moment is added to it. The first bridge of a bench on port 1 gets P1N0.
        config.usb.serial = "P" + std::to_string(port) + "N" + std::to_string(bench().BridgeCount());
        config.usb.speed = speed;
        sim::AtaDriveConfig disk;
        disk.serial = "SD" + std::to_string(port);
        disk.sectors = sectors;
        config.master = disk;
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        usb().AttachBridge(root, port, bridge);
        sim::SimVolume volume;
        // Port 1 gets E: and port 2 gets F:. Letters start beyond C:, which stays free for the
        // system disk that the firmware file test adds.
        volume.letter = static_cast<char>('D' + port);
        volume.bridge = &bridge;
        volume.freeBytes = freeBytes;
        bench().Volumes().AddVolume(volume);
        return bridge;
    }

    void Refresh() { RefreshDevices(form, view); }

    // Returns the texts of the messages collected so far, in the order shown. They pile up over
    // several refreshes, so a test that loops over rows has to clear the dialogs first.
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : bench().Dialogs().Messages()) texts.push_back(m.text);
        return texts;
    }
    bool StartEnabled() const { return view.IsEnabled(C::ExecuteBtn); }
    // Gives a copy of the slot as it is now, so it must be taken after the refresh under test. The
    // index is a table slot, not a hub port: a lone bridge on hub port 2 is found in slot 0.
    PortData Slot(std::size_t index) const { return table.Slot(index).Snapshot(); }

    sim::HubId root = 0;
    // The table, the disks and the notice are declared before the form that points to them, and
    // the view comes last because it is built from the form. Members are destroyed in reverse, so
    // nothing outlives what it refers to.
    PortTable table;
    DiskList disks;
    CountingNotice notice;
    MainForm form;
    console::ConsoleModel view{form};
};

// The form and view start with leftovers of an earlier state: START enabled, an automatic start
// pending and a lit tree node. With nothing connected the refresh must reset them rather than
// leave them, and it still posts its notice once, without a message.
TEST_F(RefreshTest, NoDeviceAtAll) {
    form.AutoStartReady = 1;
    form.Window.MPAutorun = 1;
    view.SetEnabled(C::ExecuteBtn, true);
    view.SetTreeImage(3, 1);
    Refresh();
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(view.FontColor(C::SafeRmBtn), kColorGreen);
    EXPECT_EQ(form.DeviceCount, 0);
    EXPECT_EQ(form.ActivePortCount, 0);
    EXPECT_EQ(form.AutoStartReady, 0);
    for (std::size_t node = 0; node < kTreeNodeCount; ++node) EXPECT_EQ(view.TreeImage(node), 0);
    EXPECT_EQ(notice.posts, 1);
    EXPECT_TRUE(Messages().empty());
}

// Follows one bridge through the whole refresh: measured, selected, counted, and its EEPROM type
// chosen. The other tests change one condition of this good case.
TEST_F(RefreshTest, OneBridgeIsMeasuredSelectedAndStartIsEnabled) {
    Add(2, "d768", 131072, UsbLinkSpeed::Super, 5000);
    Refresh();
    EXPECT_TRUE(StartEnabled());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(notice.posts, 1);
    EXPECT_EQ(form.DeviceCount, 1);
    EXPECT_EQ(form.ActivePortCount, 1);
    EXPECT_EQ(form.LinkedPortCount, 1);
    EXPECT_EQ(form.EEPROMFamily, 1);
    // The low byte of the combined value is the chip code, here the same 4 that the slot holds;
    // the mask drops the revision above it.
    EXPECT_EQ(form.FirstChipCodeRev & 0xFF, 4);
    EXPECT_EQ(view.TreeImage(0), 1);
    const PortData port = Slot(0);
    EXPECT_EQ(port.Selected, 1);
    EXPECT_EQ(port.ChipCode, 4);
    EXPECT_FALSE(port.DiskPath.empty());
    // 131072 sectors / 2048 = 64 MB.
    EXPECT_EQ(port.CapacityMB, 64);
    EXPECT_EQ(port.FreeBytes, 5000);
    EXPECT_EQ(form.Setting.FreeSpace, 5000);  // a target of 0 learns the first port's free space
    EXPECT_EQ(view.Items(C::EEPROMType), (std::vector<std::string>{"Type 1", "Type 2", "Type 3"}));
    // Index 2 is the last entry, Type 3. The reaction to that choice then stores 3 as the table
    // type.
    EXPECT_EQ(view.ItemIndex(C::EEPROMType), 2);
    EXPECT_FALSE(view.IsEnabled(C::EEPROMType));
    EXPECT_EQ(form.Setting.TableType, 3);  // the type change ran on the list
    EXPECT_FALSE(view.IsVisible(C::USB3Panel));
}

// Both bridges have the same model and differ only in how their disk is attached, so the mark can
// come only from the path the disk was found through.
TEST_F(RefreshTest, ADiskFoundThroughTheScsiClassMarksItsPortUasp) {
    Add(1, "d768");
    sim::AttachThroughUas(bench(), Add(2, "d768"));
    Refresh();
    // The slots are read next, so a wrong device count ends the test here.
    ASSERT_EQ(form.DeviceCount, 2);
    EXPECT_EQ(Slot(0).Uasp, 0);
    EXPECT_EQ(Slot(1).Uasp, 1);
}

// With two models present one firmware file cannot serve the batch, so the refresh unticks the
// update, shows one error and keeps START off. Both devices are still counted: the mismatch blocks
// the run, not the detection.
TEST_F(RefreshTest, DifferentModelsStopTheFirmwareUpdate) {
    Add(1, "d768");
    Add(2, "d790");
    view.SetChecked(C::FWUpdateCheckBox, true);
    Refresh();
    EXPECT_EQ(form.ChipsDiffer, 1);
    EXPECT_FALSE(view.IsChecked(C::FWUpdateCheckBox));
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(Messages(), std::vector<std::string>{std::string(kMultipleModelsText)});
    EXPECT_EQ(bench().Dialogs().Messages()[0].caption, "Error");
    EXPECT_EQ(form.DeviceCount, 2);
}

// The models differ here as well, yet ChipsDiffer stays 0 and START is enabled. The update box is
// cleared because the firmware group is hidden, not because of a mismatch, so no message appears.
TEST_F(RefreshTest, AChip8HidesTheFirmwareGroupAndSkipsTheOneModelCheck) {
    Add(1, "d768");
    Add(2, "d784");
    view.SetChecked(C::FWUpdateCheckBox, true);
    Refresh();
    EXPECT_EQ(form.ChipsDiffer, 0);
    EXPECT_FALSE(view.IsVisible(C::FirmwareGroup));
    EXPECT_FALSE(view.IsChecked(C::FWUpdateCheckBox));
    EXPECT_TRUE(StartEnabled());
    EXPECT_TRUE(Messages().empty());
}

// A chip 745 next to another bridge leaves no common EEPROM family, which shows as family 0. The
// EEPROM update is then unticked and disabled and its settings are hidden, so it cannot be
// switched on for the mixed batch.
TEST_F(RefreshTest, Chip745WithOtherBridgesSwitchesTheEEPROMUpdateOff) {
    Add(1, "d745");
    Add(2, "d712");
    view.SetChecked(C::EEPROMCheckBox, true);
    Refresh();
    EXPECT_EQ(form.EEPROMFamily, 0);
    EXPECT_EQ(form.Chip745Present, 1);
    EXPECT_EQ(form.Chip745Mixed, 1);
    EXPECT_FALSE(view.IsChecked(C::EEPROMCheckBox));
    EXPECT_FALSE(view.IsEnabled(C::EEPROMCheckBox));
    EXPECT_FALSE(view.IsVisible(C::EEPROMSettingGroup));
    // Guards the index below, since element 0 of an empty list would be undefined. Only the first
    // message is checked; others may follow it.
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages()[0], kInterleaveText);
    EXPECT_EQ(bench().Dialogs().Messages()[0].caption, "Message");
}

// A batch of chip 745 alone is family 2 with a list of two entries. Type 3 is at index 1 here
// instead of 2, so its position cannot be used as the type number; the choice ends up as string
// encoding 3.
TEST_F(RefreshTest, OnlyChip745BridgesGiveTheirOwnTypeList) {
    Add(1, "d745");
    Refresh();
    EXPECT_EQ(form.EEPROMFamily, 2);
    EXPECT_EQ(view.Items(C::EEPROMType), (std::vector<std::string>{"Normal", "Type 3"}));
    EXPECT_EQ(view.ItemIndex(C::EEPROMType), 1);
    EXPECT_EQ(form.Setting.StringEncoding, 3);
    EXPECT_TRUE(StartEnabled());
}

// The key holds the family: after a chip-745 batch a batch of chip-1 bridges (key 3 without
// the family) gets the family-1 entries again.
TEST_F(RefreshTest, AChangeOfFamilyRebuildsTheTypeList) {
    Add(1, "d745");
    Refresh();
    // The first bridge has to go before the second is added, or the batch would be mixed and give
    // family 0 instead of 1.
    usb().Detach(root, 1);
    Add(2, "d712");
    Refresh();
    EXPECT_EQ(form.EEPROMFamily, 1);
    EXPECT_EQ(view.Items(C::EEPROMType), (std::vector<std::string>{"Type 1", "Type 2", "Type 3"}));
    EXPECT_EQ(form.Setting.TableType, 3);
}

// Without Type 3 the list has two entries and the last of them, index 1, is chosen. The firmware
// group is hidden for this chip too.
TEST_F(RefreshTest, RegisterDerivedChipsOfferNoType3) {
    Add(1, "reg790");
    Refresh();
    EXPECT_EQ(view.Items(C::EEPROMType), (std::vector<std::string>{"Type 1", "Type 2"}));
    EXPECT_EQ(view.ItemIndex(C::EEPROMType), 1);
    EXPECT_FALSE(view.IsVisible(C::FirmwareGroup));
}

// The capacity setting selects the check: 0 switches it off, 1 takes the GB from the edit field,
// and the larger values used here are the GB themselves. An empty edit field counts as 0 GB, which
// a 64 MB disk passes and a 1 TB disk does not. A disk of 0 MB fails even against 0 GB.
TEST_F(RefreshTest, CapacityOutsideTenPercentFailsOnceAndStopsStart) {
    struct Row {
        std::string name;
        std::int32_t capacity;
        std::uint64_t sectors;
        std::string userDefined;
        bool ready;
    };
    const std::vector<Row> rows = {
        {"1 TB disk against 1000 GB", 1000, kTerabyteSectors, "", true},
        {"1 TB disk against 500 GB", 500, kTerabyteSectors, "", false},
        {"user-defined 1000 GB", 1, kTerabyteSectors, "1000", true},
        {"user-defined but empty: 0 GB against 1 TB", 1, kTerabyteSectors, "", false},
        {"user-defined but empty: a small disk passes", 1, 131072, "", true},
        {"0 MB disk against 80 GB", 80, 0, "", false},
        {"0 MB disk against 0 GB", 1, 0, "0", false},
        {"no capacity check", 0, 0, "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The form and view are kept from row to row, so the bridges of the row before are taken
        // off first and do not count in this one.
        for (std::uint32_t port = 1; port <= 2; ++port) usb().Detach(root, port);
        bench().Dialogs().Clear();
        // Two equal disks fail together, which is what shows that the message comes once for the
        // refresh and not once for each port.
        Add(1, "d768", row.sectors);
        Add(2, "d768", row.sectors);
        form.Setting.Capacity = row.capacity;
        view.SetText(C::CapacityUserDefEdit, row.userDefined);
        Refresh();
        EXPECT_EQ(StartEnabled(), row.ready);
        const auto expected = row.ready ? std::vector<std::string>{} : std::vector<std::string>{std::string(kCapacityCheckText)};
        EXPECT_EQ(Messages(), expected);
    }
}

// 500 GB against a 1 TB disk fails in the table above, so START can be enabled here only because
// the clone box skips the check.
TEST_F(RefreshTest, CloneProductSkipsTheCapacityCheck) {
    Add(1, "d768", kTerabyteSectors);
    form.Setting.Capacity = 500;
    view.SetChecked(C::cbCloneProduct, true);
    Refresh();
    EXPECT_TRUE(StartEnabled());
}

// The open error comes first, then the message that the file does not suit the devices. The load
// button stays enabled so that another file can be chosen.
TEST_F(RefreshTest, MissingFirmwareFileIsReportedAndStopsStart) {
    Add(1, "d768");
    view.SetChecked(C::FWUpdateCheckBox, true);
    form.Setting.FwFileName = "C:\\fw\\missing.bin";
    Refresh();
    EXPECT_EQ(form.FirmwareFileFits, 0);
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Open Firmware File Error!!", std::string(kFirmwareNotForAllText)}));
    EXPECT_TRUE(view.IsEnabled(C::LoadFWButton));
}

TEST_F(RefreshTest, AFittingFirmwareFileInBarcodeModeFocusesTheSerialEdit) {
    sim::AddSystemDisk(bench());  // the production PC's C:
    Add(1, "d768");  // chip 4 revision 2: the file's model text is 768 and the digit 1
    // The bench maps the letter C to a real folder, so a file written there is the one the setting
    // names as C:\fw\good.bin. The system disk must have been added before, or there would be no
    // folder to dereference.
    const auto folder = *bench().Volumes().VolumeFolder('C') / "fw";
    std::filesystem::create_directories(folder);
    // The file is 64 zero bytes with the model text in bytes 4 to 7, where the fit check looks for
    // it: 768 followed by the digit 1.
    std::string bytes(64, '\0');
    bytes.replace(4, 4, "7681");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the refresh opens the file.
    std::ofstream(folder / "good.bin", std::ios::binary) << bytes;
    view.SetChecked(C::FWCheckBox, true);
    form.Setting.FwFileName = "C:\\fw\\good.bin";
    form.Setting.EnBarcodeMode = 1;
    Refresh();
    EXPECT_EQ(form.FirmwareFileFits, 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(view.FocusRequests(), 1);
    EXPECT_EQ(form.AutoStartReady, 1);
    EXPECT_FALSE(StartEnabled());  // barcode mode: the scanner's Enter starts the run
}

// The slowest link of the batch decides the banner: one Gen 1 device among Gen 2 devices gives Gen
// 1, and one high-speed device gives USB 2.0 in red. A link whose speed cannot be read is ranked
// below USB 3, even if it is really Gen 2.
TEST_F(RefreshTest, LinkSpeedBannerAndAFailedSpeedQuery) {
    struct Row {
        std::string name;
        UsbLinkSpeed first;
        UsbLinkSpeed second;
        bool secondQueryFails;
        std::string banner;
        std::uint32_t color;
    };
    const std::vector<Row> rows = {
        {"all Gen 2", UsbLinkSpeed::SuperPlus, UsbLinkSpeed::SuperPlus, false, "USB 3.1 Gen 2", kColorBlue},
        {"one Gen 1", UsbLinkSpeed::SuperPlus, UsbLinkSpeed::Super, false, "USB 3.1 Gen 1", kColorBlue},
        {"one high speed", UsbLinkSpeed::Super, UsbLinkSpeed::High, false, "USB 2.0", kColorRed},
        {"a failed query counts below USB 3", UsbLinkSpeed::SuperPlus, UsbLinkSpeed::SuperPlus, true, "USB 2.0",
         kColorRed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::uint32_t port = 1; port <= 2; ++port) usb().Detach(root, port);
        Add(1, "d186", 131072, row.first);
        Add(2, "d186", 131072, row.second);
        // The faults are set in every row, including those where nothing fails, so a row does not
        // depend on what an earlier one left on the port.
        sim::PortFaults faults;
        faults.speedQueryFails = row.secondQueryFails;
        usb().SetPortFaults(root, 2, faults);
        Refresh();
        EXPECT_TRUE(view.IsVisible(C::USB3Panel));
        EXPECT_EQ(view.State(C::USB3Panel).caption, row.banner);
        EXPECT_EQ(view.FontColor(C::USB3Panel), row.color);
        // Hub port 2 is slot 1. The slot keeps the failure value itself, not the speed that the
        // banner falls back to.
        if (row.secondQueryFails) { EXPECT_EQ(Slot(1).UsbSpeed, kUsbSpeedQueryFailed); }
    }
}

// The same bridge is refreshed twice with only bit 2 (0x04) of register 0x702B changed. With the
// bit clear the port is left unselected and uncounted, and the pending automatic start is
// withdrawn; with it set the port is selected and automatic start becomes ready.
TEST_F(RefreshTest, Chip25WithoutItsRegisterBitTakesNoPartAndTheRefreshEndsQuietly) {
    sim::SimBridge& bridge = Add(1, "d403");
    const std::uint8_t clear[] = {0x00};
    bridge.PokeRegisters(0x702B, clear);
    form.Window.MPAutorun = 1;
    form.AutoStartReady = 1;  // left by an earlier refresh
    Refresh();
    EXPECT_EQ(Slot(0).Selected, 0);
    EXPECT_EQ(form.DeviceCount, 0);
    EXPECT_EQ(form.AutoStartReady, 0);
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(view.TreeImage(0), 0);
    EXPECT_TRUE(Messages().empty());

    const std::uint8_t set[] = {0x04};
    bridge.PokeRegisters(0x702B, set);
    Refresh();
    EXPECT_EQ(Slot(0).Selected, 1);
    EXPECT_EQ(form.AutoStartReady, 1);
    EXPECT_FALSE(StartEnabled());  // automatic start: the timer starts the run
}

// In fixture mode a bridge with chip code 6 is the test fixture and not a product: the hook gets
// its slot and path, then its slot is cleared to kNoChip so that it does not count as a device.
TEST_F(RefreshTest, OnlyTheTypeCFixtureInFixtureModeEndsAfterTheFamilyStep) {
    struct Hooks final : RefreshFixtureHooks {
        void FixtureFound(std::size_t slot, const PortData& port) override {
            foundSlot = slot;
            foundPath = port.DiskPath;
        }
        void AfterPortLoop(bool seen) override { seenAfterLoop = seen; }
        // 99 lies apart from the expected slot 0, so a hook that was not called cannot pass for a
        // fixture found in slot 0.
        std::size_t foundSlot = 99;
        std::string foundPath;
        bool seenAfterLoop = false;
    } hooks;
    // The form keeps only a pointer to this local object, so it has to live through both refreshes
    // below.
    form.Fixture = &hooks;
    form.Setting.EnEPPTypeC = 1;
    sim::SimBridge& fixture = Add(1, "d768C3");  // chip code 6
    Refresh();
    EXPECT_EQ(hooks.foundSlot, 0U);
    EXPECT_EQ(hooks.foundPath, fixture.InterfacePath());
    EXPECT_TRUE(hooks.seenAfterLoop);
    EXPECT_EQ(Slot(0).ChipCode, kNoChip);
    EXPECT_EQ(Slot(0).Selected, 0);
    EXPECT_EQ(form.DeviceCount, 0);
    EXPECT_EQ(form.FirstChipCodeRev, 0);
    EXPECT_FALSE(StartEnabled());
    EXPECT_TRUE(Messages().empty());

    form.Setting.EnEPPTypeC = 0;  // outside fixture mode a chip-6 bridge is a device like any other
    Refresh();
    EXPECT_EQ(Slot(0).ChipCode, 6);
    // The first refresh left this true and only the hook writes it, so false proves that the hook
    // also runs after a port loop without a fixture.
    EXPECT_FALSE(hooks.seenAfterLoop);
    EXPECT_TRUE(StartEnabled());
}

// Three devices are connected. Expecting 2 shows that too many devices also keep START off, and
// that the test is for equality rather than for a minimum. Raising the number to 3 lets the next
// refresh enable START.
TEST_F(RefreshTest, ExpectedDeviceCountNotMetKeepsStartOffWithoutAMessage) {
    for (std::uint32_t port = 1; port <= 3; ++port) Add(port, "d768");
    form.Window.MPDevCount = 2;
    Refresh();
    EXPECT_FALSE(StartEnabled());
    EXPECT_TRUE(Messages().empty());
    form.Window.MPDevCount = 3;
    Refresh();
    EXPECT_TRUE(StartEnabled());
}

// The second half reuses the same view, so it shows that a refresh with another chip undoes what
// the first one disabled, and which controls it does not restore.
TEST_F(RefreshTest, Chips21To24SwitchTheDiskStepsOffAndOthersOnAgain) {
    Add(1, "d228");
    Refresh();
    EXPECT_FALSE(view.IsEnabled(C::FormatCheckBox));
    EXPECT_FALSE(view.IsEnabled(C::DstISOEdit));
    EXPECT_FALSE(view.IsEnabled(C::CapChkCmbx));
    EXPECT_TRUE(view.IsChecked(C::StrA2DiskStrChk));  // the chip maps String A to the disk's
    EXPECT_FALSE(view.IsEnabled(C::StrA2DiskStrChk));
    EXPECT_TRUE(view.IsVisible(C::InquirySosctlchk));
    usb().Detach(root, 1);
    Add(2, "d768");
    Refresh();
    EXPECT_TRUE(view.IsEnabled(C::FormatCheckBox));
    EXPECT_FALSE(view.IsEnabled(C::CapChkCmbx));  // the capacity controls are left as they were
    EXPECT_FALSE(view.IsVisible(C::InquirySosctlchk));
}

// Unchecking "Firmware Update" runs its reaction, which may enable START and refresh again
// before the outer refresh has finished; the outer call still decides START.
TEST_F(RefreshTest, ARefreshRunFromItsOwnReactionLeavesTheOuterOutcome) {
    Add(1, "d768");
    Add(2, "d790");
    view.SetChecked(C::FWUpdateCheckBox, true);
    int depth = 0;
    int inner = 0;
    // Set after the box is ticked above, so that the tick does not run it. The outer refresh
    // unticks the box and runs the reaction, which enables START, ticks the box again and
    // refreshes. The inner refresh unticks it once more, and this time the reaction returns early.
    view.SetClickReaction(C::FWUpdateCheckBox, [&] {
        view.SetEnabled(C::ExecuteBtn, true);
        // Without this limit each inner refresh would untick the box, run the reaction and start
        // another refresh without end.
        if (depth > 0) return;
        ++depth;
        ++inner;
        view.SetChecked(C::FWUpdateCheckBox, true);  // the inner refresh finds the box ticked again
        RefreshDevices(form, view);
        --depth;
    });
    Refresh();
    EXPECT_EQ(inner, 1);
    // The reaction enabled START twice, so it is off only because the refresh sets it after the
    // reactions have run.
    EXPECT_FALSE(StartEnabled());
    EXPECT_EQ(form.ChipsDiffer, 1);
    // The counts are 2 and not 4: the nested refresh does not add its devices to those of the
    // outer one. The message and the notice do come twice, once for each refresh.
    EXPECT_EQ(form.DeviceCount, 2);
    EXPECT_EQ(form.ActivePortCount, 2);
    EXPECT_EQ(notice.posts, 2);
    EXPECT_EQ(Messages(), (std::vector<std::string>{std::string(kMultipleModelsText), std::string(kMultipleModelsText)}));
}

// ---- Pure parts ----

TEST(CapacityMatchesTest, WithinAboutTenPercentOfTheDecimalSize) {
    struct Row {
        std::int32_t mb;
        std::int32_t gb;
        int expected;
    };
    // 1000 GB is 10^12 bytes, or 953674 MB, so 953869 MB passes. 500 GB is 476837 MB, half of that
    // disk, so it fails. 80 GB is 76293 MB and accepts 76000. Against 0 GB a 900 MB disk passes
    // and a 1 TB disk fails, while a size of 0 or less fails against either target.
    const Row rows[] = {
        {953869, 1000, 1}, {953869, 500, 0}, {953869, 0, 0}, {900, 0, 1},
        {0, 0, 0},         {0, 80, 0},       {-5, 0, 0},     {76000, 80, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mb) + " MB against " + std::to_string(row.gb) + " GB");
        EXPECT_EQ(CapacityMatches(row.mb, row.gb), row.expected);
    }
}

// The chip 26 values differ only in the high byte, 01 against 02, and still give different keys.
// For chip 4 the same difference gives equal keys, so mixed revisions of that chip count as one
// model.
TEST(OneModelKeyTest, Chip26RevisionsAreModelsOfTheirOwn) {
    EXPECT_NE(OneModelKey(26, 0x0126), OneModelKey(26, 0x0226));
    EXPECT_EQ(OneModelKey(26, 0x0226), OneModelKey(26, 0x0226));
    EXPECT_EQ(OneModelKey(4, 0x0104), OneModelKey(4, 0x0204));  // other chips: the code alone
    EXPECT_NE(OneModelKey(4, 0x0004), OneModelKey(14, 0x0004));
}

// Every row of the gating table, applied to the start values; "-" is the start value kept.
TEST(GatingTableTest, EveryChipCodeSetsItsFlags) {
    // Flags in the order Type3Offered, LegacyTypeChip, FirmwareGroupShown, StandbyTimerShown,
    // Usb3Chip, OddSizeChip, HddStringChip, SourceCtrlChip.
    const char* const expected[kChipCodeCount] = {
        "11110000",                                      // 0: never applied
        "11110000", "11110000", "11110000", "11110000", "11110000",  // 1-5
        "10110000", "10110000",                          // 6, 7
        "10000000",                                      // 8, revision below 8
        "10100000", "11110000", "10100000", "10100000",  // 9-12
        "10111000", "11110000", "10110000", "10110000",  // 13-16
        "10010000", "10110100",                          // 17, 18
        "10111110", "10111110",                          // 19, 20
        "10111111", "10111111", "10111111", "10111111",  // 21-24
        "10111010", "10111010", "10111010", "10111010", "10111010",  // 25-29
        "11100000",                                      // 30
        "01000000", "01000000", "01000000", "01000000",  // 31-34
        "11100000",                                      // 35
    };
    // Writes the flags as one string of 0 and 1 so that a row compares in a single step. The order
    // in this list must match the order of the columns in the expected strings.
    auto text = [](const GatingFlags& f) {
        std::string s;
        for (const std::int32_t v : {f.Type3Offered, f.LegacyTypeChip, f.FirmwareGroupShown, f.StandbyTimerShown,
                                     f.Usb3Chip, f.OddSizeChip, f.HddStringChip, f.SourceCtrlChip}) {
            s += v != 0 ? '1' : '0';
        }
        return s;
    };
    for (std::size_t code = 0; code < kChipCodeCount; ++code) {
        SCOPED_TRACE("chip code " + std::to_string(code));
        // Each code starts from fresh values. Reusing the flags would let a field that a row keeps
        // show the result of the row before.
        GatingFlags flags = GatingStartValues();
        // Revision 0x0100 has the high byte 1, which selects the "below 8" case for chip code 8.
        ApplyGatingRow(flags, static_cast<ChipCode>(code), 0x0100, false);
        EXPECT_EQ(text(flags), expected[code]);
    }
    // The two rows that depend on more than the code.
    GatingFlags flags = GatingStartValues();
    // The high byte 8 is the first revision that shows the standby timer.
    ApplyGatingRow(flags, 8, 0x0800, false);
    EXPECT_EQ(flags.StandbyTimerShown, 1);
    // The flags are not reset, so the row must turn the 1 from the call before back to 0. The high
    // byte 0x80 reads as -128, which is below 8; read unsigned it would be 128 and the timer would
    // stay.
    ApplyGatingRow(flags, 8, 0x8000, false);  // the revision byte is signed
    EXPECT_EQ(flags.StandbyTimerShown, 0);
    flags = GatingStartValues();
    // The table above has this flag at 1 for chip code 30 with the last argument false, so that
    // argument alone hides the firmware group.
    ApplyGatingRow(flags, 30, 0, true);
    EXPECT_EQ(flags.FirmwareGroupShown, 0);
}

TEST(GatingTableTest, TypeListKeyNeverRepeatsAcrossFamiliesOrEqualsTheFirstKey) {
    std::set<std::int32_t> keys;
    for (const std::int32_t family : {0, 1, 2}) {
        for (const std::int32_t type3 : {0, 1}) {
            for (const std::int32_t legacy : {0, 1}) {
                // This leaves two combinations for family 0 and four each for families 1 and 2,
                // ten keys in all.
                if (family == 0 && type3 == 0) continue;  // a mixed batch always offers Type 3
                GatingFlags flags;
                flags.Type3Offered = type3;
                flags.LegacyTypeChip = legacy;
                const std::int32_t key = EEPROMTypeListKey(family, flags);
                // 0 is the first key of the test's name; a batch that gave it would look like a
                // list already built.
                EXPECT_NE(key, 0);
                // The insert reports false for a key already in the set, so two combinations
                // sharing a key fail here. Sharing one would leave the old type list in place when
                // the batch changes.
                EXPECT_TRUE(keys.insert(key).second);
            }
        }
    }
}

}  // namespace
}  // namespace kmp
