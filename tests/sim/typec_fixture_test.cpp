// The bench's Type-C power fixture: its power byte moves the device under test between the hub
// ports of the two connector sides, with the enumeration delay, and its two faults.
#include <gtest/gtest.h>

#include <memory>

#include "send_helper.h"
#include "sim/typec_fixture.h"
#include "support/usb_bench_fixture.h"

namespace kmp::sim {
namespace {

using testing::Good;
using testing::Send;

// Port 2 of the four-port hub stays empty. The two device ports and the fixture's own port must
// differ, so that a move shows as one port emptying and another filling.
constexpr std::uint32_t kCc1 = 1;
constexpr std::uint32_t kCc2 = 3;
constexpr std::uint32_t kFixturePort = 4;
constexpr std::uint32_t kDelayMs = 800;

class TypeCFixtureTest : public test::UsbBenchFixture {
protected:
    // The fixture's bridge is attached to its port here. The device under test is only created;
    // placing it on a port is left to the TypeCFixture that Start builds.
    TypeCFixtureTest() {
        root = usb().AddHostController("root_hub30", 4);
        fixtureBridge = &bench().AddBridge(TypeCFixtureBridgeConfig());
        usb().AttachBridge(root, kFixturePort, *fixtureBridge);
        BridgeConfig dut;
        dut.usb.serial = "DUT0001";
        device = &bench().AddBridge(dut);
        hub = usb().Open(usb().HubPath(root)).hub;
    }

    // Overwrites the hub, ports and delay of the config passed in, so a case needs to set only its
    // faults. Call it before anything that uses `fixture`.
    void Start(TypeCFixtureConfig config) {
        config.hub = root;
        config.cc1Port = kCc1;
        config.cc2Port = kCc2;
        config.enumerationDelayMs = kDelayMs;
        fixture = std::make_unique<TypeCFixture>(usb(), *fixtureBridge, *device, config);
    }

    // One command to the fixture, as the program writes its registers.
    void Write(std::uint16_t address, std::vector<std::uint8_t> bytes) {
        // The count travels in one CDB byte, so a write holds at most 255 bytes. The address goes
        // high byte first: 0x7058 becomes 0x70, 0x58.
        const auto n = static_cast<std::uint8_t>(bytes.size());
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(Good(Send(bench(), fixtureBridge->InterfacePath(),
                              {0xDF, 0x00, 0, 0, n, 0, static_cast<std::uint8_t>(address >> 8),
                               static_cast<std::uint8_t>(address & 0xFF), 0, 0, 0, 0xFE},
                              platform::DataDirection::Out, bytes)));
    }

    // Asks the hub anew on each call. The answer is dereferenced unchecked, so the port must exist
    // on the hub.
    bool Connected(std::uint32_t port) {
        return hub->ConnectionInformation(port)->connectionStatus == platform::UsbConnectionStatus::DeviceConnected;
    }
    bool On(std::uint32_t port) { return Connected(port) && device->Present(); }

    HubId root = 0;
    SimBridge* fixtureBridge = nullptr;
    SimBridge* device = nullptr;
    std::unique_ptr<platform::UsbHub> hub;
    std::unique_ptr<TypeCFixture> fixture;
};

TEST_F(TypeCFixtureTest, ThePowerByteMovesTheDeviceBetweenTheSidesAfterTheDelay) {
    Start({});
    EXPECT_FALSE(device->Present());
    EXPECT_FALSE(Connected(kCc1));

    Write(0x7054, {0x00, 0x00});  // the line setup register switches nothing
    EXPECT_EQ(fixture->Side(), FixtureSide::None);

    // The bytes land at 0x7058 and 0x7059, so 0x08 is bit 3 of the second byte and bit 11 of the
    // low-byte-first word 0x0834.
    Write(0x7058, {0x34, 0x08});  // the power word: bit 11 is CC1
    EXPECT_EQ(fixture->Side(), FixtureSide::Cc1);
    EXPECT_FALSE(On(kCc1));  // still enumerating
    bench().Clock().SleepMs(kDelayMs);
    EXPECT_TRUE(On(kCc1));
    EXPECT_FALSE(Connected(kCc2));
    EXPECT_EQ(fixture->DevicePort(), kCc1);

    // Checked without a sleep: a new enumeration would take the device away for 800 ms and fail
    // here.
    Write(0x7059, {0x08});  // the same side again: no new enumeration
    EXPECT_TRUE(On(kCc1));
    EXPECT_EQ(fixture->PowerOnCount(), 1U);

    // Switching off acts at once, with no delay; port 0 then means that the device is on no port.
    Write(0x7059, {0x00});
    EXPECT_FALSE(device->Present());
    EXPECT_FALSE(Connected(kCc1));
    EXPECT_EQ(fixture->DevicePort(), 0U);

    Write(0x7059, {0x10});
    bench().Clock().SleepMs(kDelayMs);
    EXPECT_TRUE(On(kCc2));
    EXPECT_FALSE(Connected(kCc1));
    EXPECT_EQ(fixture->Side(), FixtureSide::Cc2);
    EXPECT_EQ(fixtureBridge->PeekRegister(0x7059), 0x10);  // the write itself still lands
}

TEST_F(TypeCFixtureTest, FaultsKeepThePowerBringBothSidesUpOnOnePortOrChangeTheSerial) {
    struct Case {
        const char* name;
        TypeCFixtureConfig config;
        bool presentAfterOff;
        std::uint32_t cc2Port;
        const char* serialOnCc2;
    };
    // The serial case stands last: nothing in the loop puts the serial back, and each round first
    // expects DUT0001.
    const Case cases[] = {
        {"sound", {}, false, kCc2, "DUT0001"},
        {"keeps power", {.keepsPower = true}, true, kCc2, "DUT0001"},
        {"CC2 on the CC1 port", {.cc2OnCc1Port = true}, false, kCc1, "DUT0001"},
        {"serial changes", {.serialAfterFirstPowerOn = "DUT0002"}, false, kCc2, "DUT0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plain assignment in Start would build the new fixture while the old one still existed;
        // the reset ends the old one first.
        fixture.reset();
        Start(c.config);
        Write(0x7059, {0x08});
        bench().Clock().SleepMs(kDelayMs);
        ASSERT_TRUE(On(kCc1));
        EXPECT_EQ(device->Usb().serial, "DUT0001");
        Write(0x7059, {0x00});
        EXPECT_EQ(device->Present(), c.presentAfterOff);
        EXPECT_EQ(Connected(kCc1), c.presentAfterOff);
        Write(0x7059, {0x10});
        bench().Clock().SleepMs(kDelayMs);
        EXPECT_TRUE(On(c.cc2Port));
        EXPECT_EQ(fixture->DevicePort(), c.cc2Port);
        EXPECT_EQ(device->Usb().serial, c.serialOnCc2);
        // With both sides on port 1, the device is rightly still there, so the check for an empty
        // port would contradict the one above.
        if (c.cc2Port != kCc1) {
            EXPECT_FALSE(Connected(kCc1));
        }
        Write(0x7059, {0x00});
    }
}

}  // namespace
}  // namespace kmp::sim
