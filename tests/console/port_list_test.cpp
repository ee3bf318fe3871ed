// The port list's texts and colours, the tree, and the progress of a rebuild.
#include <gtest/gtest.h>

#include "console/console_model.h"
#include "console/port_list.h"

namespace kmp::console {
namespace {

// Checks how a port's record turns into list cells, colours and tree texts, and how rebuilding the
// list moves the progress. The cell tests start from the one record built here, change the fields
// they are about and compare the returned cells by index. The rebuild tests put copies of it into
// a port table, call PortListChanged and read the rows, tree and percentage back from the model.
PortData InUse() {
    PortData p;
    p.Selected = 1;
    p.HubPort = 3;
    p.ChipCode = 5;
    p.VendorId = 0x5E3;
    p.ProductId = 0x702;
    p.SerialNumber = "ab12";
    p.CapacityMB = 61440;
    p.FreeBytes = 1234567890123LL;
    return p;
}

TEST(PortListCells, IdentityCellsOfAPortInUse) {
    const auto cells = PortListCells(InUse(), {});
    EXPECT_EQ(cells[0], "3");
    EXPECT_EQ(cells[1], "YES");
    EXPECT_EQ(cells[2], "05E3 / 0702 / AB12");  // leading zeros, not blanks
    EXPECT_EQ(cells[3], "61440 MB");
    EXPECT_EQ(cells[4], "InCode");
    PortListOptions freeSpace;
    freeSpace.freeSpaceCheckOn = true;
    // With the option on, cell 3 shows FreeBytes instead of CapacityMB. The value needs more than
    // 32 bits, so a narrowing on the way to the text would show here.
    EXPECT_EQ(PortListCells(InUse(), freeSpace)[3], "1234567890123 Bytes");
}

TEST(PortListCells, APortNotInUseHasNoText) {
    PortData p = InUse();
    // Selected alone decides: the other fields keep their values, yet the cells come back empty.
    p.Selected = 0;
    for (const std::string& cell : PortListCells(p, {})) EXPECT_EQ(cell, "");
}

TEST(PortListCells, LinkColumnByChipAndSpeed) {
    struct Row {
        ChipCode chip;
        std::int32_t speed;
        const char* text;
    } rows[] = {
        {21, 2, "2.0"}, {21, 3, "3.0"}, {21, 4, "3.0"}, {13, 0, "2.0"}, {19, 255, "2.0"},
        {24, 3, "3.0"}, {5, 2, "YES"},  {25, 3, "YES"}, {12, 255, "YES"},
    };
    // Chip 21 shows the speed it linked at (2 gives "2.0", 3 and 4 give "3.0"), 13 and 19 show
    // "2.0" even for 0 or 255, and 5, 12 and 25 show a plain "YES" whatever the speed.
    for (const Row& r : rows) EXPECT_EQ(ConnectionText(r.chip, r.speed), r.text) << int(r.chip) << "/" << r.speed;
}

TEST(PortListCells, StatusTextsAndTheReadWriteSpeeds) {
    PortData p = InUse();
    p.VendorCheckStatus = StepStatus::Fail;
    p.Usb3Status = StepStatus::Pass;
    p.FirmwareStatus = StepStatus::Running;
    // Cell 7 has two sources. With the firmware check off it shows FirmwareStatus, with it on
    // FWCheckStatus, where Skipped reads "N/A".
    p.FWCheckStatus = StepStatus::Skipped;
    p.EEPROMStatus = StepStatus::Unmatched;
    p.RWTestStatus = StepStatus::Pass;
    p.ReadMBps = 38.54F;
    p.WriteMBps = 41.26F;
    auto cells = PortListCells(p, {});
    EXPECT_EQ(cells[5], "Fail");
    EXPECT_EQ(cells[6], "Pass");
    EXPECT_EQ(cells[7], "Running");  // the update's state while the check is off
    EXPECT_EQ(cells[8], "Unmatched");
    EXPECT_EQ(cells[9], "");
    EXPECT_EQ(cells[11], "Pass");
    PortListOptions options;
    options.firmwareCheck = true;
    options.showRWPerf = true;
    cells = PortListCells(p, options);
    EXPECT_EQ(cells[7], "N/A");
    // The speeds are rounded to one decimal: 38.54 gives 38.5 and 41.26 gives 41.3. They follow
    // Pass and Fail, but Running stays bare.
    EXPECT_EQ(cells[11], "Pass (38.5 41.3)");
    p.RWTestStatus = StepStatus::Fail;
    EXPECT_EQ(PortListCells(p, options)[11], "Fail (38.5 41.3)");
    p.RWTestStatus = StepStatus::Running;
    EXPECT_EQ(PortListCells(p, options)[11], "Running");
}

TEST(PortListCells, CellStylesAreCaseSensitiveSubstringTests) {
    struct Row {
        const char* text;
        CellStyle style;
    } rows[] = {
        {"Fail", {kColorRed, true}},
        {"Unmatched", {kColorRed, true}},
        {"Pass", {kColorBlue, true}},
        {"Pass (38.5 41.3)", {kColorBlue, true}},
        {"Fail (1.0 2.0)", {kColorRed, true}},
        {"Running", {kColorBlack, false}},
        {"", {kColorBlack, false}},
        {"pass", {kColorBlack, false}},
        {"PASSFail", {kColorRed, true}},
    };
    // In "PASSFail" the capitals do not count as Pass but Fail still matches, so the cell is red.
    for (const Row& r : rows) EXPECT_EQ(CellStyleFor(r.text), r.style) << r.text;
    // Blue-green-red: FF0000h is blue.
    EXPECT_EQ(kColorBlue, 0xFF0000U);
    EXPECT_EQ(kColorRed, 0x0000FFU);
}

class PortListRebuildTest : public ::testing::Test {
protected:
    // Slots count from 0 and hub ports from 1, so slot 4 is shown as port 5.
    void Put(std::size_t slot, std::int32_t progress) {
        PortData p = InUse();
        p.HubPort = static_cast<std::int32_t>(slot) + 1;
        p.Progress = progress;
        table.ReplaceSlot(slot, p);
    }
    PortTable table;
    MainForm form;
    ConsoleModel model{form};
    void SetUp() override { form.Ports = &table; }
};

TEST_F(PortListRebuildTest, ProgressIsTheMeanOfThePortsAndTheTreeNamesThem) {
    Put(0, 50);
    Put(4, 100);
    // Put fills the table but not this count, and the rebuild needs it: (50 + 100) / 2 = 75.
    form.DeviceCount = 2;
    model.PortListChanged();
    EXPECT_EQ(model.Progress(), 75);
    EXPECT_EQ(model.State(SettingsControl::StatusBarPercent).text, "75%");
    EXPECT_EQ(model.TreeText(0), "Port  1");
    EXPECT_EQ(model.TreeText(4), "Port  5");
    EXPECT_EQ(model.TreeImage(4), 1);
    EXPECT_EQ(model.TreeText(1), "Port");
    EXPECT_EQ(model.PortList().rows[4].cells[2], "05E3 / 0702 / AB12");
    EXPECT_EQ(model.PortList().rows[1].cells[2], "");
}

TEST_F(PortListRebuildTest, ProgressIsClampedAndUntouchedWithoutDevices) {
    Put(0, 250);
    form.DeviceCount = 1;
    model.PortListChanged();
    EXPECT_EQ(model.Progress(), 100);
    model.SetProgress(-4);
    EXPECT_EQ(model.Progress(), 0);
    EXPECT_EQ(model.State(SettingsControl::StatusBarPercent).text, "0%");
    model.SetProgress(30);
    // Slot 0 still holds 250, but with no devices the rebuild leaves the 30 standing.
    form.DeviceCount = 0;
    model.PortListChanged();
    EXPECT_EQ(model.Progress(), 30);
}

TEST_F(PortListRebuildTest, FixtureModeClimbsBySixthsAndStopsAt100) {
    form.Setting.EnEPPTypeC = 1;
    form.DeviceCount = 1;
    Put(0, 60);
    model.PortListChanged();
    // In this mode a rebuild adds a sixth of the port's 60 to the progress, so it goes 10, 20 and
    // on. The twenty further rebuilds would pass 200 without the limit.
    EXPECT_EQ(model.Progress(), 10);
    model.PortListChanged();
    EXPECT_EQ(model.Progress(), 20);
    for (int i = 0; i < 20; ++i) model.PortListChanged();
    EXPECT_EQ(model.Progress(), 100);
}

}  // namespace
}  // namespace kmp::console
