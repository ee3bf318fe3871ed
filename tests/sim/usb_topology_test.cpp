// The bench's USB topology read by the USB standard: descriptors, hub names and paths, port
// states and the re-enumeration of a bridge after a restart.
#include <gtest/gtest.h>

#include "sim/sim_device_tree.h"
#include "sim/usb_descriptors.h"
#include "support/usb_bench_fixture.h"

namespace kmp::sim {
namespace {

// Builds a standard device-to-host GET_DESCRIPTOR request. The type goes in the high byte of
// wValue and the index in the low byte, so string 3 is 0x0303.
platform::UsbSetupPacket GetDescriptor(std::uint8_t type, std::uint8_t index, std::uint16_t length,
                                       std::uint16_t language = 0) {
    platform::UsbSetupPacket setup;
    setup.bmRequest = 0x80;
    setup.bRequest = 0x06;
    setup.wValue = static_cast<std::uint16_t>(type << 8 | index);
    setup.wIndex = language;
    setup.wLength = length;
    return setup;
}

// Reads a low-byte-first field, as USB descriptors store them: bytes 20 03 give 0x0320. There is
// no bounds check, so b must hold at least at + 2 bytes.
std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(UsbDescriptorsTest, ABridgesDescriptorsFollowTheStandardLayout) {
    UsbIdentity usb;
    usb.vendorId = 0x3A9B;
    usb.productId = 0x5A07;
    usb.bcdDevice = 0x0213;
    usb.serial = "SN1";
    usb.speed = UsbLinkSpeed::SuperPlus;
    const DescriptorSet set = BridgeDescriptorSet(usb);

    const auto device = AnswerDescriptorRequest(set, GetDescriptor(1, 0, 18));
    ASSERT_TRUE(device);
    ASSERT_EQ(device->size(), 18U);
    EXPECT_EQ((*device)[0], 18);
    EXPECT_EQ((*device)[1], 1);
    EXPECT_EQ(Le16(*device, 2), 0x0320);
    EXPECT_EQ((*device)[7], 9);  // 2^9 bytes for endpoint 0 on a SuperSpeed link
    EXPECT_EQ(Le16(*device, 8), 0x3A9B);
    EXPECT_EQ(Le16(*device, 10), 0x5A07);
    EXPECT_EQ(Le16(*device, 12), 0x0213);
    // Bytes 14 to 16 are the string indexes of manufacturer, product and serial number; index 3 is
    // the one requested further down. Byte 17 is the number of configurations.
    EXPECT_EQ((*device)[14], 1);
    EXPECT_EQ((*device)[15], 2);
    EXPECT_EQ((*device)[16], 3);
    EXPECT_EQ((*device)[17], 1);

    // Asking for 255 bytes leaves room for the whole set. The total length at offset 2 covers the
    // configuration descriptor and those that follow it, so it must equal the answer's size.
    const auto config = AnswerDescriptorRequest(set, GetDescriptor(2, 0, 255));
    ASSERT_TRUE(config);
    EXPECT_EQ(Le16(*config, 2), config->size());
    // The 9 skips the configuration descriptor; within the interface descriptor behind it, offset
    // 5 is the class and offset 7 the protocol.
    EXPECT_EQ((*config)[9 + 5], 0x08);  // mass storage
    EXPECT_EQ((*config)[9 + 7], 0x50);  // bulk-only transport

    const auto serial = AnswerDescriptorRequest(set, GetDescriptor(3, 3, 255, 0x0409));
    ASSERT_TRUE(serial);
    // Two header bytes plus three 16-bit characters, low byte first, make the length 8.
    EXPECT_EQ(*serial, (std::vector<std::uint8_t>{8, 3, 'S', 0, 'N', 0, '1', 0}));
    // The answer is cut at wLength.
    EXPECT_EQ(AnswerDescriptorRequest(set, GetDescriptor(3, 3, 4))->size(), 4U);
    // String index 0 is the list of languages, here the single entry 0x0409.
    EXPECT_EQ(*AnswerDescriptorRequest(set, GetDescriptor(3, 0, 255)),
              (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
}

TEST(UsbDescriptorsTest, MissingStringsAndOtherRequestsStall) {
    UsbIdentity usb;
    usb.serial = "";
    const DescriptorSet bridge = BridgeDescriptorSet(usb);
    EXPECT_EQ(bridge.device[16], 0);  // no serial-number string
    // An empty result stands for a stall. The three requests are for the string the device
    // descriptor does not point at, an unknown string index and an unanswered descriptor type.
    EXPECT_FALSE(AnswerDescriptorRequest(bridge, GetDescriptor(3, 3, 255)));
    EXPECT_FALSE(AnswerDescriptorRequest(bridge, GetDescriptor(3, 9, 255)));
    EXPECT_FALSE(AnswerDescriptorRequest(bridge, GetDescriptor(7, 0, 255)));
    // Only the request code differs from a request that would be answered, so the refusal must
    // come from bRequest.
    platform::UsbSetupPacket wrongRequest = GetDescriptor(1, 0, 18);
    wrongRequest.bRequest = 0x00;
    EXPECT_FALSE(AnswerDescriptorRequest(bridge, wrongRequest));

    PlainUsbDevice mute;
    mute.hasLanguageList = false;
    EXPECT_FALSE(AnswerDescriptorRequest(PlainDescriptorSet(mute), GetDescriptor(3, 0, 255)));
}

TEST(UsbDescriptorsTest, TextsReachTheHostAsSixteenBitCharactersAtMost126) {
    EXPECT_EQ(Utf8ToUtf16("A\xc3\xa9\xe2\x82\xac"), u"A\u00e9\u20ac");
    // 0xFF cannot start a UTF-8 sequence, so it becomes one replacement character and decoding
    // goes on at the next byte. The literal is split because B would otherwise be read as part of
    // the hex escape.
    EXPECT_EQ(Utf8ToUtf16("\xff" "B"), u"\uFFFD" u"B");
    PlainUsbDevice longName;
    longName.product = std::string(300, 'p');
    const auto product = AnswerDescriptorRequest(PlainDescriptorSet(longName), GetDescriptor(3, 2, 1024));
    ASSERT_TRUE(product);
    // The length field is one byte and counts its two-byte header: 2 + 2 * 126 = 254. The request
    // allows 1024 bytes, so the cut comes from the text limit and not from wLength.
    EXPECT_EQ(product->size(), 254U);
    EXPECT_EQ((*product)[0], 254);
}

class UsbTopologyTest : public test::UsbBenchFixture {};

TEST_F(UsbTopologyTest, HubsAreListedAsHubInterfacesWithTheirNamesAndOpenByEitherPathForm) {
    const HubId root = usb().AddHostController("root_hub30", 2);
    const HubId hub = usb().AddHub(root, 2, 7);
    const auto hubs = tree().ListInterfaces(platform::InterfaceClass::UsbHub);
    ASSERT_TRUE(hubs);
    ASSERT_EQ(hubs->size(), 2U);
    EXPECT_EQ((*hubs)[0].path, usb().HubPath(root));
    EXPECT_NE((*hubs)[0].path.find("\\\\?\\usb#root_hub30#"), std::string::npos);
    EXPECT_EQ((*hubs)[1].path.find("root_hub"), std::string::npos);
    EXPECT_EQ((*hubs)[0].devInst, usb().HubNode(root));

    auto opened = usb().Open(usb().HubPath(root));
    ASSERT_TRUE(opened.hub);
    // The name comes back without a device prefix, so the test adds one before opening the child
    // hub with it.
    const auto name = opened.hub->ConnectionName(2);
    ASSERT_TRUE(name);
    const std::string byName = "\\\\.\\" + std::string(name->begin(), name->end());
    auto child = usb().Open(byName);
    ASSERT_TRUE(child.hub);
    // Seven ports prove that the child was opened, as the root has two.
    EXPECT_EQ(child.hub->NodeInformation()->portCount, 7);
    EXPECT_TRUE(opened.hub->ConnectionInformation(2)->deviceIsHub);
    EXPECT_FALSE(opened.hub->ConnectionName(1));  // no hub there
    EXPECT_EQ(tree().Parent(usb().HubNode(hub)), usb().HubNode(root));

    const auto missing = usb().Open("\\\\?\\usb#root_hub30#nothing");
    EXPECT_FALSE(missing.hub);
    EXPECT_EQ(missing.lastError, kErrorFileNotFound);
    EXPECT_FALSE(opened.hub->ConnectionInformation(3));  // beyond the hub's ports
    EXPECT_NE(opened.hub->LastError(), 0U);
}

TEST_F(UsbTopologyTest, ARestartedBridgeLeavesItsPortThenComesBackBeforeItsDriverIsBound) {
    const HubId root = usb().AddHostController("root_hub30", 1);
    SimBridge& bridge = AddBridgeOn(root, 1, "OLD");
    // A copy of the present identity with only the serial changed, so the vendor and product IDs
    // in the final instance ID stay the same.
    UsbIdentity renewed = bridge.Usb();
    renewed.serial = "NEW";
    bridge.SetIdentityAfterRestart(renewed);
    // The bind delay counts from the bridge's return, not from its leaving: away at 0, connected
    // at 2000, bound at 2500 ms.
    usb().SetDriverBindDelayMs(500);
    auto hub = usb().Open(usb().HubPath(root)).hub;
    ASSERT_TRUE(hub);
    const auto status = [&] { return hub->ConnectionInformation(1)->connectionStatus; };
    EXPECT_EQ(status(), platform::UsbConnectionStatus::DeviceConnected);
    const auto key = hub->DriverKeyName(1);
    ASSERT_TRUE(key);

    bridge.GoAway(2000);
    EXPECT_EQ(status(), platform::UsbConnectionStatus::NoDeviceConnected);
    EXPECT_FALSE(hub->DriverKeyName(1));
    bench().Clock().SleepMs(2000);
    EXPECT_EQ(status(), platform::UsbConnectionStatus::DeviceConnected);
    EXPECT_FALSE(hub->DriverKeyName(1));  // enumerated, driver not bound yet
    // The sleeps of 499 and 1 ms pin the exact moment of binding.
    bench().Clock().SleepMs(499);
    EXPECT_FALSE(hub->DriverKeyName(1));
    bench().Clock().SleepMs(1);
    // The driver key is the same as before the restart, although the serial has changed.
    EXPECT_EQ(hub->DriverKeyName(1), key);
    EXPECT_EQ(UsbInstanceId(bridge), "USB\\VID_3A9B&PID_5A01\\NEW");
}

// The older query answers 3 for both Super and SuperPlus; only the newer one's flags separate
// them. Bits 0 and 1 mean operating at and capable of SuperSpeed, bits 2 and 3 the same for
// SuperSpeedPlus, hence 0x3 and 0xF.
TEST_F(UsbTopologyTest, LinkSpeedsAnswerTheOlderAndTheNewerQuery) {
    struct Case {
        UsbLinkSpeed link;
        std::uint8_t ex;
        std::uint32_t v2;
    };
    const Case cases[] = {
        {UsbLinkSpeed::Low, 0, 0}, {UsbLinkSpeed::Full, 1, 0}, {UsbLinkSpeed::High, 2, 0},
        {UsbLinkSpeed::Super, 3, 0x3}, {UsbLinkSpeed::SuperPlus, 3, 0xF},
    };
    const HubId root = usb().AddHostController("root_hub30", 5);
    std::uint32_t port = 1;
    for (const Case& c : cases) {
        AddBridgeOn(root, port, "L" + std::to_string(port), c.link);
        ++port;
    }
    auto hub = usb().Open(usb().HubPath(root)).hub;
    // The second loop must walk the cases in the same order from port 1, since a case is matched
    // to its bridge by port number alone.
    port = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(hub->ConnectionInformationEx(port)->speed, c.ex) << port;
        const auto v2 = hub->ConnectionInformationExV2(port, platform::kUsbProtocol300);
        ASSERT_TRUE(v2);
        EXPECT_EQ(v2->flags, c.v2) << port;
        EXPECT_EQ(v2->supportedUsbProtocols, platform::kUsbProtocol300);
        ++port;
    }
}

}  // namespace
}  // namespace kmp::sim
