// The bench's device tree: bridge nodes with their USB parents, classes, links and faults.
#include <gtest/gtest.h>

#include <utility>

#include <set>
#include <string>

#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"

namespace kmp::sim {
namespace {

using platform::DeviceProperty;
using platform::DevInst;
using platform::InterfaceClass;
using platform::SetupClass;

// Builds small sets of bridges on the bench and reads the resulting tree back through Tree(). A
// bridge stands for two nodes, a USB device and the drive below it, and UsbNodeOf and DriveNodeOf
// give their handles from the bridge alone, so a test can ask about a node that has left the tree.
// Ids, driver keys, parent and child links and the class listings are then checked against each
// other. Later tests change the state by unplugging, holding, ejecting or setting a fault, and
// repeat the same queries to see the change.
TEST(DriveInstanceId, ComesFromTheInterfacePath) {
    struct Case {
        const char* path;
        const char* id;
    };
    const Case cases[] = {
        {"\\\\?\\usbstor#disk&ven_x&prod_y&rev_1.00#0123&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
         "USBSTOR\\DISK&VEN_X&PROD_Y&REV_1.00\\0123&0"},
        {"\\\\?\\scsi#disk&ven_nvme&prod_ssd#4&1a2b&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
         "SCSI\\DISK&VEN_NVME&PROD_SSD\\4&1A2B&0&000000"},
        {"\\\\?\\usbstor#cdrom&ven_x#s#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}", "USBSTOR\\CDROM&VEN_X\\S"},
        {"\\\\?\\usbstor#disk&ven_x#0123&0", ""},
        {"\\\\?\\#disk#{guid}", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DriveInstanceIdFromPath(c.path), c.id) << c.path;
}

class SimDeviceTreeTest : public test::BenchFixture {
protected:
    SimDeviceTree& Tree() { return bench().DeviceTree(); }

    // Depth first from the root: a node, its first child, else its next sibling, else the
    // parent's next sibling.
    std::vector<DevInst> Walk() {
        std::vector<DevInst> seen;
        std::optional<DevInst> node = Tree().Root();
        // The bound ends the walk if the links ever form a ring; the repeated nodes then show up
        // as a size mismatch in the test that calls this.
        while (node && seen.size() < 1000) {
            seen.push_back(*node);
            if (auto child = Tree().Child(*node)) {
                node = child;
                continue;
            }
            // A leaf was reached. Clearing node first makes the outer loop end when the climb
            // finds no further sibling. The climb starts at the leaf itself, so its own sibling is
            // tried before its parent's: from the drive of one bridge it goes up to that bridge's
            // USB node and across to the next one.
            std::optional<DevInst> up = node;
            node.reset();
            while (up) {
                if (auto sibling = Tree().Sibling(*up)) {
                    node = sibling;
                    break;
                }
                up = Tree().Parent(*up);
            }
        }
        return seen;
    }
};

TEST_F(SimDeviceTreeTest, BridgeShowsAsUsbDeviceWithItsDriveBelow) {
    // The serial has mixed case because the USB id must carry it unchanged, while the drive's id
    // is the upper-cased form derived from the interface path.
    SimBridge& bridge = AddDiskBridge("Ser0");
    const DevInst usb = SimDeviceTree::UsbNodeOf(bridge);
    const DevInst drive = SimDeviceTree::DriveNodeOf(bridge);

    EXPECT_EQ(Tree().DeviceId(usb), "USB\\VID_3A9B&PID_5A01\\Ser0");
    EXPECT_EQ(Tree().DeviceId(drive), DriveInstanceIdFromPath(bridge.InterfacePath()));
    EXPECT_EQ(Tree().Parent(drive), usb);
    EXPECT_EQ(Tree().Parent(usb), Tree().RootHubNode());
    EXPECT_EQ(Tree().Property(usb, DeviceProperty::Driver), UsbDriverKey(bridge));
    EXPECT_EQ(Tree().Child(usb), drive);
    EXPECT_EQ(Tree().Child(drive), std::nullopt);

    // A listing that failed is nullopt and one that found nothing is an empty list, so the value
    // is checked before the size.
    const auto disks = Tree().ListInterfaces(InterfaceClass::Disk);
    ASSERT_TRUE(disks.has_value());
    ASSERT_EQ(disks->size(), 1u);
    EXPECT_EQ(disks->front().path, bridge.InterfacePath());
    EXPECT_EQ(disks->front().devInst, drive);
    EXPECT_EQ(Tree().ListClassDevices(SetupClass::DiskDrive), (std::vector<DevInst>{drive}));
    EXPECT_EQ(Tree().ListClassDevices(SetupClass::CdromDrive), (std::vector<DevInst>{}));
    EXPECT_EQ(Tree().ListInterfaces(InterfaceClass::Cdrom)->size(), 0u);
}

TEST_F(SimDeviceTreeTest, CdromBridgeIsInTheCdromClasses) {
    BridgeConfig config;
    config.usb.serial = "CD0";
    // The interface class and the ATAPI drive are set separately; the listings and the
    // USBSTOR\CDROM& id below are checked with both in place.
    config.cdromInterface = true;
    config.master = AtaDriveConfig{.atapi = true};
    SimBridge& cd = bench().AddBridge(config);
    const auto cdroms = Tree().ListInterfaces(InterfaceClass::Cdrom);
    ASSERT_EQ(cdroms->size(), 1u);
    EXPECT_EQ(cdroms->front().path, cd.InterfacePath());
    EXPECT_EQ(Tree().ListClassDevices(SetupClass::CdromDrive), (std::vector<DevInst>{SimDeviceTree::DriveNodeOf(cd)}));
    EXPECT_TRUE(Tree().DeviceId(SimDeviceTree::DriveNodeOf(cd))->starts_with("USBSTOR\\CDROM&"));
}

TEST_F(SimDeviceTreeTest, WalkFromTheRootVisitsEveryNodeOnceAndFindsADriverKey) {
    SimBridge& first = AddDiskBridge("SER0");
    SimBridge& second = AddDiskBridge("SER1");
    // An extra hub puts the second bridge one level deeper than the first, and the internal disk
    // hangs from a controller, not a USB device. The walk therefore has to climb more than one
    // level and cross between branches of different depth.
    const DevInst hub = Tree().AddNode(Tree().RootHubNode(), "USB\\VID_05E3&PID_0610\\5&1", "{hub}\\0001");
    Tree().SetUsbParent(second, hub);
    AddInternalDisk(bench());

    const std::vector<DevInst> seen = Walk();
    const std::set<DevInst> unique(seen.begin(), seen.end());
    // The set drops duplicates, so equal sizes mean that no node was visited twice. The loop after
    // it shows that the nodes of both branches were reached at all.
    EXPECT_EQ(unique.size(), seen.size());
    for (DevInst node : {SimDeviceTree::UsbNodeOf(first), SimDeviceTree::DriveNodeOf(first), hub,
                         SimDeviceTree::UsbNodeOf(second), SimDeviceTree::DriveNodeOf(second)}) {
        EXPECT_TRUE(unique.contains(node)) << node;
    }
    EXPECT_EQ(Tree().Parent(SimDeviceTree::UsbNodeOf(second)), hub);

    // Finds a device from nothing but its driver key, by comparing the key of each node walked.
    // The loop doesn't stop at a match, so a later node with the same key would replace the right
    // one and fail the test.
    std::optional<DevInst> found;
    for (DevInst node : seen) {
        if (Tree().Property(node, DeviceProperty::Driver) == UsbDriverKey(second)) found = node;
    }
    EXPECT_EQ(found, SimDeviceTree::UsbNodeOf(second));
}

TEST_F(SimDeviceTreeTest, InternalDiskHangsFromItsControllerWithoutUsbDevice) {
    SimBridge& disk = AddInternalDisk(bench());
    const auto parent = Tree().Parent(SimDeviceTree::DriveNodeOf(disk));
    ASSERT_TRUE(parent.has_value());
    EXPECT_TRUE(Tree().DeviceId(*parent)->starts_with("PCI\\"));
    // UsbNodeOf still returns a handle for an internal disk, but no node in the tree answers to
    // it, so the lookup gives nullopt.
    EXPECT_EQ(Tree().DeviceId(SimDeviceTree::UsbNodeOf(disk)), std::nullopt);
    EXPECT_NE(disk.InterfacePath().find("scsi#"), std::string::npos);
    EXPECT_TRUE(Tree().IsInternal(disk));
}

TEST_F(SimDeviceTreeTest, UnpluggedBridgeLeavesTheTreeUntilReplugged) {
    SimBridge& bridge = AddDiskBridge("SER0");
    bridge.Unplug();
    // The listing itself still succeeds and is merely empty, unlike the node lookups, which give
    // nullopt for a bridge that is unplugged.
    EXPECT_EQ(Tree().ListInterfaces(InterfaceClass::Disk)->size(), 0u);
    EXPECT_EQ(Tree().DeviceId(SimDeviceTree::UsbNodeOf(bridge)), std::nullopt);
    // The bridge was the hub's only child, so its absence leaves the hub with none.
    EXPECT_EQ(Tree().Child(Tree().RootHubNode()), std::nullopt);
    bridge.Replug();
    EXPECT_EQ(Tree().ListInterfaces(InterfaceClass::Disk)->size(), 1u);
    EXPECT_EQ(Tree().Child(Tree().RootHubNode()), SimDeviceTree::UsbNodeOf(bridge));
}

TEST_F(SimDeviceTreeTest, ARemovalThatSucceedsSendsTheVolumesThenTheDisksNotice) {
    SimBridge& removed = AddDiskBridge("SER0");
    SimBridge& held = AddDiskBridge("SER1");
    SimBridge& other = AddDiskBridge("SER2");
    // The removed bridge owns E and G, with F of another bridge between them, so the notices have
    // to be chosen by the volume's bridge and not by a run of letters.
    for (const auto& [letter, bridge] : {std::pair{'E', &removed}, std::pair{'F', &other}, std::pair{'G', &removed}}) {
        sim::SimVolume volume;
        volume.letter = letter;
        volume.bridge = bridge;
        bench().Volumes().AddVolume(volume);
    }
    // A held device vetoes its removal; the eject request for it further down must fail for this
    // reason.
    Tree().HoldDevice(SimDeviceTree::UsbNodeOf(held), "Explorer");
    std::vector<platform::DeviceNotice> seen;
    std::vector<platform::DeviceNotice> seenByVolumeOnly;
    ASSERT_TRUE(bench().Notices().Register(InterfaceClass::Disk, [&seen](const platform::DeviceNotice& n) {
        seen.push_back(n);
    }));
    // Another class's registration still gets the volumes' broadcast, never the disk's notice.
    ASSERT_TRUE(bench().Notices().Register(InterfaceClass::UsbHub, [&seenByVolumeOnly](const platform::DeviceNotice& n) {
        seenByVolumeOnly.push_back(n);
    }));

    EXPECT_TRUE(Tree().QueryAndRemoveSubTree(SimDeviceTree::UsbNodeOf(removed)).succeeded);
    using platform::DeviceNoticeEvent;
    using platform::DeviceNoticeType;
    // Two volumes and one disk make three notices. The order matters: a listener hears that the
    // volumes are gone before it hears of the disk they were on.
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].event, DeviceNoticeEvent::RemoveComplete);
        EXPECT_EQ(seen[i].type, DeviceNoticeType::Volume);
    }
    EXPECT_EQ(seen[2].event, DeviceNoticeEvent::RemoveComplete);
    EXPECT_EQ(seen[2].type, DeviceNoticeType::DeviceInterface);
    EXPECT_EQ(seen[2].interfacePath, removed.InterfacePath());
    EXPECT_EQ(seenByVolumeOnly.size(), 2u);

    // A vetoed request and a device already gone send nothing.
    seen.clear();
    EXPECT_FALSE(Tree().RequestDeviceEject(SimDeviceTree::UsbNodeOf(held)).succeeded);
    EXPECT_FALSE(Tree().RequestDeviceEject(SimDeviceTree::UsbNodeOf(removed)).succeeded);
    EXPECT_TRUE(seen.empty());
    // An eject request sends the same kind of notices as the removal above. This bridge has the
    // single volume F, so there are two, and the disk's notice is at index 1.
    EXPECT_TRUE(Tree().RequestDeviceEject(SimDeviceTree::UsbNodeOf(other)).succeeded);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].interfacePath, other.InterfacePath());
}

TEST_F(SimDeviceTreeTest, FaultsMakeListingsAndReadsFail) {
    SimBridge& first = AddDiskBridge("SER0");
    AddDiskBridge("SER1");
    // A fault on one entry costs the listing that entry and no more: one of the two disks is still
    // returned. Setting nullopt takes the fault away again.
    Tree().SetInterfaceDetailFailsAt(InterfaceClass::Disk, 1);
    EXPECT_EQ(Tree().ListInterfaces(InterfaceClass::Disk)->size(), 1u);
    Tree().SetInterfaceDetailFailsAt(InterfaceClass::Disk, std::nullopt);
    EXPECT_EQ(Tree().ListInterfaces(InterfaceClass::Disk)->size(), 2u);

    // A fault on the whole listing gives nullopt, which a caller must not take for an empty tree.
    Tree().SetInterfaceListFails(InterfaceClass::Disk, true);
    EXPECT_EQ(Tree().ListInterfaces(InterfaceClass::Disk), std::nullopt);
    Tree().SetClassListFails(SetupClass::DiskDrive, true);
    EXPECT_EQ(Tree().ListClassDevices(SetupClass::DiskDrive), std::nullopt);

    const DevInst drive = SimDeviceTree::DriveNodeOf(first);
    Tree().SetDeviceIdFails(drive, true);
    EXPECT_EQ(Tree().DeviceId(drive), std::nullopt);
    Tree().SetParentMissing(drive, true);
    EXPECT_EQ(Tree().Parent(drive), std::nullopt);
    // The root has no parent even without a fault, which is what ends the climb in Walk. Handles
    // that belong to no node, here 0 and 0xDEAD, give nullopt too.
    EXPECT_EQ(Tree().Parent(Tree().RootNode()), std::nullopt);
    EXPECT_EQ(Tree().DeviceId(0), std::nullopt);
    EXPECT_EQ(Tree().Child(0xDEAD), std::nullopt);
}

}  // namespace
}  // namespace kmp::sim
