// The port scan over bench topologies: which devices take which slots, what a slot holds,
// and what the walk shows the operator.
#include <gtest/gtest.h>

#include "device/disk_list.h"
#include "production/port_scan.h"
#include "sim/fault_injection.h"
#include "support/usb_bench_fixture.h"

namespace kmp {
namespace {

using sim::HubId;
using sim::UsbLinkSpeed;

// Builds simulated USB topologies, scans them and compares the slot table, the disk list and the
// message boxes with what is expected. Hubs and devices are attached first, because slots are
// handed out in walk order; then Scan fills the table and SlotSerials turns it into 16 serials, so
// that one comparison covers order, gaps and leftovers. Some tests call EnumUsbHubs directly to
// see how many hubs were visited, and the last one feeds oversized answers straight to the
// descriptor and port readers. FixtureWalkFlag outlives a test, so the destructor resets it, even
// after a failed assertion.
class PortScanTest : public test::UsbBenchFixture {
protected:
    ~PortScanTest() override { FixtureWalkFlag = false; }

    // The 0 leaves optical drives out of the disk list. The result counts disks, not filled slots,
    // so tests about slots ignore it and read the table.
    int Scan() { return ScanDevices(0, table, disks); }
    // Serial of each present slot, "" for an empty one.
    std::vector<std::string> SlotSerials() {
        std::vector<std::string> serials;
        for (const PortData& r : table.SnapshotAll()) serials.push_back(r.Present ? r.SerialNumber.Str() : "");
        return serials;
    }
    static std::vector<std::string> Slots(std::initializer_list<std::string> first) {
        std::vector<std::string> all(first);
        // Padding to the full table makes the comparison fail as well when a slot that should be
        // empty is taken.
        all.resize(kPortSlotCount);
        return all;
    }
    std::size_t MessagesWith(std::string_view text) {
        std::size_t n = 0;
        // The whole text must match, so a message with other wording counts as none.
        for (const auto& m : bench().Dialogs().Messages()) n += m.text == text ? 1 : 0;
        return n;
    }

    PortTable table;
    DiskList disks;
};

// Takes a pointer to one bool member and sets only that fault; the others keep their defaults, so
// a test shows the effect of a single failure.
sim::PortFaults Faults(bool sim::PortFaults::*field) {
    sim::PortFaults f;
    f.*field = true;
    return f;
}
sim::HubFaults HubFault(bool sim::HubFaults::*field) {
    sim::HubFaults f;
    f.*field = true;
    return f;
}

constexpr std::string_view kPortIndexMessage = "Error: Port index exceeds maximum value 16.";
constexpr std::string_view kRootCountMessage = "Warning: Root device count exceeds maximum device count:64.";

TEST_F(PortScanTest, BridgesOnOneRootHubTakeSlotsInPortOrderWithTheirLocation) {
    const HubId root = usb().AddHostController("root_hub30", 4);
    // Port 3 is attached before port 1, so the expected order B1, B3 can only come from the port
    // numbers. The empty port 2 leaves no gap in the slots: B3 has slot number 2 but hub port 3.
    AddBridgeOn(root, 3, "B3");
    AddBridgeOn(root, 1, "B1");

    EXPECT_EQ(Scan(), 2);
    EXPECT_EQ(SlotSerials(), Slots({"B1", "B3"}));
    const PortData first = table.Slot(0).Snapshot();
    EXPECT_EQ(first.SlotNumber, 1);
    EXPECT_EQ(first.HubPort, 1);
    EXPECT_EQ(first.HubPath, usb().HubPath(root));
    EXPECT_EQ(first.DeviceId, "usb\\vid_3a9b&pid_5a01\\b1");
    EXPECT_EQ(first.VendorId, 0x3A9B);
    EXPECT_EQ(first.ProductId, 0x5A01);
    EXPECT_EQ(first.Manufacturer, std::string_view("Kestrin"));
    EXPECT_EQ(first.Product, std::string_view("USB Storage"));
    EXPECT_FALSE(first.DriverKeyName.Empty());
    EXPECT_TRUE(first.DiskPath.empty());  // the callers match disks afterwards
    EXPECT_EQ(first.ChipCode, kNoChip);
    const PortData second = table.Slot(1).Snapshot();
    EXPECT_EQ(second.SlotNumber, 2);
    EXPECT_EQ(second.HubPort, 3);
}

TEST_F(PortScanTest, TwoLevelsOfHubsAreWalkedDepthFirstAndHubsTakeNoSlot) {
    const HubId root = usb().AddHostController("root_hub30", 4);
    AddBridgeOn(root, 1, "A");
    const HubId outer = usb().AddHub(root, 2, 4);
    const HubId inner = usb().AddHub(outer, 1, 4);
    AddBridgeOn(inner, 2, "C");
    AddBridgeOn(outer, 3, "B1");
    AddBridgeOn(outer, 4, "B2");
    AddBridgeOn(root, 3, "D");

    EXPECT_EQ(Scan(), 5);
    // Root port 1 gives A. Port 2 leads into the outer hub, whose port 1 leads into the inner hub
    // with C, and only then come the outer hub's ports 3 and 4 with B1 and B2. D on root port 3 is
    // last.
    EXPECT_EQ(SlotSerials(), Slots({"A", "C", "B1", "B2", "D"}));
    const PortData c = table.Slot(1).Snapshot();
    // For a hub below the root, the slot holds the path with its first four characters replaced by
    // "\\.\"; for a root hub it holds the path unchanged, as the test above shows. Code that
    // compares hub paths must allow for both forms.
    EXPECT_EQ(c.HubPath, "\\\\.\\" + usb().HubPath(inner).substr(4));
    EXPECT_EQ(c.HubPort, 2);
    EXPECT_EQ(table.Slot(2).Snapshot().HubPath, "\\\\.\\" + usb().HubPath(outer).substr(4));
}

TEST_F(PortScanTest, RootHubsOfEveryNamingAreWalkedInListOrderAndOtherHubsOnlyThroughTheirParent) {
    const char* names[] = {"root_hub20", "asmediausbd_hub", "tiusbd_hub", "via_root_hub", "root_hub_fl30", "vendor_hub"};
    std::vector<std::string> expected;
    HubId first = 0;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const HubId root = usb().AddHostController(names[i], 2);
        if (i == 0) first = root;
        AddBridgeOn(root, 1, std::string("R") + std::to_string(i));
        // The last name is left out of the expected list: its device R5 is attached but must not
        // show up.
        if (i + 1 < std::size(names)) expected.push_back(std::string("R") + std::to_string(i));
    }
    // An external hub is listed as a hub interface too; its device must appear once.
    const HubId external = usb().AddHub(first, 2, 2);
    AddBridgeOn(external, 1, "X");
    // X hangs on port 2 of the first root hub, so it follows R0 on port 1 and comes before R1 of
    // the next root hub.
    expected.insert(expected.begin() + 1, "X");

    Scan();
    std::vector<std::string> serials = SlotSerials();
    serials.resize(expected.size());
    EXPECT_EQ(serials, expected);  // "vendor_hub" names no root hub: not walked
    // The resize above cuts off whatever follows, so the next slot is checked on its own. It would
    // be taken if X appeared twice or if the last hub were walked.
    EXPECT_EQ(table.Slot(expected.size()).Snapshot().Present, 0);
}

TEST_F(PortScanTest, SixteenDevicesFillTheTableAndTheSeventeenthShowsTheMessageOnce) {
    const HubId root = usb().AddHostController("root_hub30", 17);
    for (std::uint32_t port = 1; port <= 17; ++port) AddBridgeOn(root, port, "S" + std::to_string(port));

    Scan();
    for (std::size_t i = 0; i < kPortSlotCount; ++i) {
        // Index i holds port i + 1: the device that finds no room must not overwrite any of the
        // sixteen before it.
        EXPECT_EQ(table.Slot(i).Snapshot().SerialNumber.Str(), "S" + std::to_string(i + 1));
    }
    EXPECT_EQ(MessagesWith(kPortIndexMessage), 1U);
    const auto messages = bench().Dialogs().Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().caption, "Error");
    EXPECT_EQ(messages.back().icon, platform::MessageIcon::Error);
}

TEST_F(PortScanTest, AFullTableEndsTheWalkOfThatHubButNotOfTheNextRootHub) {
    const HubId first = usb().AddHostController("root_hub30", 19);
    for (std::uint32_t port = 1; port <= 19; ++port) AddBridgeOn(first, port, "F" + std::to_string(port));
    const HubId second = usb().AddHostController("root_hub20", 2);
    AddBridgeOn(second, 1, "G1");

    Scan();
    // G1 must not replace the device in the last slot, although its hub is still walked.
    EXPECT_EQ(table.Slot(kPortSlotCount - 1).Snapshot().SerialNumber.Str(), "F16");
    // Once for the rest of the first hub (ports 17-19), once for the second hub's device.
    EXPECT_EQ(MessagesWith(kPortIndexMessage), 2U);
}

TEST_F(PortScanTest, EmptyFailingAndUnhealthyPortsTakeNoSlot) {
    const HubId root = usb().AddHostController("root_hub30", 6);
    AddBridgeOn(root, 2, "Overcurrent");
    sim::PortFaults overcurrent;
    overcurrent.status = platform::UsbConnectionStatus::DeviceCausedOvercurrent;
    usb().SetPortFaults(root, 2, overcurrent);
    AddBridgeOn(root, 3, "Unreadable");
    usb().SetPortFaults(root, 3, Faults(&sim::PortFaults::connectionInformationFails));
    AddBridgeOn(root, 4, "NoDriver");
    usb().SetPortFaults(root, 4, Faults(&sim::PortFaults::driverKeyMissing));
    AddBridgeOn(root, 6, "Good");

    Scan();
    EXPECT_EQ(SlotSerials(), Slots({"Good"}));
    // Ports 1 and 5 are empty and ports 2 to 4 fail in three different ways. None of them uses up
    // a slot, so the device on port 6 lands in the first.
    EXPECT_EQ(table.Slot(0).Snapshot().HubPort, 6);
}

TEST_F(PortScanTest, PlainDevicesKeepTheirSlotOnlyWithASerialNumber) {
    const HubId root = usb().AddHostController("root_hub30", 4);
    sim::PlainUsbDevice mouse;
    mouse.serial = "M-1";
    usb().AttachDevice(root, 1, mouse);
    sim::PlainUsbDevice keyboard;
    keyboard.product = "USB Keyboard";
    keyboard.serial.reset();  // its serial reads "?"
    usb().AttachDevice(root, 2, keyboard);
    AddBridgeOn(root, 3, "B");
    sim::PlainUsbDevice reader;  // no serial either, and a list of two languages
    reader.product = "Card Reader";
    reader.languages = {0x0409, 0x0407};
    usb().AttachDevice(root, 4, reader);

    Scan();
    // The keyboard and the reader give their slots back, so B follows the mouse directly although
    // it sits on port 3.
    EXPECT_EQ(SlotSerials(), Slots({"M-1", "B"}));
    EXPECT_EQ(table.Slot(0).Snapshot().Product, std::string_view("USB Mouse"));
}

TEST_F(PortScanTest, ADiskWhoseBridgeAnswersNoChipCodeIsDropped) {
    const HubId root = usb().AddHostController("root_hub30", 3);
    sim::SimBridge& foreign = AddBridgeOn(root, 1, "Foreign");
    // Nothing answers: neither INQUIRY nor any vendor command.
    sim::FaultRule silent;
    silent.kind = sim::FaultKind::RequestFails;
    // The rule has no condition beyond its kind. The bridge still has a USB serial number, so it
    // is the missing chip code that costs it the slot, which then goes to "Family".
    foreign.Faults().Add(silent);
    AddBridgeOn(root, 2, "Family");

    Scan();
    EXPECT_EQ(SlotSerials(), Slots({"Family"}));
}

TEST_F(PortScanTest, AnInstanceIdThatCannotBeReadKeepsTheSlotWithoutAnId) {
    const HubId root = usb().AddHostController("root_hub30", 2);
    AddBridgeOn(root, 1, "NoId");
    usb().SetPortFaults(root, 1, Faults(&sim::PortFaults::instanceIdMissing));

    Scan();
    const PortData r = table.Slot(0).Snapshot();
    EXPECT_EQ(r.Present, 1);
    EXPECT_EQ(r.SerialNumber, std::string_view("NoId"));
    // An unreadable instance ID is no reason to drop the device, unlike a missing driver key,
    // which costs the port its slot in the test of unhealthy ports. Readers of a present slot must
    // therefore expect an empty ID.
    EXPECT_TRUE(r.DeviceId.empty());
    EXPECT_FALSE(r.DriverKeyName.Empty());
}

struct FixtureCase {
    const char* name;
    bool flag;
    std::uint32_t bridgesBefore;  // family bridges on the ports before the fixture
    std::vector<std::string> slots;
};

class FixtureMoveTest : public PortScanTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(FixtureMoveTest, TheFixtureEndsInSlotSixteenAndItsSlotGoesToTheNextDevice) {
    const FixtureCase& c = GetParam();
    FixtureWalkFlag = c.flag;
    const HubId root = usb().AddHostController("root_hub30", 17);
    // The port number runs on through all three steps. With one bridge before it, P1 is on port 1,
    // the fixture on port 2 and "After" on port 3; with 15, they end at ports 15, 16 and 17.
    std::uint32_t port = 1;
    for (; port <= c.bridgesBefore; ++port) AddBridgeOn(root, port, "P" + std::to_string(port));
    AddBridgeOn(root, port++, sim::FixtureSerial(), UsbLinkSpeed::High, "d768C3");
    AddBridgeOn(root, port, "After");

    Scan();
    EXPECT_EQ(SlotSerials(), c.slots);
    const PortData fixture = table.Slot(kPortSlotCount - 1).Snapshot();
    // With the flag off, slot 16 is empty and there is nothing more to check. In the other cases
    // the comparison above has already proved that the fixture is there, so this condition cannot
    // hide a missing one.
    if (fixture.SerialNumber == std::string_view(sim::FixtureSerial())) {
        EXPECT_EQ(fixture.SlotNumber, 16);
        EXPECT_EQ(fixture.HubPort, static_cast<std::int32_t>(c.bridgesBefore + 1));
    }
}

std::vector<std::string> FixtureSlots(std::uint32_t before, bool nextFits) {
    std::vector<std::string> slots;
    for (std::uint32_t i = 1; i <= before; ++i) slots.push_back("P" + std::to_string(i));
    if (nextFits) slots.push_back("After");
    // The resize must come before the last entry is written: only then is back() slot 16. For one
    // bridge before, the list is P1, After, thirteen empty entries and the fixture.
    slots.resize(kPortSlotCount);
    slots.back() = sim::FixtureSerial();
    return slots;
}

INSTANTIATE_TEST_SUITE_P(
    Walk, FixtureMoveTest,
    ::testing::Values(
        FixtureCase{"MovedFromSlotTwo", true, 1, FixtureSlots(1, true)},
        // Already in slot 16: it stays, and the device after it finds no free slot.
        FixtureCase{"AlreadyInSlotSixteen", true, 15, FixtureSlots(15, false)},
        FixtureCase{"FlagOffIsAPlainBridge", false, 1,
                    [] {
                        std::vector<std::string> s{"P1", sim::FixtureSerial(), "After"};
                        s.resize(kPortSlotCount);
                        return s;
                    }()}),
    [](const auto& p) { return std::string(p.param.name); });

// A second fixture takes slot 16 as well: the later one found is the one kept there, and the
// slots both took go to the next devices.
TEST_F(PortScanTest, ASecondFixtureTakesSlotSixteenOverTheFirst) {
    FixtureWalkFlag = true;
    const HubId root = usb().AddHostController("root_hub30", 5);
    AddBridgeOn(root, 1, "P1");
    AddBridgeOn(root, 2, sim::FixtureSerial("0001"), UsbLinkSpeed::High, "d768C3");
    AddBridgeOn(root, 3, "P3");
    AddBridgeOn(root, 4, sim::FixtureSerial("0002"), UsbLinkSpeed::High, "d768C3");
    AddBridgeOn(root, 5, "P5");

    Scan();
    // P1 takes slot 1 and fixture 0001 moves to 16, so P3 gets slot 2. Fixture 0002 then replaces
    // 0001 in 16, and P5 gets slot 3. Fixture 0001 is in no slot at the end.
    std::vector<std::string> expected{"P1", "P3", "P5"};
    expected.resize(kPortSlotCount);
    expected.back() = sim::FixtureSerial("0002");
    EXPECT_EQ(SlotSerials(), expected);
    const PortData fixture = table.Slot(kPortSlotCount - 1).Snapshot();
    EXPECT_EQ(fixture.HubPort, 4);
    EXPECT_EQ(fixture.SlotNumber, 16);
    EXPECT_EQ(table.Slot(1).Snapshot().HubPort, 3);
}

// Optical drives join the disk list only with SupportODD; when the disk listing fails the count
// starts from 0 and only the optical drives follow. The walk fills the slots either way.
TEST_F(PortScanTest, OpticalDrivesJoinTheCountOnlyWhenAskedAndFollowAFailedDiskListing) {
    const HubId root = usb().AddHostController("root_hub30", 3);
    sim::SimBridge& disk = AddBridgeOn(root, 1, "DISK");
    sim::BridgeConfig cd;
    cd.usb.serial = "ODD";
    cd.cdromInterface = true;
    cd.master = sim::AtaDriveConfig{.atapi = true};
    sim::SimBridge& optical = bench().AddBridge(cd);
    usb().AttachBridge(root, 2, optical);

    struct Row {
        const char* name;
        std::int32_t supportODD;
        bool diskListFails;
        std::vector<std::string> paths;
    };
    const Row rows[] = {
        {"disks only", 0, false, {disk.InterfacePath()}},
        {"disks and optical drives", 1, false, {disk.InterfacePath(), optical.InterfacePath()}},
        {"disk listing fails, optical drives follow", 1, true, {optical.InterfacePath()}},
        {"disk listing fails, no optical drives", 0, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set anew for each row, so a failure switched on by one row does not carry over to the
        // next.
        tree().SetInterfaceListFails(platform::InterfaceClass::Disk, row.diskListFails);
        EXPECT_EQ(ScanDevices(row.supportODD, table, disks), static_cast<int>(row.paths.size()));
        // A fatal check, because the loop below indexes the records by the expected count.
        ASSERT_EQ(disks.count, row.paths.size());
        for (std::size_t i = 0; i < row.paths.size(); ++i) EXPECT_EQ(disks.records[i].interfacePath, row.paths[i]);
        // Both devices hold a slot in every row, even when the disk list is empty: the slots come
        // from the hub walk and not from the disk list.
        EXPECT_EQ(SlotSerials(), Slots({"DISK", "ODD"}));
    }
    tree().SetInterfaceListFails(platform::InterfaceClass::Disk, false);
}

TEST_F(PortScanTest, ATopologyThatLoopsIsWalkedOnce) {
    const HubId root = usb().AddHostController("root_hub30", 2);
    const HubId hub = usb().AddHub(root, 1, 3);
    AddBridgeOn(hub, 1, "A");
    usb().AttachLoop(hub, 2, root);  // leads back to the root hub
    usb().AttachLoop(hub, 3, hub);   // leads back to itself
    AddBridgeOn(root, 2, "B");

    Scan();
    // Without a stop, the walk would go from the hub's port 2 to the root, through its port 1 into
    // the hub again, and A would take another slot on each round.
    EXPECT_EQ(SlotSerials(), Slots({"A", "B"}));
}

TEST_F(PortScanTest, AFailedInterfaceDetailEndsTheHubListBeforeItsEntry) {
    const HubId first = usb().AddHostController("root_hub30", 1);
    const HubId second = usb().AddHostController("root_hub30", 1);
    AddBridgeOn(first, 1, "First");
    AddBridgeOn(second, 1, "Second");
    // Positions count from 0, so 1 is the second hub. The first has been walked by then and keeps
    // its slot; the return value of 1 counts just that hub.
    tree().SetInterfaceDetailFailsAt(platform::InterfaceClass::UsbHub, 1);

    EXPECT_EQ(EnumUsbHubs(table, {}), 1);
    EXPECT_EQ(SlotSerials(), Slots({"First"}));
}

TEST_F(PortScanTest, AHubThatCannotBeOpenedOrReadIsSkipped) {
    const HubId root = usb().AddHostController("root_hub30", 3);
    const HubId closed = usb().AddHub(root, 1, 2);
    AddBridgeOn(closed, 1, "BehindClosed");
    usb().SetHubFaults(closed, HubFault(&sim::HubFaults::openFails));
    const HubId mute = usb().AddHub(root, 2, 2);
    AddBridgeOn(mute, 1, "BehindMute");
    usb().SetHubFaults(mute, HubFault(&sim::HubFaults::nodeInformationFails));
    AddBridgeOn(root, 3, "Direct");
    const HubId lost = usb().AddHostController("root_hub20", 1);
    AddBridgeOn(lost, 1, "UnderLostRoot");
    usb().SetHubFaults(lost, HubFault(&sim::HubFaults::openFails));

    Scan();
    // The faulty hubs sit on ports 1 and 2, before the good device on port 3, so this also shows
    // that a skipped hub does not end the walk of its parent. The root hub that cannot be opened
    // adds nothing either.
    EXPECT_EQ(SlotSerials(), Slots({"Direct"}));
}

TEST_F(PortScanTest, MoreThanSixtyFourHubInterfacesShowTheWarningAndStop) {
    struct Case {
        int hubs;
        int visited;
        std::size_t warnings;
    };
    // The warning comes as soon as 64 hubs are reached, not only when there is one too many: with
    // exactly 64, all are visited and it still shows. With 65, the last one is not visited.
    for (const Case c : {Case{63, 63, 0}, Case{64, 64, 1}, Case{65, 64, 1}}) {
        // Clearing at the start of each case keeps the counts apart and leaves the messages of the
        // last case for the checks after the loop.
        bench().Dialogs().Clear();
        PortTable fresh;
        sim::SimDeviceTree localTree(bench());
        sim::UsbTopology local(bench().Clock(), localTree);
        for (int i = 0; i < c.hubs; ++i) local.AddHostController("root_hub30", 1);
        platform::Services services = platform::Installed();
        services.deviceTree = &localTree;
        services.usbHubs = &local;
        // Declared last, so it is destroyed before the local tree and topology that the services
        // point to. Each case needs its own topology, or the hubs of the cases would add up.
        platform::ScopedServices scoped(services);
        EXPECT_EQ(EnumUsbHubs(fresh, {}), c.visited) << c.hubs;
        EXPECT_EQ(MessagesWith(kRootCountMessage), c.warnings) << c.hubs;
    }
    const auto messages = bench().Dialogs().Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().caption, "WARNING");
    EXPECT_EQ(messages.back().icon, platform::MessageIcon::Warning);
}

TEST_F(PortScanTest, AScanEmptiesTheTableAndReturnsTheDiskCount) {
    const HubId root = usb().AddHostController("root_hub30", 2);
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(SlotSerials(), Slots({}));

    AddBridgeOn(root, 1, "B");
    Scan();
    table.Slot(0).Update([](PortData& r) {
        r.Result = 1;
        r.FormatStatus = StepStatus::Pass;
        r.DiskPath = "old";
    });
    // No device belongs to this slot, so only the emptying of the whole table can reset it; the
    // slot of B would be written again in any case.
    table.Slot(5).Update([](PortData& r) { r.Present = 1; });
    // The disk is counted once: a second scan does not add to the first.
    EXPECT_EQ(Scan(), 1);
    const PortData again = table.Slot(0).Snapshot();
    EXPECT_EQ(again.Result, 0);
    EXPECT_EQ(again.FormatStatus, StepStatus::Off);
    EXPECT_TRUE(again.DiskPath.empty());
    EXPECT_EQ(table.Slot(5).Snapshot().Present, 0);
}

}  // namespace
}  // namespace kmp

namespace kmp {
namespace {

// A hub whose every answer is as bad as it can be: over-long strings, names and keys, an
// answer longer than was asked for.
class GarbageHub final : public platform::UsbHub {
public:
    // It claims 255 ports, and each of them reports a connected device, far more than the table
    // can take.
    std::optional<platform::UsbNodeInformation> NodeInformation() override { return platform::UsbNodeInformation{255, false}; }
    std::optional<platform::UsbConnectionInformation> ConnectionInformation(std::uint32_t port) override {
        platform::UsbConnectionInformation info;
        info.connectionIndex = port;
        info.connectionStatus = platform::UsbConnectionStatus::DeviceConnected;
        info.deviceDescriptor.fill(0xFF);  // every string index 255
        return info;
    }
    std::optional<platform::UsbConnectionInformationEx> ConnectionInformationEx(std::uint32_t) override { return {}; }
    std::optional<platform::UsbConnectionInformationExV2> ConnectionInformationExV2(std::uint32_t, std::uint32_t) override {
        return {};
    }
    std::optional<std::u16string> ConnectionName(std::uint32_t) override { return std::u16string(5000, u'h'); }
    std::optional<std::u16string> DriverKeyName(std::uint32_t) override { return std::u16string(3000, u'k'); }
    std::optional<std::vector<std::uint8_t>> DescriptorFromConnection(std::uint32_t, const platform::UsbSetupPacket&) override {
        std::vector<std::uint8_t> answer(4096, 'x');  // no terminating zero, far beyond wLength
        // The first two bytes look like a valid string descriptor header: a length of 255 and type
        // 3. A reader that believes the header still has far more text than a field holds.
        answer[0] = 0xFF;
        answer[1] = 3;
        return answer;
    }
    std::uint32_t LastError() const override { return 0; }
};

TEST(PortScanBadInputTest, OverLongAnswersAreBoundedByTheirFields) {
    GarbageHub hub;
    PortData record;
    const auto connection = hub.ConnectionInformation(1);
    // The descriptor is all FFh, which gives the vendor ID FFFFh and makes all three string
    // indexes nonzero, so each text is really asked for and has to be cut to 79 characters.
    DisplayDeviceDescriptor(hub, 1, record, 0, connection->deviceDescriptor);
    EXPECT_EQ(record.VendorId, 0xFFFF);
    EXPECT_EQ(record.Manufacturer.Str().size(), 79U);
    EXPECT_EQ(record.SerialNumber.Str().size(), 79U);
    EXPECT_EQ(record.Product.Str(), std::string(79, '?'));  // 'x' 'x' pairs read as 7878h

    PortTable table;
    HubWalk walk{table, {}, {}};
    int slotCounter = 0;
    // Called directly, without the hub list or a disk list, so that the port loop meets nothing
    // but this hub's answers.
    GetPortData(hub, 255, 0, "\\\\?\\usb#root_hub30#garbage", slotCounter, walk);
    EXPECT_EQ(table.Slot(15).Snapshot().Present, 1);  // 16 slots taken, the rest refused
    // The hub's driver key has 3000 characters; the field keeps 79.
    EXPECT_EQ(table.Slot(0).Snapshot().DriverKeyName.Str().size(), 79U);
}

}  // namespace
}  // namespace kmp
