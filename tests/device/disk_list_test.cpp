// The disk list as the enumeration builds it on bench fixtures: which interfaces are taken,
// what the bridge reports, the join with the USB parent, and the drive letters.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/disk_list.h"
#include "device/disk_parent_map.h"
#include "device/drive_letters.h"
#include "device/enumeration_lock.h"
#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"
#include "support/blocking_probe_clock.h"
#include "support/lock_holder_process.h"
#include "support/host_skips.h"

namespace kmp {
namespace {

using sim::SimBridge;
using sim::SimDeviceTree;

// Serves two ways: compared whole with log entries to count master IDENTIFY commands, and given as
// the prefix of a fault rule that fails one of them. If the enumeration sent other bytes, the
// count would be 0 and the fault would never fire.
const std::vector<std::uint8_t> kMasterIdentifyCdb = {0xDF, 0x10, 0x00, 0x02, 0x00, 0x00,
                                                      0x00, 0x00, 0x00, 0x00, 0xA0, 0xEC};

// Only the fixed part is lower case here; the serial is added as it stands. Parent IDs are
// expected in lower case, so a bridge with serial "SER0" must be looked up as "ser0".
std::string UsbParentOf(const std::string& serial) { return "usb\\vid_3a9b&pid_5a01\\" + serial; }

// Each test sets up bridges, volumes and failures on the bench, calls Enumerate, then reads the
// outcome through Record and Count. The bench must be complete before Enumerate, since the list is
// a snapshot and a later change shows up only after another call.
class DiskListTest : public test::BenchFixture {
protected:
    // EnumDiskDevices (and EnumCdromDevices) into a fresh list; the list's count is set.
    int Enumerate(bool withCdrom = false, std::size_t capacity = kDiskListCapacity) {
        // Goes in as the room available and comes back as the number of records filled: with
        // capacity 2 and three disks it returns as 2.
        std::size_t count = capacity;
        const int result = EnumDiskDevices(list_->records, &count);
        if (withCdrom) {
            // Starts at the disk count because CD-ROM records are appended behind the disks. A
            // failed CD-ROM listing leaves it alone, so the disks already found stay counted.
            std::size_t total = count;
            cdromResult_ = EnumCdromDevices(list_->records, count, &total);
            count = total;
        }
        list_->count = count;
        return result;
    }
    // The bound checked is that of the record array, not the list's count, so a test can look past
    // the end of the list, as the capacity test does with Record(2) while Count() is 2.
    const DiskRecord& Record(std::size_t i) const { return list_->records.at(i); }
    std::size_t Count() const { return list_->count; }

    // Several letters on one bridge stand for partitions of the same disk, so callers give each
    // its own partition number. The volume holds a pointer to the bridge, not a copy.
    void AddVolume(char letter, SimBridge& bridge, std::uint32_t partition = 1,
                   platform::DriveType type = platform::DriveType::Removable) {
        sim::SimVolume volume;
        volume.letter = letter;
        volume.bridge = &bridge;
        volume.partitionNumber = partition;
        volume.type = type;
        bench().Volumes().AddVolume(volume);
    }

    // The drives differ in model and in serial ("M" or "S" before the bridge's serial), so their
    // IDENTIFY data differ and a test can tell which drive answered.
    SimBridge& AddTwoDriveBridge(const std::string& serial, bool master, bool slave) {
        sim::BridgeConfig config;
        config.usb.serial = serial;
        // A default BridgeConfig already has a master drive. Without this reset, the slave-only
        // case would get both drives.
        config.master.reset();
        if (master) {
            sim::AtaDriveConfig drive;
            drive.model = "KESTRIN MASTER DISK";
            drive.serial = "M" + serial;
            config.master = drive;
        }
        if (slave) {
            sim::AtaDriveConfig drive;
            drive.model = "KESTRIN SLAVE DISK";
            drive.serial = "S" + serial;
            config.slave = drive;
        }
        return bench().AddBridge(std::move(config));
    }

    // Paths are compared exactly, so commands sent on a volume path such as D: are not counted
    // under the bridge's interface path, although the same bridge answers both.
    std::size_t CommandsOn(const std::string& path) {
        std::size_t n = 0;
        for (const auto& entry : bench().Log().Entries()) n += entry.path == path ? 1 : 0;
        return n;
    }

    // One list serves every Enumerate call of a test. A second call therefore finds the first
    // one's records still in place, which is what the rebuild test relies on.
    std::unique_ptr<DiskList> list_ = std::make_unique<DiskList>();
    // Neither 0 nor 1, the results the tests expect, so a check made without running the CD-ROM
    // step fails.
    int cdromResult_ = -1;
};

// Disks come first in the order they were added, then CD-ROMs: the CD bridge is added third yet
// ends up as record 4, behind the system disk (2) and the other maker's disk (3).
TEST_F(DiskListTest, MixedBenchGivesOneRecordPerInterfaceWithItsParentAndLetters) {
    SimBridge& usb = AddDiskBridge("SER0");
    SimBridge& uas = AddDiskBridge("SER1");
    sim::AttachThroughUas(bench(), uas);
    sim::BridgeConfig cdConfig;
    cdConfig.usb.serial = "CD0";
    cdConfig.cdromInterface = true;
    cdConfig.master = sim::AtaDriveConfig{.atapi = true};
    SimBridge& cdrom = bench().AddBridge(cdConfig);
    SimBridge& system = sim::AddSystemDisk(bench());
    SimBridge& foreign = sim::AddInternalDisk(bench());
    // Letters are handed out from D onwards: the first bridge gets D and the UAS bridge gets E, as
    // checked below.
    sim::AddLetterPerBridgeDisk(bench(), 'D');
    bench().Volumes().AddNetworkDrive('Z');

    ASSERT_EQ(Enumerate(true), 1);
    ASSERT_EQ(cdromResult_, 1);
    ASSERT_EQ(Count(), 5u);

    const DiskRecord& r0 = Record(0);
    EXPECT_EQ(r0.interfacePath, usb.InterfacePath());
    EXPECT_EQ(r0.parentId, UsbParentOf("ser0"));
    EXPECT_FALSE(r0.foundThroughScsi);
    EXPECT_TRUE(r0.masterPresent);
    EXPECT_FALSE(r0.masterAtapi);
    EXPECT_FALSE(r0.slavePresent);
    EXPECT_EQ(r0.masterIdentify, usb.Master()->Identify());
    ASSERT_TRUE(r0.deviceNumber.has_value());
    EXPECT_EQ(r0.deviceNumber->deviceNumber, usb.DiskNumber());
    EXPECT_EQ(r0.diskInstance, SimDeviceTree::DriveNodeOf(usb));
    EXPECT_EQ(r0.parentInstance, SimDeviceTree::UsbNodeOf(usb));
    EXPECT_EQ(r0.masterLetters, "D");
    EXPECT_EQ(r0.slaveLetters, "");

    const DiskRecord& r1 = Record(1);
    EXPECT_EQ(r1.interfacePath, uas.InterfacePath());
    EXPECT_TRUE(r1.foundThroughScsi);
    // The interface path is a SCSI one, but the parent is still the USB device, so the join has to
    // work for both kinds of path.
    EXPECT_EQ(r1.parentId, UsbParentOf("ser1"));
    EXPECT_EQ(r1.masterLetters, "E");
    // A "scsi" record gets the drive flags and IDENTIFY data like any other.
    EXPECT_TRUE(r1.masterPresent);
    EXPECT_EQ(r1.masterIdentify, uas.Master()->Identify());
    // Exactly one is expected on the interface path: the probe asks once, and a bridge with a
    // single drive needs no further IDENTIFY to place its letters.
    std::size_t uasIdentify = 0;
    for (const auto& entry : bench().Log().Entries()) {
        if (entry.path == uas.InterfacePath() && entry.cdb == kMasterIdentifyCdb) ++uasIdentify;
    }
    EXPECT_EQ(uasIdentify, 1u);

    // The system disk keeps C: out of the list; the other maker's disk answers no vendor command.
    for (std::size_t i : {2u, 3u}) {
        const DiskRecord& r = Record(i);
        EXPECT_EQ(r.interfacePath, (i == 2 ? system : foreign).InterfacePath());
        EXPECT_TRUE(r.foundThroughScsi);
        EXPECT_TRUE(r.parentId.starts_with("pci\\")) << r.parentId;
        EXPECT_FALSE(r.masterPresent || r.slavePresent);
        // With no drive flag set, the IDENTIFY block stays as cleared, all zeros, so nothing from
        // another record or a failed command may be left in it.
        EXPECT_EQ(r.masterIdentify, (std::array<std::uint8_t, kIdentifySize>{}));
        // Joined so that one comparison shows both lists to be empty.
        EXPECT_EQ(r.masterLetters + r.slaveLetters, "");
        EXPECT_TRUE(r.deviceNumber.has_value());
        EXPECT_GT(CommandsOn(r.interfacePath), 0u);  // asked for its drive flags all the same
    }

    // A CD-ROM record carries its path, parent and tree nodes, but no device number, drive flags
    // or letters. Taking it into the list also sends the bridge one CD-ROM mode command.
    const DiskRecord& cd = Record(4);
    EXPECT_EQ(cd.interfacePath, cdrom.InterfacePath());
    EXPECT_EQ(cd.parentId, UsbParentOf("cd0"));
    EXPECT_EQ(cd.diskInstance, SimDeviceTree::DriveNodeOf(cdrom));
    EXPECT_FALSE(cd.deviceNumber.has_value());
    EXPECT_FALSE(cd.masterPresent);
    EXPECT_EQ(cd.masterLetters, "");
    EXPECT_EQ(cdrom.CdromModeCommands(), 1u);
}

// One arrangement of drives and failures, with the letters each drive should end up with. The two
// failure flags work together: a failed check on E: moves that letter to the slave, unless the
// SMART threshold is exceeded as well, when it stays with the master.
struct LetterCase {
    const char* name;
    bool master;
    bool slave;
    bool failVolumeCheckOfE;  // the master IDENTIFY sent on E:'s volume path fails
    bool smartExceeded;
    const char* masterLetters;
    const char* slaveLetters;
};

class DriveLetterChoice : public DiskListTest, public ::testing::WithParamInterface<LetterCase> {};

// Two volumes sit on one bridge, and the test looks at which drive gets each letter. With one
// drive there is nothing to choose; with two, the drive is found by sending commands on the
// volume's own path.
TEST_P(DriveLetterChoice, GoesToTheDriveTheVolumeAnswersFor) {
    const LetterCase& c = GetParam();
    SimBridge& bridge = AddTwoDriveBridge("TWO", c.master, c.slave);
    if (c.smartExceeded && bridge.Master() != nullptr) bridge.Master()->SetSmartThresholdExceeded(true);
    if (c.failVolumeCheckOfE) {
        // 1st: the interface's own probe; 2nd: D:'s check; 3rd: E:'s check.
        sim::FaultRule rule;
        rule.cdbPrefix = kMasterIdentifyCdb;
        rule.when = sim::FaultWhen::Nth;
        // The count depends on the order of work: one probe on the interface path, then the
        // volumes in letter order. An extra master IDENTIFY before these would move the failure to
        // D: and the expected letters would no longer fit.
        rule.nth = 3;
        rule.kind = sim::FaultKind::CheckCondition;
        bridge.Faults().Add(rule);
    }
    AddVolume('D', bridge, 1);
    AddVolume('E', bridge, 2);

    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Record(0).masterLetters, c.masterLetters);
    EXPECT_EQ(Record(0).slaveLetters, c.slaveLetters);
    // Only a bridge with both drives is asked on the volume paths.
    const bool both = c.master && c.slave;
    // Comparing the two truth values checks both directions: a two-drive bridge must get at least
    // one command on D:'s path, and a single-drive bridge must get none.
    EXPECT_EQ(CommandsOn(platform::VolumePath('D')) > 0, both);
    if (c.master && !c.slave) {
        EXPECT_EQ(Record(0).masterIdentify, bridge.Master()->Identify());
    }
    // Checked with both drives too, so the slave's data must not be a second copy of the master's.
    if (c.slave) {
        EXPECT_EQ(Record(0).slaveIdentify, bridge.Slave()->Identify());
    }
}

// In BothSecondVolumeAnswersSlave, the probe is IDENTIFY 1, D:'s check is 2 and succeeds, so D
// goes to the master; E:'s check is 3 and fails, so E goes to the slave. The last case has the
// same failure plus the SMART state: neither drive matches E:, and it falls back to the master,
// giving "DE".
INSTANTIATE_TEST_SUITE_P(Cases, DriveLetterChoice,
                         ::testing::Values(LetterCase{"MasterOnly", true, false, false, false, "DE", ""},
                                           LetterCase{"SlaveOnly", false, true, false, false, "", "DE"},
                                           LetterCase{"BothVolumeAnswersMaster", true, true, false, false, "DE", ""},
                                           LetterCase{"BothSecondVolumeAnswersSlave", true, true, true, false, "D", "E"},
                                           LetterCase{"BothSmartFailsNeitherMatches", true, true, true, true, "DE", ""}),
                         [](const auto& param) { return std::string(param.param.name); });

// All three volumes are on the same disk, so only the letter rules can separate them: D holds the
// Windows directory, F is a remote drive, and E alone is left.
TEST_F(DiskListTest, WindowsDirectoryLetterAndNetworkDrivesAreLeftOut) {
    SimBridge& bridge = AddDiskBridge("SER0");
    AddVolume('D', bridge);
    AddVolume('E', bridge, 2);
    AddVolume('F', bridge, 3, platform::DriveType::Remote);
    bench().Volumes().SetWindowsDirectory("D:\\Windows");

    ASSERT_EQ(Enumerate(), 1);
    EXPECT_EQ(Record(0).masterLetters, "E");
}

TEST_F(DiskListTest, AtMostSevenLettersPerDrive) {
    SimBridge& bridge = AddDiskBridge("SER0");
    // Ten letters, D to M, get partitions 1 to 10 by their distance from C. The first seven, D to
    // J, are kept; K, L and M are dropped without failing the enumeration.
    for (char letter = 'D'; letter <= 'M'; ++letter) AddVolume(letter, bridge, static_cast<std::uint32_t>(letter - 'C'));
    ASSERT_EQ(Enumerate(), 1);
    EXPECT_EQ(Record(0).masterLetters, "DEFGHIJ");
}

// onRead runs at each read of the drive mask, before the value is taken, and gets the number of
// that read counted from 1. maskReads is the total expected: one read before the first pass and
// one after each pass.
struct MaskChangeCase {
    const char* name;
    std::function<void(sim::Bench&, SimBridge&, int read)> onRead;
    const char* letters;
    int maskReads;
};

class DriveMaskChange : public DiskListTest, public ::testing::WithParamInterface<MaskChangeCase> {};

// The hook changes the volumes in the middle of the enumeration. The letters show which pass was
// kept, and the number of mask reads shows how many passes it took.
TEST_P(DriveMaskChange, PassRestartsWithClearedListsUntilTheMaskHolds) {
    const MaskChangeCase& c = GetParam();
    SimBridge& bridge = AddDiskBridge("SER0");
    AddVolume('D', bridge);
    AddVolume('E', bridge, 2);
    bench().Volumes().SetMaskReadHook([&](int read) { c.onRead(bench(), bridge, read); });

    ASSERT_EQ(Enumerate(), 1);
    EXPECT_EQ(Record(0).masterLetters, c.letters);
    EXPECT_EQ(bench().Volumes().MaskReads(), c.maskReads);
}

// Read 1 sees D and E; G arrives at read 2, so the masks differ and the pass starts again; read 3
// equals read 2 and ends it. That gives "DEG" after three reads.
void AddG(sim::Bench& bench, SimBridge& bridge, int read) {
    if (read != 2) return;
    sim::SimVolume volume;
    volume.letter = 'G';
    volume.bridge = &bridge;
    volume.partitionNumber = 3;
    bench.Volumes().AddVolume(volume);
}

// D is already in the list from the first pass when it goes away. The expected "E" comes out only
// if the lists are cleared before the second pass; otherwise D would remain.
void RemoveD(sim::Bench& bench, SimBridge&, int read) {
    if (read == 2) bench.Volumes().RemoveVolume('D');
}

// A letter that comes and goes on every read: the pass gives up after its bound.
void Flap(sim::Bench& bench, SimBridge& bridge, int read) {
    // H is present after even reads and gone after odd ones, so no two reads in a row agree. Read
    // 1 removes a letter that was never added, which has to be harmless.
    if (read % 2 == 0) {
        sim::SimVolume volume;
        volume.letter = 'H';
        volume.bridge = &bridge;
        volume.partitionNumber = 4;
        bench.Volumes().AddVolume(volume);
    } else {
        bench.Volumes().RemoveVolume('H');
    }
}

// NeverSettles takes the full kMaxLetterPasses passes, plus the read before the first one. Since H
// is there only after even reads, its place in the expected letters depends on where that bound
// makes the last pass fall; look at this case again when changing the bound.
INSTANTIATE_TEST_SUITE_P(Cases, DriveMaskChange,
                         ::testing::Values(MaskChangeCase{"Stable", [](sim::Bench&, SimBridge&, int) {}, "DE", 2},
                                           MaskChangeCase{"LetterComesUp", AddG, "DEG", 3},
                                           MaskChangeCase{"LetterGoes", RemoveD, "E", 3},
                                           MaskChangeCase{"NeverSettles", Flap, "DEH", kMaxLetterPasses + 1}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(DiskListTest, WaitsWhileAnotherProcessHoldsTheEnumerationLock) {
    KMP_SKIP_ON_WINDOWS("the lock file of the POSIX lock; the kernel mutex is tested by the backend's own tests");
    AddDiskBridge("SER0");
    test::BlockingProbeClock probe;
    platform::Services services = bench().Services();
    services.clock = &probe;
    const platform::ScopedServices withProbe(services);

    test::LockHolderProcess holder(bench().System().TempFolder() / EnumerationLock().LockFileName(), false);
    ASSERT_TRUE(holder.Holding());
    const int before = probe.Blockings();
    std::atomic<bool> done{false};
    int result = -1;
    std::thread enumeration([&] {
        result = Enumerate();
        done = true;
    });
    ASSERT_TRUE(probe.WaitForBlockings(before + 1));  // the file lock; the free local lock is no wait
    EXPECT_FALSE(done);
    EXPECT_EQ(bench().Log().Size(), 0u);
    holder.Release();
    enumeration.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Count(), 1u);
}

// Here the lock is held inside the same process, so the enumeration stops at the local wait and
// never gets to the file lock. That is why one blocking is awaited, not two.
TEST_F(DiskListTest, WaitsWhileAnotherThreadHoldsTheEnumerationLock) {
    AddDiskBridge("SER0");
    test::BlockingProbeClock probe;
    platform::Services services = bench().Services();
    services.clock = &probe;
    const platform::ScopedServices withProbe(services);

    EnumerationLock().lock();
    const int before = probe.Blockings();
    std::atomic<bool> done{false};
    std::thread enumeration([&] {
        Enumerate();
        done = true;
    });
    ASSERT_TRUE(probe.WaitForBlockings(before + 1));
    EXPECT_FALSE(done);
    // Released by the same thread that took it, and before join, which would otherwise wait
    // forever.
    EnumerationLock().unlock();
    enumeration.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(Count(), 1u);
}

// ---- Outside answers that are missing, empty, over-long or odd ----

struct TreeCase {
    const char* name;
    std::function<void(SimDeviceTree&, SimBridge&)> setup;
    bool keepsParent;  // record 0 still joins its own USB parent
};

class BadTreeAnswers : public DiskListTest, public ::testing::WithParamInterface<TreeCase> {};

// A disk-drive node of the test's own, with a parent, placed after the bench's in class order
// (so that a wrong match would overwrite the right one).
void AddDriveNode(SimDeviceTree& tree, const std::string& parentId, const std::string& driveId) {
    // Only the drive node goes into the disk-drive class; the parent is reached from it through
    // the tree, as with a real USB device.
    const platform::DevInst parent = tree.AddNode(tree.RootHubNode(), parentId);
    const platform::DevInst drive = tree.AddNode(parent, driveId);
    tree.AddToSetupClass(platform::SetupClass::DiskDrive, drive);
}

// The setup disturbs only what concerns the first disk. The second must still get its own parent
// each time, which shows that one bad node neither stops the walk over the class nor spills into
// another record.
TEST_P(BadTreeAnswers, GiveNoParentOrTheRightOneNeverAWrongOne) {
    const TreeCase& c = GetParam();
    SimBridge& first = AddDiskBridge("SER0");
    SimBridge& second = AddDiskBridge("SER1");
    c.setup(bench().DeviceTree(), first);

    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 2u);
    if (c.keepsParent) {
        EXPECT_EQ(Record(0).parentId, UsbParentOf("ser0"));
        EXPECT_EQ(Record(0).parentInstance, SimDeviceTree::UsbNodeOf(first));
    } else {
        // A join that breaks at any link leaves all three fields unset, even when the drive node
        // itself was found, so a record never carries half a join.
        EXPECT_EQ(Record(0).parentId, "");
        EXPECT_EQ(Record(0).diskInstance, platform::kNoDevInst);
        EXPECT_EQ(Record(0).parentInstance, platform::kNoDevInst);
    }
    EXPECT_EQ(Record(1).parentId, UsbParentOf("ser1"));
    EXPECT_EQ(Record(1).parentInstance, SimDeviceTree::UsbNodeOf(second));
}

// This ID has to turn into the path form of the disk that AddDiskBridge("SER0") makes. If the
// bench's naming changed and this did not, the cases built on it would add a node that matches
// nothing and stop testing the overwrite.
const std::string kFirstDriveId = "USBSTOR\\DISK&VEN_KESTRIN&PROD_D768_BRIDGE&REV_0100\\SER0&0";

// The first three cases break the real chain for disk 0, which then has no parent. The others add
// a misleading node and must leave the real parent in place. For example, "USBSTOR\0" leaves just
// "0" after the enumerator, which occurs somewhere in both disks' paths, so a plain substring
// search would give them the wrong parent. The node with an empty parent ID matches disk 0 fully,
// yet must not replace a good parent with nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadTreeAnswers,
    ::testing::Values(
        TreeCase{"ParentMissing",
                 [](SimDeviceTree& tree, SimBridge& b) { tree.SetParentMissing(SimDeviceTree::DriveNodeOf(b), true); }, false},
        TreeCase{"DriveIdUnreadable",
                 [](SimDeviceTree& tree, SimBridge& b) { tree.SetDeviceIdFails(SimDeviceTree::DriveNodeOf(b), true); }, false},
        TreeCase{"ParentIdUnreadable",
                 [](SimDeviceTree& tree, SimBridge& b) { tree.SetDeviceIdFails(SimDeviceTree::UsbNodeOf(b), true); }, false},
        TreeCase{"EnumeratorOnlyId",
                 [](SimDeviceTree& tree, SimBridge&) { AddDriveNode(tree, "USB\\VID_DEAD&PID_BEEF\\X", "USBSTOR\\"); }, true},
        TreeCase{"EmptyId", [](SimDeviceTree& tree, SimBridge&) { AddDriveNode(tree, "USB\\VID_DEAD&PID_BEEF\\X", ""); }, true},
        TreeCase{"ShortIdMatchingEverywhere",
                 [](SimDeviceTree& tree, SimBridge&) { AddDriveNode(tree, "USB\\VID_DEAD&PID_BEEF\\X", "USBSTOR\\0"); }, true},
        TreeCase{"SamePathFormWithEmptyParentId",
                 [](SimDeviceTree& tree, SimBridge&) { AddDriveNode(tree, "", kFirstDriveId); }, true},
        TreeCase{"LowerCaseEnumeratorIsIgnored",
                 [](SimDeviceTree& tree, SimBridge&) {
                     AddDriveNode(tree, "USB\\VID_DEAD&PID_BEEF\\X",
                                  "usbstor\\disk&ven_kestrin&prod_d768_bridge&rev_0100\\ser0&0");
                 },
                 true}),
    [](const auto& param) { return std::string(param.param.name); });

// Two drive nodes with the path form of one disk: the one later in class order wins, and its
// parent ID (long, too) is taken whole.
TEST_F(DiskListTest, ALaterMatchOfThePathFormOverwritesAnEarlierOne) {
    SimBridge& first = AddDiskBridge("SER0");
    AddDiskBridge("SER1");
    // 22 characters of prefix and 200 of filler, 222 in all, so a cut-off copy would fail the
    // comparison below.
    const std::string longParent = "USB\\VID_DEAD&PID_BEEF\\" + std::string(200, 'X');
    AddDriveNode(bench().DeviceTree(), longParent, kFirstDriveId);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(Record(0).parentId, AsciiLower(longParent));
    // AddDriveNode does not return its nodes, so the test can only show that both instances moved
    // away from the bench's own along with the parent ID.
    EXPECT_NE(Record(0).parentInstance, SimDeviceTree::UsbNodeOf(first));
    EXPECT_NE(Record(0).diskInstance, SimDeviceTree::DriveNodeOf(first));
    EXPECT_EQ(Record(1).parentId, UsbParentOf("ser1"));
}

// Failing to list the class costs only the join with the parent. Drive flags and letters do not
// depend on it and are still filled in, and the call still counts as a success.
TEST_F(DiskListTest, DiskDriveClassThatCannotBeListedLeavesRecordsWithoutParents) {
    SimBridge& bridge = AddDiskBridge("SER0");
    AddVolume('D', bridge);
    bench().DeviceTree().SetClassListFails(platform::SetupClass::DiskDrive, true);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Record(0).parentId, "");
    EXPECT_TRUE(Record(0).masterPresent);
    EXPECT_EQ(Record(0).masterLetters, "D");
}

TEST_F(DiskListTest, InterfacesThatCannotBeListedGiveZeroAndNoRecords) {
    AddDiskBridge("SER0");
    bench().DeviceTree().SetInterfaceListFails(platform::InterfaceClass::Disk, true);
    std::size_t count = kDiskListCapacity;
    // The count goes in as the full capacity and must come back as 0, so a caller that ignores the
    // result does not walk over unfilled records. A null count gives 0 too.
    EXPECT_EQ(EnumDiskDevices(list_->records, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(EnumDiskDevices(list_->records, nullptr), 0);
}

TEST_F(DiskListTest, FailedDetailReadEndsTheListButTheRestStillRuns) {
    SimBridge& first = AddDiskBridge("SER0");
    AddDiskBridge("SER1");
    AddVolume('D', first);
    // The index counts from 0, so the second disk's detail read fails. The list ends there with
    // one record, and the later steps, parent and letters, still run for it.
    bench().DeviceTree().SetInterfaceDetailFailsAt(platform::InterfaceClass::Disk, 1);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Record(0).parentId, UsbParentOf("ser0"));
    EXPECT_EQ(Record(0).masterLetters, "D");
}

TEST_F(DiskListTest, UpperCaseInterfacePathIsTakenAndJoined) {
    SimBridge& bridge = AddDiskBridge("SER0");
    std::string upper = bridge.InterfacePath();
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    sim::MoveInterfacePath(bench(), bridge, upper);
    AddVolume('D', bridge);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 1u);
    // The path is kept exactly as the system gave it, while matching ignores case and the parent
    // ID is stored in lower case.
    EXPECT_EQ(Record(0).interfacePath, upper);
    EXPECT_FALSE(Record(0).foundThroughScsi);
    EXPECT_EQ(Record(0).parentId, UsbParentOf("ser0"));
    EXPECT_EQ(Record(0).masterLetters, "D");
}

// Four interfaces go in and two come out: the IDE path and the empty one are dropped. "SCSI" is
// taken in upper case, and the last accepted path contains both words, which shows that "usbstor"
// is looked for first.
TEST_F(DiskListTest, OnlyUsbStorageAndScsiPathsAreTaken) {
    SimDeviceTree& tree = bench().DeviceTree();
    const std::string guid(sim::kDiskInterfaceClass);
    tree.AddInterface(platform::InterfaceClass::Disk, "\\\\?\\ide#diskkestrin#5&1&0&0.0.0#" + guid, 0);
    tree.AddInterface(platform::InterfaceClass::Disk, "\\\\?\\SCSI#Disk&Ven_X&Prod_Y#4&1&0&000000#" + guid, 0);
    tree.AddInterface(platform::InterfaceClass::Disk, "\\\\?\\usbstor#disk&ven_scsi#1&0#" + guid, 0);
    tree.AddInterface(platform::InterfaceClass::Disk, "", 0);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 2u);
    EXPECT_TRUE(Record(0).foundThroughScsi);
    EXPECT_FALSE(Record(1).foundThroughScsi);  // "usbstor" wins over "scsi"
}

// A long USB serial makes a long parent ID, disk instance ID and interface path: all are
// kept whole, so the disk still joins its USB device and commands reach it.
TEST_F(DiskListTest, LongSerialsGiveWholePathsAndParentIds) {
    const std::string serial = "L" + std::string(260, '7');
    sim::BridgeConfig config;
    config.usb.serial = serial;
    SimBridge& bridge = bench().AddBridge(config);
    // Guards the test itself: with a shorter path, the checks below would pass without touching
    // the long case.
    ASSERT_GT(bridge.InterfacePath().size(), 300u);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Record(0).interfacePath, bridge.InterfacePath());
    EXPECT_EQ(Record(0).parentId, UsbParentOf(AsciiLower(serial)));
    EXPECT_TRUE(Record(0).masterPresent);
    EXPECT_TRUE(Record(0).deviceNumber.has_value());
    EXPECT_GT(CommandsOn(bridge.InterfacePath()), 0u);
}

// Serials run from s0 to s256, one more than fits, so record 255 holds s255 and s256 is dropped. A
// full list is no error for either call, but the CD-ROM bridge gets no record and is not sent its
// mode command.
TEST_F(DiskListTest, ListHoldsAtMost256AndCdromsThenGetNoRoom) {
    SimDeviceTree& tree = bench().DeviceTree();
    for (int i = 0; i < 257; ++i) {
        tree.AddInterface(platform::InterfaceClass::Disk,
                          "\\\\?\\usbstor#disk&ven_x&prod_y&rev_1#s" + std::to_string(i) + "&0#" +
                              std::string(sim::kDiskInterfaceClass),
                          0);
    }
    sim::BridgeConfig cd;
    cd.usb.serial = "CD0";
    cd.cdromInterface = true;
    cd.master = sim::AtaDriveConfig{.atapi = true};
    SimBridge& cdrom = bench().AddBridge(cd);

    ASSERT_EQ(Enumerate(true), 1);
    EXPECT_EQ(Count(), kDiskListCapacity);
    EXPECT_EQ(cdromResult_, 1);
    EXPECT_EQ(Record(255).interfacePath.find("#s255&0#") != std::string::npos, true);
    EXPECT_EQ(cdrom.CdromModeCommands(), 0u);
}

TEST_F(DiskListTest, SmallerCapacityFillsAndClearsOnlyThatMany) {
    AddDiskBridge("SER0");
    AddDiskBridge("SER1");
    AddDiskBridge("SER2");
    // Marks the first record beyond the capacity passed in. The enumeration must neither fill it
    // nor clear it, because the caller offered only two.
    list_->records[2].interfacePath = "left alone";
    ASSERT_EQ(Enumerate(false, 2), 1);
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(Record(1).parentId, UsbParentOf("ser1"));
    EXPECT_EQ(Record(2).interfacePath, "left alone");
}

// The second disk lands in the same slot the first one used. Had the record not been cleared, the
// old D would still be there, as the new disk has no volume of its own.
TEST_F(DiskListTest, RebuildStartsFromClearedRecords) {
    SimBridge& bridge = AddDiskBridge("SER0");
    AddVolume('D', bridge);
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Record(0).masterLetters, "D");
    bench().Volumes().RemoveVolume('D');
    bridge.Unplug();
    AddDiskBridge("SER1");
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Record(0).parentId, UsbParentOf("ser1"));
    EXPECT_EQ(Record(0).masterLetters, "");
}

TEST_F(DiskListTest, CdromInterfacesOutsideUsbStorageAreNotAppended) {
    AddDiskBridge("SER0");
    bench().DeviceTree().AddInterface(platform::InterfaceClass::Cdrom,
                                      "\\\\?\\ide#cdromkestrin#5&1&0&1.0.0#" + std::string(sim::kCdromInterfaceClass), 0);
    ASSERT_EQ(Enumerate(true), 1);
    EXPECT_EQ(cdromResult_, 1);
    EXPECT_EQ(Count(), 1u);

    bench().DeviceTree().SetInterfaceListFails(platform::InterfaceClass::Cdrom, true);
    // Stands for one disk already in the list. When the CD-ROM interfaces cannot be listed the
    // call returns 0 but keeps this count, unlike the disk enumeration, which sets it to 0.
    std::size_t count = 1;
    EXPECT_EQ(EnumCdromDevices(list_->records, 1, &count), 0);
    EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace kmp
