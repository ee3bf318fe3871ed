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
