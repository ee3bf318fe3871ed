// Finding a port's disk again after its bridge was reset: the waits, the match, the guard
// against a port that has no instance ID yet, and the re-link lock.
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <mutex>
#include <thread>

#include "device/disk_list.h"
#include "device/disk_parent_map.h"
#include "disk/locks.h"
#include "production/port_scan.h"
#include "support/usb_bench_fixture.h"

namespace kmp {
namespace {

using sim::HubId;

class IdentifyPortDiskTest : public test::UsbBenchFixture {
protected:
    IdentifyPortDiskTest() : root(usb().AddHostController("root_hub30", 8)) {}

    // Bridges on ports 1..n, scanned into the table.
    void PlaceBridges(int n) {
        for (int i = 1; i <= n; ++i) bridges.push_back(&AddBridgeOn(root, static_cast<std::uint32_t>(i), "B" + std::to_string(i)));
        ScanDevices(0, table, disks);
    }
    // Slot index of the bridge with that serial.
    std::size_t SlotOf(std::string_view serial) {
        for (std::size_t i = 0; i < kPortSlotCount; ++i) {
            if (table.Slot(i).Snapshot().SerialNumber == serial) return i;
        }
        ADD_FAILURE() << "no slot holds " << serial;
        return 0;
    }

    HubId root;
    std::vector<sim::SimBridge*> bridges;
    PortTable table;
    DiskList disks;
};

TEST_F(IdentifyPortDiskTest, AMatchAtListPositionKCostsKPlusOneSecondsAndFillsTheDiskFields) {
    PlaceBridges(5);
    for (int position : {0, 3}) {
        const std::size_t slot = SlotOf("B" + std::to_string(position + 1));
        const std::uint64_t before = NowMs();
        EXPECT_EQ(IdentifyPortDisk(table, slot, false, RelinkLock()), 5);
        EXPECT_EQ(NowMs() - before, static_cast<std::uint64_t>(position + 1) * 1000) << position;
        const PortData r = table.Slot(slot).Snapshot();
        EXPECT_EQ(r.Relinked, 1);
        EXPECT_EQ(r.DiskPath, bridges[static_cast<std::size_t>(position)]->InterfacePath());
        EXPECT_EQ(r.DeviceId, "usb\\vid_3a9b&pid_5a01\\b" + std::to_string(position + 1));
        EXPECT_EQ(r.ChipCode, 4);
        EXPECT_EQ(r.CapacityMB, 64);
        EXPECT_EQ(r.FirmwareVersion, std::string_view("2.10.05"));  // info block bytes 12-14
        EXPECT_EQ(r.HasFirmware, 1);                                // 703Ah bit 0 and the header
        EXPECT_NE(r.DiskDevInst, platform::kNoDevInst);
        EXPECT_NE(r.ParentDevInst, platform::kNoDevInst);
    }
}

// A long serial makes long IDs and paths: kept whole, they still join port and disk.
TEST_F(IdentifyPortDiskTest, ADeviceWithALongSerialStillFindsItsDisk) {
    const std::string serial = "L" + std::string(260, '9');
    sim::SimBridge& bridge = AddBridgeOn(root, 3, serial);
    ScanDevices(0, table, disks);
    const PortData scanned = table.Slot(0).Snapshot();
    ASSERT_EQ(scanned.Present, 1);
    EXPECT_EQ(scanned.DeviceId, "usb\\vid_3a9b&pid_5a01\\" + AsciiLower(serial));

    EXPECT_EQ(IdentifyPortDisk(table, 0, false, RelinkLock()), 1);
    const PortData r = table.Slot(0).Snapshot();
    EXPECT_EQ(r.Relinked, 1);
    EXPECT_EQ(r.DiskPath, bridge.InterfacePath());
    EXPECT_GT(r.DiskPath.size(), 300u);
    EXPECT_EQ(r.ChipCode, 4);
}

// The firmware fields are read again: a bridge that lost its runtime firmware shows it.
TEST_F(IdentifyPortDiskTest, FirmwareVersionAndFlagAreReadAgainAtTheRelink) {
    PlaceBridges(1);
    table.Slot(0).Update([](PortData& r) {
        r.FirmwareVersion = "9.99.99";
        r.HasFirmware = 1;
    });
    const std::array<std::uint8_t, 1> cleared{};
    bridges[0]->PokeRegisters(0x703A, cleared);
    IdentifyPortDisk(table, 0, false, RelinkLock());
    const PortData r = table.Slot(0).Snapshot();
    EXPECT_EQ(r.Relinked, 1);
    EXPECT_EQ(r.FirmwareVersion, std::string_view("2.10.05"));
    EXPECT_EQ(r.HasFirmware, 0);
}

// An optical drive's bridge is found again only when optical drives join the rebuilt list, as
// they joined the scan.
TEST_F(IdentifyPortDiskTest, AnOpticalDrivesBridgeIsFoundAgainWithOpticalDrivesOn) {
    sim::BridgeConfig cd;
    cd.usb.serial = "ODD";
    cd.cdromInterface = true;
    cd.master = sim::AtaDriveConfig{.atapi = true};
    sim::SimBridge& optical = bench().AddBridge(cd);
    usb().AttachBridge(root, 2, optical);
    for (const std::int32_t supportODD : {1, 0}) {
        SCOPED_TRACE(supportODD);
        ScanDevices(1, table, disks);
        const std::size_t slot = SlotOf("ODD");
        ASSERT_EQ(table.Slot(slot).Snapshot().Present, 1);
        IdentifyPortDisk(table, slot, false, RelinkLock(), supportODD);
        const PortData r = table.Slot(slot).Snapshot();
        EXPECT_EQ(r.Relinked, supportODD);
        if (supportODD != 0) {
            EXPECT_EQ(r.DiskPath, optical.InterfacePath());
        }
    }
}

// Workers re-link their own ports at once: the shared disk list is rebuilt under the re-link
// lock, each worker keeps to its own slot (ThreadSanitizer watches the sharing).
TEST_F(IdentifyPortDiskTest, SeveralWorkersRelinkAtOnce) {
    constexpr std::size_t kWorkers = 6;
    PlaceBridges(static_cast<int>(kWorkers));
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < kWorkers; ++i) slots.push_back(SlotOf("B" + std::to_string(i + 1)));
    std::latch attached(kWorkers);
    std::vector<std::thread> workers;
    std::array<int, kWorkers> counts{};
    for (std::size_t i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            platform::ClockParticipant participant(platform::GetClock());
            attached.arrive_and_wait();
            counts[i] = IdentifyPortDisk(table, slots[i], false, RelinkLock());
        });
    }
    for (auto& w : workers) w.join();
    for (std::size_t i = 0; i < kWorkers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(counts[i], static_cast<int>(kWorkers));
        const PortData r = table.Slot(slots[i]).Snapshot();
        EXPECT_EQ(r.Relinked, 1);
        EXPECT_EQ(r.DiskPath, bridges[i]->InterfacePath());
        EXPECT_EQ(r.DeviceId, "usb\\vid_3a9b&pid_5a01\\b" + std::to_string(i + 1));
    }
}

TEST_F(IdentifyPortDiskTest, InFixtureModeTheFixturesOwnBridgeModelIsNotRelinked) {
    struct Case {
        const char* model;
        bool fixtureMode;
        std::int32_t relinked;
    };
    const Case cases[] = {{"d768C3", true, 0}, {"d768C3", false, 1}, {"d768", true, 1}};
    std::uint32_t port = 1;
    for (const Case& c : cases) {
        AddBridgeOn(root, port, "M" + std::to_string(port), sim::UsbLinkSpeed::Super, c.model);
        ++port;
    }
    ScanDevices(0, table, disks);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        IdentifyPortDisk(table, SlotOf("M" + std::to_string(i + 1)), cases[i].fixtureMode, RelinkLock());
        const PortData r = table.Slot(SlotOf("M" + std::to_string(i + 1))).Snapshot();
        EXPECT_EQ(r.Relinked, cases[i].relinked) << cases[i].model << " " << cases[i].fixtureMode;
        EXPECT_FALSE(r.DiskPath.empty());
    }
}

TEST_F(IdentifyPortDiskTest, AnEmptyDiskListOrAnAbsentDeviceGivesNoRelink) {
    PlaceBridges(2);
    table.Slot(0).Update([](PortData& r) { r.Relinked = 1; });
    tree().SetInterfaceListFails(platform::InterfaceClass::Disk, true);
    EXPECT_EQ(IdentifyPortDisk(table, 0, false, RelinkLock()), 0);
    EXPECT_EQ(table.Slot(0).Snapshot().Relinked, 0);
    tree().SetInterfaceListFails(platform::InterfaceClass::Disk, false);

    bridges[0]->GoAway(5000);  // the port shows no device
    table.Slot(0).Update([](PortData& r) { r.Relinked = 1; });
    EXPECT_EQ(IdentifyPortDisk(table, 0, false, RelinkLock()), 1);
    const PortData r = table.Slot(0).Snapshot();
    EXPECT_EQ(r.Relinked, 0);
}

TEST_F(IdentifyPortDiskTest, APortWithoutAnInstanceIdIsNeverJoinedToADiskWithoutAParent) {
    PlaceBridges(2);
    // The other bridge's disk lost its USB parent: its record carries an empty parent ID.
    tree().SetParentMissing(sim::SimDeviceTree::DriveNodeOf(*bridges[1]), true);
    // The port's own device is back on the bus but its ID cannot be read yet.
    sim::PortFaults noId;
    noId.instanceIdMissing = true;
    usb().SetPortFaults(root, 1, noId);
    table.Slot(0).Update([](PortData& r) { r.DiskPath.clear(); });

    IdentifyPortDisk(table, 0, false, RelinkLock());
    const PortData r = table.Slot(0).Snapshot();
    EXPECT_EQ(r.Relinked, 0);
    EXPECT_TRUE(r.DiskPath.empty());
}

TEST_F(IdentifyPortDiskTest, AfterAResetWithANewIdentityPollingFindsTheDeviceOnceItsDriverIsBound) {
    PlaceBridges(1);
    sim::UsbIdentity renewed = bridges[0]->Usb();
    renewed.serial = "RENEWED";
    renewed.productId = 0x5A02;
    bridges[0]->SetIdentityAfterRestart(renewed);
    usb().SetDriverBindDelayMs(1500);
    const std::uint64_t start = NowMs();
    bridges[0]->GoAway(2000);

    int polls = 0;
    while (table.Slot(0).Snapshot().Relinked == 0 && polls < 10) {
        IdentifyPortDisk(table, 0, false, RelinkLock());
        ++polls;
        if (table.Slot(0).Snapshot().Relinked == 0) bench().Clock().SleepMs(1000);
    }
    const PortData r = table.Slot(0).Snapshot();
    ASSERT_EQ(r.Relinked, 1);
    EXPECT_EQ(r.DeviceId, "usb\\vid_3a9b&pid_5a02\\renewed");
    EXPECT_EQ(r.SerialNumber, std::string_view("RENEWED"));  // the descriptor texts of its slot
    EXPECT_EQ(r.ProductId, 0x5A02);
    EXPECT_GE(NowMs() - start, 2000U + 1500U);
    EXPECT_GT(polls, 1);
}

// A clock that checks at every wait whether the re-link lock is held. The check runs on a
// thread of its own: the waiting thread may be the holder, and a holder must not try it.
class LockCheckingClock final : public platform::Clock {
public:
    LockCheckingClock(platform::Clock& inner, std::mutex& lock) : inner_(inner), lock_(lock) {}
    std::uint64_t NowMs() override { return inner_.NowMs(); }
    std::uint64_t NowUs() override { return inner_.NowUs(); }
    void SleepMs(std::uint32_t ms) override {
        if (HeldElsewhere()) ++waitsUnderLock;
        ++waits;
        inner_.SleepMs(ms);
    }
    int waits = 0;
    int waitsUnderLock = 0;

private:
    bool HeldElsewhere() {
        bool held = true;
        std::thread probe([this, &held] {
            // try_lock may fail spuriously; a held lock fails every time.
            for (int attempt = 0; attempt < 3 && held; ++attempt) {
                if (lock_.try_lock()) {
                    lock_.unlock();
                    held = false;
                }
            }
        });
        probe.join();
        return held;
    }

    platform::Clock& inner_;
    std::mutex& lock_;
};

TEST_F(IdentifyPortDiskTest, NoWaitIsSpentHoldingTheRelinkLock) {
    PlaceBridges(3);
    LockCheckingClock clock(bench().Clock(), RelinkLock());
    platform::Services services = platform::Installed();
    services.clock = &clock;
    platform::ScopedServices scoped(services);

    IdentifyPortDisk(table, SlotOf("B3"), false, RelinkLock());
    EXPECT_EQ(clock.waits, 3);
    EXPECT_EQ(clock.waitsUnderLock, 0);
    EXPECT_EQ(table.Slot(SlotOf("B3")).Snapshot().Relinked, 1);
}

TEST_F(IdentifyPortDiskTest, OnePortReadWithoutAnInstanceIdWritesTheDebuggerLine) {
    PlaceBridges(2);
    sim::PortFaults noId;
    noId.instanceIdMissing = true;
    usb().SetPortFaults(root, 2, noId);
    const PortData before = table.Slot(1).Snapshot();

    PortData scratch;
    GetOnePortData(before.HubPath, 2, scratch, 2, table);
    EXPECT_EQ(scratch.Present, 1);
    EXPECT_TRUE(scratch.DeviceId.empty());
    EXPECT_EQ(scratch.DriverKeyName, before.DriverKeyName);
    EXPECT_TRUE(scratch.SerialNumber.Empty());  // the strings go to the table's slot 2
    EXPECT_EQ(table.Slot(1).Snapshot().SerialNumber, std::string_view("B2"));
    const std::string expected = "Oskel in GetOnePortData: Error - deviceDesc = NULL driverKeyName=" +
                                 before.DriverKeyName.Str() + " nCurrentIdx=2.";
    const auto lines = bench().System().DebugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());

    PortData untouched;
    GetOnePortData("\\\\?\\usb#no_such_hub", 1, untouched, 1, table);
    EXPECT_EQ(untouched.Present, 0);
}

// A port that holds a hub is no device: neither the record nor the slot is written.
TEST_F(IdentifyPortDiskTest, OnePortReadOfAHubPortWritesNothing) {
    const sim::HubId hub = usb().AddHub(root, 4, 2);
    AddBridgeOn(hub, 1, "BEHIND");
    PlaceBridges(1);
    const PortData before = table.Slot(3).Snapshot();
    PortData record;
    record.SerialNumber = "mine";
    GetOnePortData(usb().HubPath(root), 4, record, 4, table);
    EXPECT_EQ(record.Present, 0);
    EXPECT_TRUE(record.DriverKeyName.Empty());
    EXPECT_TRUE(record.HubPath.empty());
    EXPECT_EQ(record.SerialNumber, std::string_view("mine"));
    EXPECT_EQ(table.Slot(3).Snapshot().SerialNumber, before.SerialNumber);
    EXPECT_EQ(table.Slot(3).Snapshot().VendorId, before.VendorId);
}

}  // namespace
}  // namespace kmp
