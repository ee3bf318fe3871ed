// The Type-C power fixture in the refresh, on the bench: its recognition in slot 16, the set-up
// of its power lines, the failure message, the return to CC1 and forgetting it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console_model.h"
#include "device/disk_list.h"
#include "device/vendor_commands.h"
#include "production/fixture_mode.h"
#include "production/process_settings.h"
#include "production/refresh.h"
#include "sim/typec_fixture.h"
#include "support/usb_bench_fixture.h"

namespace kmp {
namespace {

constexpr std::uint32_t kFixturePort = 4;
constexpr std::uint32_t kCc1 = 1;
constexpr std::uint32_t kCc2 = 2;
// Slot indexes start at zero, so slot 16 has index 15.
constexpr std::size_t kFixtureSlot = 15;

class NoNotice final : public PortListNotice {
public:
    void PostPortListUpdate() override {}
};

// The constructor puts only the fixture bridge on the bus. The device under test is handed to the
// simulated fixture, which connects it to port 1 or 2 according to the power writes it sees. The
// tests then compare the register writes the bridge received, the recorded FixtureRunState and the
// side that ends up powered.
class FixtureModeTest : public test::UsbBenchFixture {
protected:
    FixtureModeTest() {
        FixtureWalkFlag = 1;
        form.Ports = &table;
        form.Disks = &disks;
        form.Notice = &notice;
        form.Fixture = &mode;
        form.Setting.EnEPPTypeC = 1;
        // The two delays differ so that elapsed time shows which wait was taken: at least 300 +
        // 200 ms for the first set-up, at least 700 + 200 ms for a later switch.
        form.Setting.EPPPowerGPIODelay = 300;
        form.Setting.EPPPowerOffDelay = 700;
        root = usb().AddHostController("root_hub30", 4);
        fixtureBridge = &Volume(bench().AddBridge(sim::TypeCFixtureBridgeConfig()), 'F');
        // Every line bit starts as 1, so a bit that the set-up clears, or wrongly touches, shows
        // in the bytes it writes back.
        const std::array<std::uint8_t, 2> lines{0xFF, 0xFF};
        fixtureBridge->PokeRegisters(0x7054, lines);
        usb().AttachBridge(root, kFixturePort, *fixtureBridge);
        sim::BridgeConfig dut;
        dut.usb.serial = "DUT0001";
        device = &Volume(bench().AddBridge(dut), 'G');
        // Built last because it takes both bridges by dereferenced pointer. Its 100 ms enumeration
        // delay is why the tests sleep 100 ms before they expect the device on the bus.
        power = std::make_unique<sim::TypeCFixture>(
            usb(), *fixtureBridge, *device,
            sim::TypeCFixtureConfig{.hub = root, .cc1Port = kCc1, .cc2Port = kCc2, .enumerationDelayMs = 100});
    }
    ~FixtureModeTest() override { FixtureWalkFlag = 0; }

    sim::SimBridge& Volume(sim::SimBridge& bridge, char letter) {
        sim::SimVolume volume;
        volume.letter = letter;
        volume.bridge = &bridge;
        volume.freeBytes = 1000;
        bench().Volumes().AddVolume(volume);
        return bridge;
    }

    void Refresh() { RefreshDevices(form, view); }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : bench().Dialogs().Messages()) texts.push_back(m.text);
        return texts;
    }
    // The fixture's register writes from the `from`th on.
    std::vector<sim::MemoryWrite> WritesFrom(std::size_t from) {
        auto writes = fixtureBridge->MemoryWrites();
        // The start is clamped to the number of writes, so asking from 5 when there are 2 gives an
        // empty list and not an iterator past the end.
        return {writes.begin() + static_cast<std::ptrdiff_t>(std::min(from, writes.size())), writes.end()};
    }
    PortData Slot(std::size_t index) const { return table.Slot(index).Snapshot(); }

    sim::HubId root = 0;
    PortTable table;
    DiskList disks;
    NoNotice notice;
    MainForm form;
    console::ConsoleModel view{form};
    // Must stay above mode, as form must, because mode's initialiser uses both and members are
    // built in declaration order.
    FixtureRunState state;
    FixtureMode mode{form.Setting, state};
    sim::SimBridge* fixtureBridge = nullptr;
    sim::SimBridge* device = nullptr;
    std::unique_ptr<sim::TypeCFixture> power;
};

using Bytes = std::vector<std::uint8_t>;

TEST_F(FixtureModeTest, TheFirstRefreshSetsUpThePowerLinesAndPowersTheDeviceOnCc1) {
    const std::uint64_t start = NowMs();
    Refresh();
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(state.EppDeviceFound);
    EXPECT_EQ(state.EppDevicePath, fixtureBridge->InterfacePath());
    EXPECT_EQ(Slot(kFixtureSlot).SerialNumber, sim::FixtureSerial());
    EXPECT_EQ(Slot(kFixtureSlot).ChipCode, kNoChip);  // neither counted nor selected
    EXPECT_EQ(form.DeviceCount, 0);

    const auto writes = WritesFrom(0);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].address, 0x7054);
    // E7h is FFh without 08h and 10h. Those are bits 3 and 4 of the second byte, hence bits 11 and
    // 12 of a word stored low byte first.
    EXPECT_EQ(writes[0].bytes, (Bytes{0xFF, 0xE7}));  // bits 11 and 12 cleared, the rest as read
    EXPECT_EQ(writes[1].address, 0x7058);
    // A two-byte write at 7058h puts its second byte at 7059h, the address the later one-byte
    // switches use. Only that byte, 08h, is kept in EppPowerByte.
    EXPECT_EQ(writes[1].bytes, (Bytes{0x40, 0x08}));  // the chip-ID word with CC1 on
    EXPECT_EQ(state.EppPowerByte, 0x08);
    EXPECT_GE(NowMs() - start, 300U + 200U);  // the line wait and the settle wait

    EXPECT_EQ(power->Side(), sim::FixtureSide::Cc1);
    bench().Clock().SleepMs(100);
    Refresh();  // the device under test now takes part; CC1 is on, so nothing is written
    EXPECT_EQ(WritesFrom(2).size(), 0U);
    EXPECT_EQ(form.DeviceCount, 1);
    EXPECT_EQ(Slot(0).SerialNumber, "DUT0001");
}

TEST_F(FixtureModeTest, ALaterRefreshSwitchesBothSidesOffThenCc1BackOn) {
    Refresh();
    {
        // 10h is the CC2 side and 40h an unrelated bit that has to survive: the byte should go
        // from 50h to 40h (both sides off) to 48h (CC1 on).
        const std::array<std::uint8_t, 1> cc2{0x10 | 0x40};
        // The recorded byte and the register change under one lock, so they agree; the block
        // releases it before the refresh starts.
        const std::lock_guard lock(state.powerLock);
        state.EppPowerByte = cc2[0];  // as the last phase of a START leaves it
        ASSERT_EQ(WriteBridgeMemory(state.EppDevicePath, cc2, 0x7059), 1);
    }
    bench().Clock().SleepMs(100);
    // Without the device really on CC2, its return to CC1 below would prove nothing.
    ASSERT_EQ(power->DevicePort(), kCc2);
    const std::size_t before = fixtureBridge->MemoryWrites().size();
    const std::uint64_t start = NowMs();
    Refresh();
    const auto writes = WritesFrom(before);
    ASSERT_EQ(writes.size(), 2U);
    EXPECT_EQ(writes[0].address, 0x7059);
    EXPECT_EQ(writes[0].bytes, Bytes{0x40});  // off; the other bits as they were
    EXPECT_EQ(writes[1].address, 0x7059);
    EXPECT_EQ(writes[1].bytes, Bytes{0x48});
    EXPECT_EQ(state.EppPowerByte, 0x48);
    EXPECT_GE(NowMs() - start, 700U + 200U);
    EXPECT_EQ(power->DevicePort(), kCc1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(FixtureModeTest, AFailedCommandReportsAndTheNextRefreshTriesAgain) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> failing;
        std::size_t writes;  // what still reaches the fixture
    };
    // In these commands the second byte is 10h for a read and 00h for a write, and the last two
    // are the register address. The 1 in the first row means that a failed line read does not end
    // the set-up: one write still follows it.
    const Case cases[] = {
        {"line read", {0xDF, 0x10, 0x00, 0x00, 0x02, 0x00, 0x70, 0x54}, 1},
        {"power write", {0xDF, 0x00, 0x00, 0x00, 0x02, 0x00, 0x70, 0x58}, 1},
        {"chip ID read", {0xDF, 0x10, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The retry of the previous round left this true; clearing it makes each round a first
        // set-up again.
        state.EppDeviceFound = false;
        bench().Dialogs().Clear();
        const std::size_t before = fixtureBridge->MemoryWrites().size();
        fixtureBridge->Faults().Add({.cdbPrefix = c.failing, .kind = sim::FaultKind::CheckCondition});
        Refresh();
        EXPECT_FALSE(state.EppDeviceFound);
        EXPECT_EQ(Messages(), std::vector<std::string>{std::string(kFixtureControlFailText)});
        EXPECT_EQ(fixtureBridge->MemoryWrites().size() - before, c.writes);
        fixtureBridge->Faults().Clear();
        Refresh();
        EXPECT_TRUE(state.EppDeviceFound);
        // Still the one message of the failed attempt: a set-up that succeeds reports nothing.
        EXPECT_EQ(Messages().size(), 1U);
    }
}

TEST_F(FixtureModeTest, ARefreshWithoutTheFixtureOrWithoutAnyDiskForgetsIt) {
    Refresh();
    ASSERT_TRUE(state.EppDeviceFound);
    bench().Clock().SleepMs(100);
    usb().Detach(root, kFixturePort);  // the device under test stays on CC1
    Refresh();
    EXPECT_EQ(form.DeviceCount, 1);
    EXPECT_FALSE(state.EppDeviceFound);

    usb().AttachBridge(root, kFixturePort, *fixtureBridge);
    Refresh();
    ASSERT_TRUE(state.EppDeviceFound);
    // With both bridges gone the refresh has no disk to walk, which is a different path from the
    // one above, where the device was still listed.
    fixtureBridge->Unplug();
    device->Unplug();
    Refresh();  // no disk at all: the refresh ends early
    EXPECT_FALSE(state.EppDeviceFound);
}

TEST_F(FixtureModeTest, PowerOffClearsBothSidesAndKeepsTheOtherLines) {
    mode.PowerOff();  // no fixture yet: nothing to write
    EXPECT_TRUE(fixtureBridge->MemoryWrites().empty());
    Refresh();
    {
        const std::lock_guard lock(state.powerLock);
        // The register itself holds 08h after the refresh. The 40h expected below therefore shows
        // that PowerOff works from the recorded byte: 48h without 08h and 10h is 40h, while the
        // register's value would have given 00h.
        state.EppPowerByte = 0x48;
    }
    const std::size_t before = fixtureBridge->MemoryWrites().size();
    mode.PowerOff();
    const auto writes = WritesFrom(before);
    ASSERT_EQ(writes.size(), 1U);
    EXPECT_EQ(writes[0].address, 0x7059);
    EXPECT_EQ(writes[0].bytes, Bytes{0x40});
    EXPECT_EQ(state.EppPowerByte, 0x40);
    EXPECT_EQ(power->Side(), sim::FixtureSide::None);
}

}  // namespace
}  // namespace kmp
