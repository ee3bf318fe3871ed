// What one hub port tells: text conversion, string descriptors, driver keys, the instance ID
// by driver key, and the link speed with its messages.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "device/hub_walk.h"
#include "device/process_values.h"
#include "support/usb_bench_fixture.h"

namespace kmp {
namespace {

using sim::UsbLinkSpeed;

// Checks how the answers for one USB hub port become device strings, a driver key, an instance ID
// and a speed code. The conversion and decision functions get plain values, while the fixture
// tests attach simulated devices to a root hub, open it and query it by port number. Two test
// classes implement platform interfaces: RecordingHub forwards to an opened hub and keeps the
// descriptor requests, and TableTree serves a device tree written out by hand. OsFamily is shared
// state that the speed tests must set before the query.
TEST(UsbTextTest, CharactersAboveFFhBecomeAQuestionMark) {
    const std::pair<std::u16string, std::string> rows[] = {
        {u"Kestrin", "Kestrin"},
        {u"Caf\u00e9", "Caf\xe9"},
        {u"\u0409", "?"},  // the language code 0409h read as a character
        {u"A\u4e2dB\u20ac", "A?B?"},
        {u"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(UsbTextToAnsi(in), out);
}

TEST(UsbTextTest, StringDescriptorTextStopsAtZeroOrTheEndOfWhatWasReceived) {
    struct Row {
        std::vector<std::uint8_t> data;
        std::string text;
    };
    // Byte 0 is the length the descriptor claims, byte 1 the string type 3, and the text follows
    // as low byte, high byte pairs. The bytes received set the limit, not the claimed length: {7,
    // 3, 'A', 0, 'B'} claims seven bytes but holds five, so only the pair for A is complete. In
    // the last row 09h 04h is the character 0409h and becomes a question mark, while E9h 00h stays
    // one byte.
    const Row rows[] = {
        {{8, 3, 'A', 0, 'B', 0, 'C', 0}, "ABC"},
        {{8, 3, 'A', 0, 0, 0, 'C', 0}, "A"},
        {{7, 3, 'A', 0, 'B'}, "A"},  // a half character at the end is not read
        {{2, 3}, ""},
        {{4}, ""},
        {{}, ""},
        {{6, 3, 0x09, 0x04, 0xE9, 0x00}, "?\xe9"},
    };
    for (const Row& r : rows) EXPECT_EQ(StringDescriptorText(r.data), r.text);
    EXPECT_EQ(FirstLanguageId(std::vector<std::uint8_t>{4, 3, 0x09, 0x04}), 0x0409);
    // Three bytes hold only half of a language ID, so the answer is 0, not 0009h.
    EXPECT_EQ(FirstLanguageId(std::vector<std::uint8_t>{4, 3, 0x09}), 0);
}

TEST(UsbTextTest, AnEmptyIdNeverNamesTheSameDevice) {
    EXPECT_TRUE(SameUsbId("USB\\VID_3A9B&PID_5A01\\X1", "usb\\vid_3a9b&pid_5a01\\x1"));
    EXPECT_FALSE(SameUsbId("usb\\vid_3a9b&pid_5a01\\x1", "usb\\vid_3a9b&pid_5a01\\x2"));
    // Two IDs that could not be read are both empty. If they counted as equal, unrelated devices
    // would be taken for one.
    EXPECT_FALSE(SameUsbId("", ""));
    EXPECT_FALSE(SameUsbId("", "usb\\vid_3a9b"));
    EXPECT_FALSE(SameUsbId("usb\\vid_3a9b", ""));
}

class HubPortTest : public test::UsbBenchFixture {
protected:
    HubPortTest() : root(usb().AddHostController("root_hub30", 4)) {}
    // OsFamily outlives the test object, so it is put back here. The destructor also runs when an
    // ASSERT has left the test body early, so no later test inherits the value.
    ~HubPortTest() override { OsFamily = 0; }

    // The caller owns the returned hub. A failed open is reported with EXPECT because the ASSERT
    // macros work only in functions that return void.
    std::unique_ptr<platform::UsbHub> OpenRoot() {
        auto opened = usb().Open(usb().HubPath(root));
        EXPECT_TRUE(opened.hub);
        return std::move(opened.hub);
    }
    std::size_t Messages() { return bench().Dialogs().Messages().size(); }

    sim::HubId root;
};

TEST_F(HubPortTest, DeviceStringsSettleTheLanguageAndAMissingSerialReadsQuestionMark) {
    sim::PlainUsbDevice noSerial;
    noSerial.manufacturer = "Sim \xe2\x82\xac Works";  // a euro sign: above FFh
    usb().AttachDevice(root, 1, noSerial);
    AddBridgeOn(root, 2, "SER-2");
    auto hub = OpenRoot();

    DeviceStrings first;
    auto connection = hub->ConnectionInformation(1);
    ASSERT_TRUE(connection);
    // Language 0 stands for "not known yet": the function then reads the device's language list
    // and returns the language it settled on.
    EXPECT_EQ(ReadDeviceStrings(*hub, 1, 0, connection->deviceDescriptor, first), 0x0409);
    EXPECT_EQ(first.manufacturer, "Sim ? Works");
    EXPECT_EQ(first.product, "USB Mouse");
    EXPECT_EQ(first.serialNumber, "?");

    DeviceStrings second;
    connection = hub->ConnectionInformation(2);
    ASSERT_TRUE(connection);
    ReadDeviceStrings(*hub, 2, 0, connection->deviceDescriptor, second);
    EXPECT_EQ(second.vendorId, 0x3A9B);
    EXPECT_EQ(second.productId, 0x5A01);
    EXPECT_EQ(second.serialNumber, "SER-2");
}

// Index 0 is "no string": "?" whatever the language list holds (read as text, two languages
// would give "??" and a list of letters a word).
TEST_F(HubPortTest, AMissingSerialReadsOneQuestionMarkWhateverTheLanguageList) {
    // The list 0041h, 0042h would read "AB" if it were taken for text. The empty list checks that
    // the product string is still read when no language is offered.
    const std::vector<std::vector<std::uint16_t>> lists{
        {0x0409}, {0x0409, 0x0407}, {0x0407, 0x0409, 0x0411}, {0x0041, 0x0042}, {}};
    const std::uint32_t port = 1;
    for (const auto& languages : lists) {
        SCOPED_TRACE(languages.size());
        sim::PlainUsbDevice device;
        device.languages = languages;
        usb().AttachDevice(root, port, device);
        auto hub = OpenRoot();
        const auto connection = hub->ConnectionInformation(port);
        ASSERT_TRUE(connection);
        DeviceStrings strings;
        ReadDeviceStrings(*hub, port, 0, connection->deviceDescriptor, strings);
        EXPECT_EQ(strings.serialNumber, "?");
        EXPECT_EQ(strings.product, "USB Mouse");
        // Frees the port, since the next round attaches its device to the same one.
        usb().Detach(root, port);
    }
}

// Passes every query to a real hub and keeps the descriptor requests it saw.
class RecordingHub final : public platform::UsbHub {
public:
    // Takes over the opened hub, which lives as long as the recorder.
    explicit RecordingHub(std::unique_ptr<platform::UsbHub> inner) : inner_(std::move(inner)) {}
    std::optional<platform::UsbNodeInformation> NodeInformation() override { return inner_->NodeInformation(); }
    std::optional<platform::UsbConnectionInformation> ConnectionInformation(std::uint32_t port) override {
        return inner_->ConnectionInformation(port);
    }
    std::optional<platform::UsbConnectionInformationEx> ConnectionInformationEx(std::uint32_t port) override {
        return inner_->ConnectionInformationEx(port);
    }
    std::optional<platform::UsbConnectionInformationExV2> ConnectionInformationExV2(std::uint32_t port,
                                                                                    std::uint32_t protocols) override {
        return inner_->ConnectionInformationExV2(port, protocols);
    }
    std::optional<std::u16string> ConnectionName(std::uint32_t port) override { return inner_->ConnectionName(port); }
    std::optional<std::u16string> DriverKeyName(std::uint32_t port) override { return inner_->DriverKeyName(port); }
    std::optional<std::vector<std::uint8_t>> DescriptorFromConnection(std::uint32_t port,
                                                                      const platform::UsbSetupPacket& setup) override {
        // Recorded before the call is forwarded, so a request that the device refuses is kept as
        // well.
        requests.push_back({setup.wValue, setup.wIndex, setup.wLength});
        return inner_->DescriptorFromConnection(port, setup);
    }
    std::uint32_t LastError() const override { return inner_->LastError(); }

    std::vector<std::array<std::uint16_t, 3>> requests;  // wValue, wIndex, wLength

private:
    std::unique_ptr<platform::UsbHub> inner_;
};

// Each string that exists is fetched once before it is stored; the language list is asked for
// once, and a missing string (index 0) only by the storing form.
TEST_F(HubPortTest, EachPresentStringIsFetchedOnceBeforeItIsStored) {
    usb().AttachDevice(root, 1, sim::PlainUsbDevice{});  // no serial-number string
    RecordingHub hub(OpenRoot());
    const auto connection = hub.ConnectionInformation(1);
    ASSERT_TRUE(connection);
    const DeviceDescriptorFields fields = ReadDeviceDescriptor(connection->deviceDescriptor);
    // The expected list below holds only for a device with a manufacturer and a product string but
    // no serial number, so these preconditions stop the test if the default device changes.
    ASSERT_NE(fields.manufacturerIndex, 0);
    ASSERT_NE(fields.productIndex, 0);
    ASSERT_EQ(fields.serialIndex, 0);

    DeviceStrings strings;
    ReadDeviceStrings(hub, 1, 0, connection->deviceDescriptor, strings);
    // In the setup packet the high byte of wValue is the descriptor type, 3 for a string, and the
    // low byte is the index: index 2 gives 0302h.
    const auto str = [](std::uint8_t index) { return static_cast<std::uint16_t>(0x0300 + index); };
    // The language list comes first, with room for 4 bytes: two of header and one language ID.
    // Each present string then appears twice, once for the check and once for the storing call, in
    // the language just learned. The serial number has index 0 and skips the check, which leaves
    // the single last request for 0300h.
    const std::vector<std::array<std::uint16_t, 3>> expected{
        {0x0300, 0, 4},
        {str(fields.manufacturerIndex), 0x0409, 255},
        {str(fields.manufacturerIndex), 0x0409, 255},
        {str(fields.productIndex), 0x0409, 255},
        {str(fields.productIndex), 0x0409, 255},
        {0x0300, 0x0409, 255},
    };
    EXPECT_EQ(hub.requests, expected);
}

TEST_F(HubPortTest, WithoutALanguageListTheLanguageStaysZero) {
    sim::PlainUsbDevice device;
    device.hasLanguageList = false;
    device.serial = "K1";
    usb().AttachDevice(root, 1, device);
    auto hub = OpenRoot();
    // Old text shows that the calls really overwrite the output. Index 0 on a connected device
    // gives a question mark, while an empty port gives an empty text, so the two stay
    // distinguishable.
    std::string text = "stale";
    EXPECT_EQ(DisplayStringDescriptor(*hub, 1, 0, 3, text), 0);
    EXPECT_EQ(text, "K1");  // the device answers language 0 as well
    EXPECT_EQ(DisplayStringDescriptor(*hub, 1, 0, 0, text), 0);
    EXPECT_EQ(text, "?");    // index 0: no such string, whether or not a language list answers
    EXPECT_EQ(DisplayStringDescriptor(*hub, 3, 0, 1, text), 0);  // an empty port
    EXPECT_EQ(text, "");
}

TEST_F(HubPortTest, DriverKeyAndInstanceIdOfAPortFollowTheDeviceTree) {
    sim::SimBridge& bridge = AddBridgeOn(root, 1, "IdCheck");
    auto hub = OpenRoot();
    const auto key = GetDriverKeyName(*hub, 1);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, sim::UsbDriverKey(bridge));
    EXPECT_EQ(GetDeviceIdByDriverKey(*key), sim::UsbInstanceId(bridge));
    // Driver keys compare without regard to case.
    EXPECT_EQ(GetDeviceIdByDriverKey(LowerCaseId(*key)), sim::UsbInstanceId(bridge));
    // An empty key has to find nothing rather than match some device.
    EXPECT_FALSE(GetDeviceIdByDriverKey(""));
    EXPECT_FALSE(GetDeviceIdByDriverKey("{00000000-0000-0000-0000-000000000000}\\0001"));
    EXPECT_FALSE(GetDriverKeyName(*hub, 2));  // nothing on port 2

    sim::PortFaults noId;
    // The port still has its device and driver key, but the lookup has no ID to return and must
    // give an empty result, not an empty string.
    noId.instanceIdMissing = true;
    usb().SetPortFaults(root, 1, noId);
    EXPECT_FALSE(GetDeviceIdByDriverKey(*key));
}

// A tree whose links are given as a table; links may loop.
class TableTree final : public platform::DeviceTree {
public:
    struct Node {
        std::optional<platform::DevInst> parent, child, sibling;
        std::string driver, id;
    };
    // Lookups use at(), which throws for a handle that is not in the table, so a walk that strays
    // from the given links fails the test.
    std::map<platform::DevInst, Node> nodes;

    // The braces make an empty optional here, which means no answer, not an answer with an empty
    // list.
    std::optional<std::vector<platform::DeviceInterface>> ListInterfaces(platform::InterfaceClass) override { return {}; }
    std::optional<std::vector<platform::DevInst>> ListClassDevices(platform::SetupClass) override { return {}; }
    std::optional<std::string> DeviceId(platform::DevInst d) override { return nodes.at(d).id; }
    std::optional<platform::DevInst> Root() override { return 1; }
    std::optional<platform::DevInst> Parent(platform::DevInst d) override { return nodes.at(d).parent; }
    std::optional<platform::DevInst> Child(platform::DevInst d) override { return nodes.at(d).child; }
    std::optional<platform::DevInst> Sibling(platform::DevInst d) override { return nodes.at(d).sibling; }
    // Returns the driver key whichever property is asked for.
    std::optional<std::string> Property(platform::DevInst d, platform::DeviceProperty) override {
        return nodes.at(d).driver;
    }
};

TEST(DeviceIdByDriverKeyTest, TheWalkGoesChildSiblingAndUpAndEndsOnATreeThatLoops) {
    TableTree tree;
    // 1 -> {2 -> {4}, 3}; 4 has no sibling, so the walk climbs to 2 and goes on to 3.
    tree.nodes[1] = {std::nullopt, 2, std::nullopt, "root", "ROOT"};
    tree.nodes[2] = {1, 4, 3, "k2", "ID2"};
    tree.nodes[3] = {1, std::nullopt, std::nullopt, "k3", "ID3"};
    tree.nodes[4] = {2, std::nullopt, std::nullopt, "k4", "ID4"};
    // Services only points to the tree. The tree is declared first and so outlives each scope that
    // installs it.
    platform::Services services;
    services.deviceTree = &tree;
    {
        platform::ScopedServices scoped(services);
        // The keys differ in case from the table, K4 against k4, and must still match.
        EXPECT_EQ(GetDeviceIdByDriverKey("K4"), "ID4");
        EXPECT_EQ(GetDeviceIdByDriverKey("k3"), "ID3");
        EXPECT_FALSE(GetDeviceIdByDriverKey("k9"));
    }
    // Loops: 4's child is 2 again, 3's sibling is 1, and 3's parent is 4.
    tree.nodes[4].child = 2;
    tree.nodes[3].sibling = 1;
    {
        platform::ScopedServices scoped(services);
        // From 2 the walk goes down to 4 and from there down to 2 again. A search for a key that
        // no node has would never end unless the walk is bounded, so returning at all is half of
        // the check.
        EXPECT_FALSE(GetDeviceIdByDriverKey("k9"));
    }
    tree.nodes[4].child.reset();
    tree.nodes[3].sibling.reset();
    // With the sibling links gone the walk runs 1, 2, 4 and can then only climb. The parent of 4
    // is 5 and the parent of 5 is 4, so this loop is met on the way up instead of on the way down.
    tree.nodes[2].sibling.reset();
    tree.nodes[4].parent = 5;
    tree.nodes[5] = {4, std::nullopt, std::nullopt, "k5", "ID5"};  // a parent chain that loops
    {
        platform::ScopedServices scoped(services);
        EXPECT_FALSE(GetDeviceIdByDriverKey("k9"));
    }
}

struct SpeedCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    UsbLinkSpeed link;
    std::uint8_t osFamily;
    bool exFails;
    bool v2Fails;
    // The code is 2 for everything up to high speed, 3 for SuperSpeed, 4 for SuperSpeedPlus and
    // 255 for unknown.
    std::int32_t speed;
    std::size_t messages;
};

class PortSpeedTest : public HubPortTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(PortSpeedTest, SpeedCodeAndMessagesByWhatTheQueriesAnswer) {
    const SpeedCase& c = GetParam();
    AddBridgeOn(root, 2, "Speed", c.link);
    sim::PortFaults faults;
    faults.speedQueryFails = c.exFails;
    faults.speedV2Fails = c.v2Fails;
    usb().SetPortFaults(root, 2, faults);
    // Must be set before the call, because the OS family decides whether the newer query is made
    // and whether its failure is reported.
    OsFamily = c.osFamily;

    EXPECT_EQ(GetPortSpeed(usb().HubPath(root), 2), c.speed);
    EXPECT_EQ(Messages(), c.messages);
    // The text is the same whichever query failed, so only the number of messages tells one
    // failure from two.
    for (const auto& m : bench().Dialogs().Messages()) {
        EXPECT_EQ(m.text, kUsbInfoFailedText);
        EXPECT_EQ(m.caption, "Error");
        EXPECT_EQ(m.icon, platform::MessageIcon::Error);
        EXPECT_TRUE(m.taskModal);
    }
}

// On family 3 the newer query runs even after the older one has failed: BothFail gives two
// messages, and OlderFailsNewerAnswers still reaches 4 with one. On family 2 a failed older query
// settles the result at 255 with one message, although the newer query would have answered. A
// failed newer query is silent on family 2 and leaves the older answer standing.
INSTANTIATE_TEST_SUITE_P(
    Queries, PortSpeedTest,
    ::testing::Values(
        SpeedCase{"LowSpeedIsUsb2", UsbLinkSpeed::Low, 2, false, false, 2, 0},
        SpeedCase{"FullSpeedIsUsb2", UsbLinkSpeed::Full, 2, false, false, 2, 0},
        SpeedCase{"HighSpeed", UsbLinkSpeed::High, 2, false, false, 2, 0},
        SpeedCase{"SuperSpeedNewerQuery", UsbLinkSpeed::Super, 2, false, false, 3, 0},
        SpeedCase{"SuperSpeedPlus", UsbLinkSpeed::SuperPlus, 2, false, false, 4, 0},
        SpeedCase{"SuperSpeedPlusOnWindows10", UsbLinkSpeed::SuperPlus, 3, false, false, 4, 0},
        SpeedCase{"HighSpeedOnWindows10", UsbLinkSpeed::High, 3, false, false, 2, 0},
        SpeedCase{"FullSpeedOnWindows10", UsbLinkSpeed::Full, 3, false, false, 2, 0},
        // An older system answers no V2 query: a SuperSpeed device stays 3, silently.
        SpeedCase{"SuperSpeedWithoutNewerQuery", UsbLinkSpeed::SuperPlus, 2, false, true, 3, 0},
        SpeedCase{"HighSpeedWithoutNewerQueryOnWindows10", UsbLinkSpeed::High, 3, false, true, 2, 1},
        SpeedCase{"BothFail", UsbLinkSpeed::Super, 3, true, true, 255, 2},
        SpeedCase{"OlderQueryFails", UsbLinkSpeed::Super, 2, true, false, 255, 1},
        SpeedCase{"OlderFailsNewerAnswers", UsbLinkSpeed::SuperPlus, 3, true, false, 4, 1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PortSpeedDecisionTest, RawSpeedsAndFlagsGiveOnlyTheRecordsCodes) {
    struct Case {
        const char* name;
        std::optional<std::uint8_t> exSpeed;
        std::optional<std::uint32_t> v2Flags;
        std::int32_t speed;
    };
    // An empty optional is a query without an answer; it differs from flags of 0, which are an
    // answer.
    const std::optional<std::uint32_t> notAsked;
    const Case cases[] = {
        {"low", 0, notAsked, 2},
        {"full", 1, notAsked, 2},
        {"high", 2, notAsked, 2},
        {"super", 3, notAsked, 3},
        {"failed", std::nullopt, notAsked, 255},
        // No link of the older query is numbered above 3: unknown, never Gen 1 or Gen 2.
        {"raw 4", 4, notAsked, 255},
        {"raw 200", 200, notAsked, 255},
        {"raw 255", 255, notAsked, 255},
        {"garbage then Gen 2 flags", 9, platform::kV2OperatingAtSuperSpeedPlusOrHigher, 4},
        {"garbage then no USB 3 flags", 9, 0u, 2},
    };
    // When flags are present they decide, even over a raw speed that makes no sense: 9 with the
    // SuperSpeedPlus flag gives 4, and 9 with flags 0 gives 2. Without flags only the raw values 0
    // to 3 are accepted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortSpeedFromAnswers(c.exSpeed, c.v2Flags), c.speed);
    }
}

TEST_F(HubPortTest, ASpeedQueryOnAHubThatCannotBeOpenedFails) {
    OsFamily = 3;
    EXPECT_EQ(GetPortSpeed("\\\\?\\usb#root_hub30#gone", 1), 255);
    // The same count as when both queries fail on a hub that does open.
    EXPECT_EQ(Messages(), 2U);
}

}  // namespace
}  // namespace kmp
