#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/layouts/hub_answers.h"
#include "win32_recorded_records.h"

namespace kmp::platform::win32 {
namespace {

namespace rec = test::win32_records;

TEST(Win32HubAnswers, NodeInformationGivesPortCountAndPower) {
    const UsbNodeInformation info = ParseNodeInformation(rec::kNodeInformation);
    EXPECT_EQ(info.portCount, 7);
    EXPECT_TRUE(info.busPowered);
    EXPECT_EQ(ParseNodeInformation(std::span<const std::uint8_t>(rec::kNodeInformation, 6)).portCount, 0);
}

TEST(Win32HubAnswers, ConnectionInformationFieldsComeFromTheirOwnOffsets) {
    const UsbConnectionInformationEx ex = ParseConnectionInformationEx(rec::kConnectionInformationEx);
    EXPECT_EQ(ex.base.connectionIndex, 3u);
    EXPECT_EQ(ex.base.deviceDescriptor[0], 0x12);
    EXPECT_EQ(ex.base.deviceDescriptor[8] | (ex.base.deviceDescriptor[9] << 8), 0x3A9B);
    EXPECT_EQ(ex.base.deviceDescriptor[10] | (ex.base.deviceDescriptor[11] << 8), 0x5A01);
    EXPECT_EQ(ex.base.deviceDescriptor[17], 1);
    EXPECT_EQ(ex.base.currentConfigurationValue, 1);
    EXPECT_EQ(ex.speed, kUsbSpeedHigh);
    EXPECT_FALSE(ex.base.deviceIsHub);
    EXPECT_EQ(ex.base.deviceAddress, 0x0105);
    EXPECT_EQ(ex.base.numberOfOpenPipes, 0x00020003u);
    EXPECT_EQ(ex.base.connectionStatus, UsbConnectionStatus::DeviceConnected);

    const UsbConnectionInformation hub = ParseConnectionInformation(rec::kHubConnectionInformation);
    EXPECT_EQ(hub.connectionIndex, 4u);
    EXPECT_TRUE(hub.deviceIsHub);
    EXPECT_EQ(hub.deviceAddress, 0x0209);
    EXPECT_EQ(hub.currentConfigurationValue, 2);
    EXPECT_EQ(hub.connectionStatus, UsbConnectionStatus::DeviceCausedOvercurrent);
}

TEST(Win32HubAnswers, ShortConnectionAnswerReadsAsNothingConnected) {
    const UsbConnectionInformation cut =
        ParseConnectionInformation(std::span<const std::uint8_t>(rec::kConnectionInformationEx, 20));
    EXPECT_EQ(cut.connectionIndex, 3u);
    EXPECT_EQ(cut.deviceDescriptor, UsbDeviceDescriptor{});
    EXPECT_EQ(cut.connectionStatus, UsbConnectionStatus::NoDeviceConnected);
}

TEST(Win32HubAnswers, ExV2RequestAndAnswer) {
    const std::vector<std::uint8_t> request = ConnectionInformationExV2Request(9, kUsbProtocol300);
    EXPECT_EQ(request, std::vector<std::uint8_t>(std::begin(rec::kExV2Request), std::end(rec::kExV2Request)));
    const UsbConnectionInformationExV2 answer = ParseConnectionInformationExV2(rec::kConnectionInformationExV2);
    EXPECT_EQ(answer.connectionIndex, 2u);
    EXPECT_EQ(answer.supportedUsbProtocols, kUsbProtocol200 | kUsbProtocol300);
    EXPECT_EQ(answer.flags, kV2OperatingAtSuperSpeedOrHigher | kV2OperatingAtSuperSpeedPlusOrHigher);
}

TEST(Win32HubAnswers, NamesStopAtTheirEndTheActualLengthOrTheBytesReturned) {
    const std::span<const std::uint8_t> record(rec::kConnectionName);
    EXPECT_EQ(NameRecordActualLength(record), record.size());
    EXPECT_EQ(ParseNameRecord(record), u"USB#HUB7");
    // The answer was cut: only the whole characters returned count.
    EXPECT_EQ(ParseNameRecord(record.first(13)), u"US");
    // An actual length shorter than the bytes: the name stops there.
    std::vector<std::uint8_t> shorter(record.begin(), record.end());
    shorter[4] = 12;
    EXPECT_EQ(ParseNameRecord(shorter), u"US");
    // No terminating 0 and an actual length far beyond: the bytes end it.
    std::vector<std::uint8_t> open(record.begin(), record.end() - 2);
    open[4] = 0xFF;
    open[5] = 0xFF;
    EXPECT_EQ(ParseNameRecord(open), u"USB#HUB7");
    EXPECT_EQ(ParseNameRecord(record.first(8)), u"");
}

TEST(Win32HubAnswers, DescriptorRequestHeaderAndDataPhase) {
    const UsbSetupPacket setup{0x80, 0x06, 0x0302, 0x0409, 4};
    const std::vector<std::uint8_t> request = DescriptorRequest(6, setup);
    EXPECT_EQ(request, std::vector<std::uint8_t>(std::begin(rec::kDescriptorRequest), std::end(rec::kDescriptorRequest)));

    std::vector<std::uint8_t> answer = request;
    answer[12] = 0x04;
    answer[13] = 0x03;
    answer[14] = 0x09;
    answer[15] = 0x04;
    EXPECT_EQ(DescriptorData(answer, 16, 4), (std::vector<std::uint8_t>{0x04, 0x03, 0x09, 0x04}));
    EXPECT_EQ(DescriptorData(answer, 14, 4), (std::vector<std::uint8_t>{0x04, 0x03}));
    EXPECT_EQ(DescriptorData(answer, 16, 2), (std::vector<std::uint8_t>{0x04, 0x03}));
    EXPECT_TRUE(DescriptorData(answer, 12, 4).empty());
    EXPECT_TRUE(DescriptorData(answer, 400, 0).empty());
}

}  // namespace
}  // namespace kmp::platform::win32

namespace kmp::platform::win32 {
namespace {

// A hub that answers name records from one recorded name.
struct NamingHub {
    explicit NamingHub(std::vector<std::uint8_t> whole, bool failTheSecond = false)
        : record(std::move(whole)), failSecond(failTheSecond) {}
    std::vector<std::uint8_t> record;  // the whole record the hub holds
    bool failSecond = false;
    std::vector<std::size_t> asked;

    std::optional<std::vector<std::uint8_t>> Ask(std::size_t size) {
        asked.push_back(size);
        if (failSecond && asked.size() == 2) return std::nullopt;
        // The hub fills what fits; a record too small for the name gets the actual length only.
        std::vector<std::uint8_t> answer(size, 0);
        const std::size_t copied = size >= record.size() ? record.size() : kNameRecordTextOffset;
        std::copy_n(record.begin(), std::min(copied, size), answer.begin());
        return answer;
    }
};

std::vector<std::uint8_t> NameRecord(std::u16string_view name) {
    std::vector<std::uint8_t> record(kNameRecordTextOffset + 2 * (name.size() + 1), 0);
    const auto actual = static_cast<std::uint32_t>(record.size());
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<std::uint8_t>(actual >> (8 * i));
    for (std::size_t i = 0; i < name.size(); ++i) {
        record[kNameRecordTextOffset + 2 * i] = static_cast<std::uint8_t>(name[i] & 0xFF);
        record[kNameRecordTextOffset + 2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
    }
    return record;
}

TEST(Win32HubNames, AskedAgainAtTheActualLengthWhenLonger) {
    NamingHub hub{NameRecord(u"{36fc9e60-c465-11cf-8056-444553540000}\\0012")};
    const auto name = AskName(kNameRecordMinimumSize, [&](std::size_t size) { return hub.Ask(size); });
    EXPECT_EQ(name, std::u16string(u"{36fc9e60-c465-11cf-8056-444553540000}\\0012"));
    EXPECT_EQ(hub.asked, (std::vector<std::size_t>{kNameRecordMinimumSize, hub.record.size()}));

    NamingHub roomy{NameRecord(u"USB#VID_3A9B&PID_5A01#7&1")};
    EXPECT_EQ(AskName(kConnectionNameBufferSize, [&](std::size_t size) { return roomy.Ask(size); }),
              std::u16string(u"USB#VID_3A9B&PID_5A01#7&1"));
    EXPECT_EQ(roomy.asked.size(), 1u);
}

TEST(Win32HubNames, NoNameWhileThePortHasNoneOrTheHubFails) {
    NamingHub empty{NameRecord(u"")};
    EXPECT_FALSE(AskName(kNameRecordMinimumSize, [&](std::size_t size) { return empty.Ask(size); }));
    NamingHub failing{NameRecord(u"{36fc9e60}\\0001"), true};
    EXPECT_FALSE(AskName(kNameRecordMinimumSize, [&](std::size_t size) { return failing.Ask(size); }));
    NamingHub huge{NameRecord(u"x")};
    huge.record[6] = 0x01;  // an actual length of 65536 + ...
    EXPECT_FALSE(AskName(kNameRecordMinimumSize, [&](std::size_t size) { return huge.Ask(size); }));
    EXPECT_EQ(huge.asked.size(), 1u);
    EXPECT_FALSE(AskName(kNameRecordMinimumSize, [](std::size_t) { return std::optional<std::vector<std::uint8_t>>(); }));
}

}  // namespace
}  // namespace kmp::platform::win32
