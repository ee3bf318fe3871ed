// The offset-based records against the SDK's own declarations on this system: each record is
// filled by field name and read by our offsets, or written by our offsets and read by name.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/win32/layouts/device_records.h"
#include "platform/win32/layouts/drive_layout_translation.h"
#include "platform/win32/layouts/hub_answers.h"
#include "platform/win32/layouts/pass_through_block.h"
#include "platform/win32/windows_api.h"

#include <ntddscsi.h>
#include <winioctl.h>
#include <usbioctl.h>
#include <setupapi.h>

namespace kmp::platform::win32 {
namespace {

// Pins the hand-written byte offsets for driver records to the structures the Windows SDK
// declares, in both directions. Answers are filled by SDK field name, viewed as raw bytes and
// handed to our parsers; requests are built by our encoders and read back through the SDK type.
// The field values have unlike bytes in many places, so that a wrong offset, width or byte order
// shows up as a wrong number. No device is opened, and the tests share only the conversion helpers
// and one GUID.
template <typename T>
std::span<const std::uint8_t> BytesOf(const T& record) {
    return {reinterpret_cast<const std::uint8_t*>(&record), sizeof(record)};
}

// Copies the bytes instead of casting the pointer, so the source needs no alignment. The record
// starts zeroed and the copy stops at the shorter of the two sizes: a short input leaves the tail
// fields zero, and a longer one is cut at the end of the record.
template <typename T>
T RecordOf(std::span<const std::uint8_t> bytes) {
    T record{};
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(record)));
    return record;
}

// No byte value occurs twice here, so a shifted or swapped byte cannot go unseen. The first three
// fields are little-endian in memory: the sixteen bytes begin 67 45 23 01 AB 89 EF CD, and the
// last eight keep their written order.
constexpr GUID kSomeId = {0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};

// Keeps the memory order of the SDK structure, not the order of the printed form, because the
// records on the wire hold a GUID in just this way.
Guid GuidBytes(const GUID& guid) {
    Guid bytes{};
    std::memcpy(bytes.data(), &guid, bytes.size());
    return bytes;
}

// The block holds the buffer address in 32 bits, so the comparison with data.data() holds only
// where pointers are 32 bits wide. There the SDK record is 44 bytes long, and the sense offset of
// 48 points past its end; a sense length of 0 goes with it.
TEST(Win32SdkRecords, PassThroughBlockReadsBackByName) {
    const std::uint8_t cdb[12] = {0xDF, 0x10, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0xA0, 0xEC};
    std::vector<std::uint8_t> data(512);
    const auto address = reinterpret_cast<std::uintptr_t>(data.data());
    // The last member of the request is 0, yet the block is expected to carry a TimeOutValue of 1.
    const auto block = EncodePassThrough({cdb, DataDirection::In, data, 0}, static_cast<std::uint32_t>(address));
    ASSERT_TRUE(block);
    const auto sdk = RecordOf<SCSI_PASS_THROUGH_DIRECT>(*block);
    EXPECT_EQ(sdk.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(sdk.TargetId, 1);
    EXPECT_EQ(sdk.PathId, 0);
    EXPECT_EQ(sdk.Lun, 0);
    EXPECT_EQ(sdk.CdbLength, 12);
    EXPECT_EQ(sdk.SenseInfoLength, 0);
    EXPECT_EQ(sdk.DataIn, SCSI_IOCTL_DATA_IN);
    EXPECT_EQ(sdk.DataTransferLength, 512u);
    EXPECT_EQ(sdk.TimeOutValue, 1u);
    EXPECT_EQ(sdk.DataBuffer, data.data());
    EXPECT_EQ(sdk.SenseInfoOffset, 48u);
    EXPECT_EQ(std::memcmp(sdk.Cdb, cdb, sizeof(cdb)), 0);
    // The SDK field has room for 16 command bytes and this command has 12, so index 12 is the
    // first byte of padding and has to be zero.
    EXPECT_EQ(sdk.Cdb[12], 0);

    // The way back: only the status and the transfer length are set, and the length has four
    // different bytes, so reading it from a neighbouring offset or in the wrong byte order fails.
    SCSI_PASS_THROUGH_DIRECT answer{};
    answer.ScsiStatus = 0x02;
    answer.DataTransferLength = 0x0BADF00D;
    const PassThroughAnswer read = DecodePassThrough(BytesOf(answer));
    EXPECT_EQ(read.scsiStatus, 0x02);
    EXPECT_EQ(read.transferred, 0x0BADF00Du);
}

// Covers the three kinds of hub answer and the one request that carries a setup packet. The USB
// structures are packed to single bytes, so fields do not sit on their natural alignment and the
// offsets cannot be worked out by the usual padding rules.
TEST(Win32SdkRecords, HubAnswersFilledByName) {
    USB_NODE_INFORMATION node{};
    node.u.HubInformation.HubDescriptor.bNumberOfPorts = 15;
    node.u.HubInformation.HubIsBusPowered = TRUE;
    EXPECT_EQ(ParseNodeInformation(BytesOf(node)).portCount, 15);
    EXPECT_TRUE(ParseNodeInformation(BytesOf(node)).busPowered);

    // With byte packing the 18-byte descriptor follows the 4-byte index, which puts the
    // configuration value at 22, the speed at 23, the hub flag at 24 and the two-byte address at
    // the odd offset 25.
    USB_NODE_CONNECTION_INFORMATION_EX ex{};
    ex.ConnectionIndex = 11;
    ex.DeviceDescriptor.idVendor = 0x3A9B;
    ex.DeviceDescriptor.idProduct = 0x5A01;
    ex.DeviceDescriptor.iSerialNumber = 3;
    ex.CurrentConfigurationValue = 1;
    ex.Speed = UsbSuperSpeed;
    ex.DeviceIsHub = TRUE;
    ex.DeviceAddress = 0x1234;
    ex.NumberOfOpenPipes = 5;
    ex.ConnectionStatus = DeviceNotEnoughPower;
    const UsbConnectionInformationEx read = ParseConnectionInformationEx(BytesOf(ex));
    EXPECT_EQ(read.base.connectionIndex, 11u);
    // The descriptor stays raw bytes in our record, in USB's little-endian order: index 8 is the
    // low byte of the vendor ID 0x3A9B, index 11 the high byte of the product ID 0x5A01, and index
    // 16 the serial string index.
    EXPECT_EQ(read.base.deviceDescriptor[8], 0x9B);
    EXPECT_EQ(read.base.deviceDescriptor[11], 0x5A);
    EXPECT_EQ(read.base.deviceDescriptor[16], 3);
    EXPECT_EQ(read.base.currentConfigurationValue, 1);
    EXPECT_EQ(read.speed, kUsbSpeedSuper);
    EXPECT_TRUE(read.base.deviceIsHub);
    EXPECT_EQ(read.base.deviceAddress, 0x1234);
    EXPECT_EQ(read.base.numberOfOpenPipes, 5u);
    EXPECT_EQ(read.base.connectionStatus, UsbConnectionStatus::DeviceNotEnoughPower);

    // The SDK declares the name as an array of one character, so the buffer is made larger than
    // the structure to hold the text that runs on behind it.
    std::vector<std::uint8_t> named(64, 0);
    auto* name = reinterpret_cast<USB_NODE_CONNECTION_DRIVERKEY_NAME*>(named.data());
    name->ConnectionIndex = 2;
    std::wcscpy(name->DriverKeyName, L"{36fc9e60}\\0007");
    // ActualLength counts the whole record: two 4-byte fields, then 15 characters and the
    // terminator at two bytes each, 8 + 32 = 40. The parsed name must hold neither the terminator
    // nor the zeros up to byte 64.
    name->ActualLength = static_cast<ULONG>(sizeof(ULONG) * 2 + (std::wcslen(name->DriverKeyName) + 1) * 2);
    EXPECT_EQ(ParseNameRecord(named), u"{36fc9e60}\\0007");

    const std::vector<std::uint8_t> request = DescriptorRequest(7, {0x80, 0x06, 0x0100, 0, 18});
    const auto* sdk = reinterpret_cast<const USB_DESCRIPTOR_REQUEST*>(request.data());
    // The size is taken from where Data begins, not from sizeof: 4 bytes of index and 8 of setup
    // packet, then the 18 bytes the answer needs, 30 in all.
    EXPECT_EQ(request.size(), offsetof(USB_DESCRIPTOR_REQUEST, Data) + 18);
    EXPECT_EQ(sdk->ConnectionIndex, 7u);
    EXPECT_EQ(sdk->SetupPacket.bmRequest, 0x80);
    EXPECT_EQ(sdk->SetupPacket.bRequest, 0x06);
    EXPECT_EQ(sdk->SetupPacket.wValue, 0x0100);
    EXPECT_EQ(sdk->SetupPacket.wIndex, 0);
    EXPECT_EQ(sdk->SetupPacket.wLength, 18);
}

// Parses a GPT layout that was filled by name, then writes an MBR layout in the extended and the
// legacy form and reads both by name.
TEST(Win32SdkRecords, DriveLayoutBothWays) {
    // The SDK structure already contains one partition entry, so adding a single entry size makes
    // room for two.
    std::vector<std::uint8_t> bytes(sizeof(DRIVE_LAYOUT_INFORMATION_EX) + sizeof(PARTITION_INFORMATION_EX), 0);
    auto* sdk = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(bytes.data());
    sdk->PartitionStyle = PARTITION_STYLE_GPT;
    sdk->PartitionCount = 2;
    sdk->Gpt.DiskId = kSomeId;
    sdk->Gpt.StartingUsableOffset.QuadPart = 17408;
    sdk->Gpt.UsableLength.QuadPart = 1000204869632LL;
    sdk->Gpt.MaxPartitionCount = 128;
    // Entry 0 stays zero and only entry 1 is filled, so the values are found only if the parser
    // steps by the right entry size. Lengths above 32 bits and an attribute in bit 63 show that
    // all eight bytes are read.
    sdk->PartitionEntry[1].PartitionStyle = PARTITION_STYLE_GPT;
    sdk->PartitionEntry[1].StartingOffset.QuadPart = 135266304;
    sdk->PartitionEntry[1].PartitionLength.QuadPart = 1000067825664LL;
    sdk->PartitionEntry[1].PartitionNumber = 2;
    sdk->PartitionEntry[1].RewritePartition = TRUE;
    sdk->PartitionEntry[1].Gpt.PartitionType = kSomeId;
    sdk->PartitionEntry[1].Gpt.Attributes = 0x8000000000000000ULL;
    std::wcscpy(sdk->PartitionEntry[1].Gpt.Name, L"Basic data partition");
    const auto layout = ParseDriveLayout(LayoutForm::Extended, bytes);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->style, PartitionStyle::Gpt);
    EXPECT_EQ(layout->gptDiskId, GuidBytes(kSomeId));
    EXPECT_EQ(layout->gptStartingUsableOffset, 17408);
    EXPECT_EQ(layout->gptUsableLength, 1000204869632LL);
    EXPECT_EQ(layout->gptMaxPartitionCount, 128u);
    ASSERT_EQ(layout->entries.size(), 2u);
    EXPECT_EQ(layout->entries[1].startingOffset, 135266304);
    EXPECT_EQ(layout->entries[1].partitionLength, 1000067825664LL);
    EXPECT_EQ(layout->entries[1].partitionNumber, 2u);
    EXPECT_TRUE(layout->entries[1].rewritePartition);
    EXPECT_EQ(layout->entries[1].gpt.partitionType, GuidBytes(kSomeId));
    EXPECT_EQ(layout->entries[1].gpt.attributes, 0x8000000000000000ULL);
    EXPECT_EQ(layout->entries[1].gpt.name, "Basic data partition");

    DriveLayout mbr;
    mbr.style = PartitionStyle::Mbr;
    mbr.mbrSignature = 0xCAFEF00D;
    // Four entries are written although only the first is in use; the others keep type 0, and the
    // count still has to be 4.
    mbr.entries.resize(4);
    mbr.entries[0].startingOffset = 32256;
    mbr.entries[0].partitionLength = 4000787030016LL;
    mbr.entries[0].rewritePartition = true;
    mbr.entries[0].mbr.partitionType = kMbrTypeNtfsExfat;
    mbr.entries[0].mbr.bootIndicator = true;
    mbr.entries[0].mbr.hiddenSectors = 63;
    const std::vector<std::uint8_t> extended = DriveLayoutRequest(LayoutForm::Extended, mbr);
    ASSERT_EQ(extended.size(), sizeof(DRIVE_LAYOUT_INFORMATION_EX) + 3 * sizeof(PARTITION_INFORMATION_EX));
    const auto* written = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(extended.data());
    EXPECT_EQ(written->PartitionStyle, static_cast<DWORD>(PARTITION_STYLE_MBR));
    EXPECT_EQ(written->PartitionCount, 4u);
    EXPECT_EQ(written->Mbr.Signature, 0xCAFEF00Du);
    EXPECT_EQ(written->PartitionEntry[0].StartingOffset.QuadPart, 32256);
    EXPECT_EQ(written->PartitionEntry[0].PartitionLength.QuadPart, 4000787030016LL);
    EXPECT_TRUE(written->PartitionEntry[0].RewritePartition);
    EXPECT_EQ(written->PartitionEntry[0].Mbr.PartitionType, 0x07);
    EXPECT_TRUE(written->PartitionEntry[0].Mbr.BootIndicator);
    EXPECT_EQ(written->PartitionEntry[0].Mbr.HiddenSectors, 63u);
    EXPECT_EQ(written->PartitionEntry[3].Mbr.PartitionType, 0);

    // The legacy form has no partition style: it begins with the count and the signature, and its
    // smaller entries keep the MBR fields directly instead of in a union. The same input must
    // therefore land at quite different offsets.
    const std::vector<std::uint8_t> legacy = DriveLayoutRequest(LayoutForm::Legacy, mbr);
    const auto* old = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION*>(legacy.data());
    EXPECT_EQ(old->PartitionCount, 4u);
    EXPECT_EQ(old->Signature, 0xCAFEF00Du);
    EXPECT_EQ(old->PartitionEntry[0].StartingOffset.QuadPart, 32256);
    EXPECT_EQ(old->PartitionEntry[0].HiddenSectors, 63u);
    EXPECT_EQ(old->PartitionEntry[0].PartitionType, 0x07);
    EXPECT_TRUE(old->PartitionEntry[0].BootIndicator);
    EXPECT_TRUE(old->PartitionEntry[0].RewritePartition);
}

TEST(Win32SdkRecords, SetPartitionAndCreateDiskReadByName) {
    PartitionInfoUpdate update;
    update.style = PartitionStyle::Gpt;
    update.gpt.partitionType = GuidBytes(kSomeId);
    update.gpt.attributes = 0x1;
    update.gpt.name = "KMP";
    const auto set = SetPartitionInformationRequest(update);
    ASSERT_EQ(set.size(), sizeof(SET_PARTITION_INFORMATION_EX));
    const auto* sdk = reinterpret_cast<const SET_PARTITION_INFORMATION_EX*>(set.data());
    EXPECT_EQ(sdk->PartitionStyle, PARTITION_STYLE_GPT);
    EXPECT_TRUE(IsEqualGUID(sdk->Gpt.PartitionType, kSomeId));
    EXPECT_EQ(sdk->Gpt.Attributes, 0x1u);
    // Building the wide string from the array reads up to a zero character, so this also requires
    // the name to be terminated.
    EXPECT_EQ(std::wstring(sdk->Gpt.Name), L"KMP");

    CreateDiskRequest create;
    create.style = PartitionStyle::Gpt;
    create.gptDiskId = GuidBytes(kSomeId);
    create.gptMaxPartitionCount = 128;
    const auto bytes = CreateDiskRequestBytes(create);
    ASSERT_EQ(bytes.size(), sizeof(CREATE_DISK));
    const auto* disk = reinterpret_cast<const CREATE_DISK*>(bytes.data());
    EXPECT_EQ(disk->PartitionStyle, PARTITION_STYLE_GPT);
    EXPECT_TRUE(IsEqualGUID(disk->Gpt.DiskId, kSomeId));
    EXPECT_EQ(disk->Gpt.MaxPartitionCount, 128u);

    // BytesPerSector is the last field, behind the 8-byte cylinder count and three 4-byte fields,
    // so reading it correctly depends on every width before it.
    DISK_GEOMETRY geometry{};
    geometry.Cylinders.QuadPart = 121601;
    geometry.TracksPerCylinder = 255;
    geometry.SectorsPerTrack = 63;
    geometry.BytesPerSector = 4096;
    const DiskGeometry read = ParseDiskGeometry(BytesOf(geometry));
    EXPECT_EQ(read.cylinders, 121601);
    EXPECT_EQ(read.bytesPerSector, 4096u);
}

// cbSize must be the fixed size of the SDK structure, not the length of the path, and it differs
// between 32-bit and 64-bit builds because of padding. The path itself begins right after the
// 4-byte cbSize field in both.
TEST(Win32SdkRecords, InterfaceDetailFilledByName) {
    std::vector<std::uint8_t> bytes(64, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(bytes.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::strcpy(detail->DevicePath, "\\\\?\\scsi#disk&ven_k#5&1#{53f56307}");
    EXPECT_EQ(detail->cbSize, kInterfaceDetailCbSize);
    EXPECT_EQ(InterfacePathFromDetail(bytes), "\\\\?\\scsi#disk&ven_k#5&1#{53f56307}");
}

}  // namespace
}  // namespace kmp::platform::win32
