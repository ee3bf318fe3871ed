// The Device Information window: filled when it opens, only raised by a request while it is
// open, filled again after the operator closed it; a port that is gone opens nothing.
#include <gtest/gtest.h>

#include "console/device_information_window.h"
#include "support/bench_fixture.h"

namespace kmp::console {
namespace {

class DeviceInformationWindowTest : public test::BenchFixture {
protected:
    void Put(std::size_t slot, const sim::SimBridge& bridge, ChipCode code, const char* serial) {
        PortData port;
        port.Present = 1;
        port.Selected = 1;
        port.ChipCode = code;
        port.DiskPath = bridge.InterfacePath();
        port.SerialNumber = serial;
        table.ReplaceSlot(slot, port);
    }
    PortTable table;
    DeviceInformationWindow window;
};

TEST_F(DeviceInformationWindowTest, ASecondRequestOnlyRaisesTheOpenWindow) {
    sim::SimBridge& first = AddDiskBridge("ONE");
    sim::SimBridge& second = AddDiskBridge("TWO");
    Put(0, first, 19, "S-ONE");
    Put(1, second, 4, "S-TWO");

    ASSERT_TRUE(window.Show(table, 1));
    EXPECT_TRUE(window.Visible());
    EXPECT_EQ(window.Fields().serialNumber, "S-ONE");
    EXPECT_EQ(window.Fields().chipId, "DVR186B Series");
    EXPECT_FALSE(window.Fields().diskName.empty());

    EXPECT_TRUE(window.Show(table, 2));
    EXPECT_EQ(window.Fields().serialNumber, "S-ONE");  // the first port's values stay
    EXPECT_EQ(window.Opens(), 1);
    EXPECT_EQ(window.Raises(), 1);

    window.Close();
    ASSERT_TRUE(window.Show(table, 2));
    EXPECT_EQ(window.Fields().serialNumber, "S-TWO");
    EXPECT_EQ(window.Fields().chipId, "DV60" + std::string(ModelDigits(4)));
    EXPECT_EQ(window.Opens(), 2);
}

TEST_F(DeviceInformationWindowTest, APortThatVanishedOpensNothingAndAnUnpluggedOneShowsEmptyFields) {
    sim::SimBridge& bridge = AddDiskBridge("GONE");
    Put(4, bridge, 19, "S-GONE");
    table.ReplaceSlot(4, PortData{});  // the refresh cleared the slot
    EXPECT_FALSE(window.Show(table, 5));
    EXPECT_FALSE(window.Visible());
    EXPECT_EQ(window.Opens(), 0);

    Put(4, bridge, 19, "S-GONE");
    bridge.Unplug();  // gone from the hub, not yet from the table
    ASSERT_TRUE(window.Show(table, 5));
    EXPECT_EQ(window.Fields().serialNumber, "S-GONE");
    EXPECT_EQ(window.Fields().diskName, "");
    EXPECT_EQ(window.Fields().hddFirmwareRev, "");
}

}  // namespace
}  // namespace kmp::console
