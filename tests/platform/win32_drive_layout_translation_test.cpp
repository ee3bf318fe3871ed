#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/layouts/drive_layout_translation.h"
#include "win32_recorded_records.h"

namespace kmp::platform::win32 {
namespace {

namespace rec = test::win32_records;

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::uint8_t (&bytes)[N]) {
    return {bytes, bytes + N};
}

constexpr Guid kRecordedDiskId = {0xD4, 0xC3, 0xB2, 0xA1, 0x22, 0x11, 0x44, 0x33,
                                  0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
constexpr Guid kRecordedPartitionId = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                       0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

TEST(Win32DriveLayout, GptLayoutReadsEveryField) {
    const auto layout = ParseDriveLayout(LayoutForm::Extended, rec::kGptLayoutEx);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->style, PartitionStyle::Gpt);
    EXPECT_EQ(layout->gptDiskId, kRecordedDiskId);
    EXPECT_EQ(layout->gptStartingUsableOffset, 17408);
    EXPECT_EQ(layout->gptUsableLength, 0x0000001D1C0BE000LL);
    EXPECT_EQ(layout->gptMaxPartitionCount, 128u);
    ASSERT_EQ(layout->entries.size(), 2u);
    const PartitionInformation& first = layout->entries[0];
    EXPECT_EQ(first.style, PartitionStyle::Gpt);
    EXPECT_EQ(first.startingOffset, 17408);
    EXPECT_EQ(first.partitionLength, 134217728);
    EXPECT_EQ(first.partitionNumber, 1u);
    EXPECT_FALSE(first.rewritePartition);
    EXPECT_EQ(first.gpt.partitionType, kGptBasicDataType);
    EXPECT_EQ(first.gpt.partitionId, kRecordedPartitionId);
    EXPECT_EQ(first.gpt.attributes, 0x8000000000000001ULL);
    EXPECT_EQ(first.gpt.name, "Basic data partition");
    EXPECT_TRUE(layout->entries[1].rewritePartition);
    EXPECT_EQ(layout->entries[1].gpt.name, "Data \xC3\xA9\xE4\xB8\xAD");
}

TEST(Win32DriveLayout, LayoutsWriteBackByteForByte) {
    struct Case {
        const char* name;
        LayoutForm form;
        std::vector<std::uint8_t> recorded;
    };
    const Case cases[] = {
        {"GPT, extended", LayoutForm::Extended, Bytes(rec::kGptLayoutEx)},
        {"MBR, extended", LayoutForm::Extended, Bytes(rec::kMbrLayoutEx)},
        {"MBR, older form", LayoutForm::Legacy, Bytes(rec::kMbrLayoutLegacy)},
    };
    for (const Case& c : cases) {
        const auto layout = ParseDriveLayout(c.form, c.recorded);
        ASSERT_TRUE(layout) << c.name;
        EXPECT_EQ(DriveLayoutRequest(c.form, *layout), c.recorded) << c.name;
    }
}

TEST(Win32DriveLayout, MbrLayoutsKeepTheirSlots) {
    const auto extended = ParseDriveLayout(LayoutForm::Extended, rec::kMbrLayoutEx);
    ASSERT_TRUE(extended);
    EXPECT_EQ(extended->style, PartitionStyle::Mbr);
    EXPECT_EQ(extended->mbrSignature, 0xA1B2C3D4u);
    ASSERT_EQ(extended->entries.size(), 4u);
    const PartitionInformation& first = extended->entries[0];
    EXPECT_EQ(first.startingOffset, 32256);
    EXPECT_EQ(first.partitionLength, 0x3A3817D600LL);
    EXPECT_EQ(first.mbr.partitionType, kMbrTypeNtfsExfat);
    EXPECT_TRUE(first.mbr.bootIndicator);
    EXPECT_TRUE(first.mbr.recognizedPartition);
    EXPECT_EQ(first.mbr.hiddenSectors, 63u);
    EXPECT_TRUE(first.rewritePartition);
    EXPECT_EQ(extended->entries[3].mbr.partitionType, 0);

    const auto legacy = ParseDriveLayout(LayoutForm::Legacy, rec::kMbrLayoutLegacy);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->mbrSignature, 0x11223344u);
    ASSERT_EQ(legacy->entries.size(), 4u);
    EXPECT_EQ(legacy->entries[0].startingOffset, 1048576);
    EXPECT_EQ(legacy->entries[0].partitionLength, 0x1DCD650000LL);
    EXPECT_EQ(legacy->entries[0].mbr.hiddenSectors, 2048u);
    EXPECT_EQ(legacy->entries[0].partitionNumber, 1u);
    EXPECT_EQ(legacy->entries[0].mbr.partitionType, kMbrTypeFat32Lba);
    EXPECT_FALSE(legacy->entries[0].mbr.bootIndicator);
    EXPECT_TRUE(legacy->entries[0].mbr.recognizedPartition);
    EXPECT_TRUE(legacy->entries[0].rewritePartition);
}

TEST(Win32DriveLayout, EntryCountNeverReachesPastTheAnswer) {
    std::vector<std::uint8_t> claimed = Bytes(rec::kGptLayoutEx);
    claimed[4] = 200;  // a count far beyond the two entries returned
    const auto layout = ParseDriveLayout(LayoutForm::Extended, claimed);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->entries.size(), 2u);
    const auto cut = ParseDriveLayout(LayoutForm::Extended, std::span<const std::uint8_t>(claimed).first(48 + 143));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->entries.empty());
    EXPECT_FALSE(ParseDriveLayout(LayoutForm::Extended, std::span<const std::uint8_t>(claimed).first(47)));
    EXPECT_FALSE(ParseDriveLayout(LayoutForm::Legacy, std::span<const std::uint8_t>(claimed).first(7)));
}

TEST(Win32DriveLayout, BufferSizesOfTheProgramsOwnRequests) {
    EXPECT_EQ(DriveLayoutBufferSize(LayoutForm::Extended, kLayoutBufferEntries), 768u);
    EXPECT_EQ(DriveLayoutBufferSize(LayoutForm::Legacy, kLayoutBufferEntries), 168u);
    EXPECT_EQ(DriveLayoutBufferSize(LayoutForm::Extended, 0), 192u);
}

TEST(Win32DriveLayout, GeometryAndDeviceNumber) {
    const DiskGeometry geometry = ParseDiskGeometry(rec::kGeometry);
    EXPECT_EQ(geometry.cylinders, 30401);
    EXPECT_EQ(geometry.mediaType, 12u);  // fixed media
    EXPECT_EQ(geometry.tracksPerCylinder, 255u);
    EXPECT_EQ(geometry.sectorsPerTrack, 63u);
    EXPECT_EQ(geometry.bytesPerSector, 512u);
    const DeviceNumber number = ParseDeviceNumber(rec::kDeviceNumber);
    EXPECT_EQ(number.deviceType, 7u);
    EXPECT_EQ(number.deviceNumber, 3u);
    EXPECT_EQ(number.partitionNumber, 1u);
}

TEST(Win32DriveLayout, SetPartitionCreateDiskAndVerifyRequests) {
    PartitionInfoUpdate mbr;
    mbr.style = PartitionStyle::Mbr;
    mbr.mbrPartitionType = kMbrTypeFat32Lba;
    EXPECT_EQ(SetPartitionInformationRequest(mbr), Bytes(rec::kSetMbrType));

    PartitionInfoUpdate gpt;
    gpt.style = PartitionStyle::Gpt;
    gpt.gpt.partitionType = kGptBasicDataType;
    gpt.gpt.partitionId = kRecordedPartitionId;
    gpt.gpt.attributes = 0x8000000000000000ULL;
    gpt.gpt.name = "KMP";
    EXPECT_EQ(SetPartitionInformationRequest(gpt), Bytes(rec::kSetGptFields));

    CreateDiskRequest gptDisk;
    gptDisk.style = PartitionStyle::Gpt;
    gptDisk.gptDiskId = kRecordedDiskId;
    gptDisk.gptMaxPartitionCount = 128;
    EXPECT_EQ(CreateDiskRequestBytes(gptDisk), Bytes(rec::kCreateGptDisk));
    CreateDiskRequest mbrDisk;
    mbrDisk.mbrSignature = 0x00C0FFEE;
    EXPECT_EQ(CreateDiskRequestBytes(mbrDisk), Bytes(rec::kCreateMbrDisk));

    EXPECT_EQ(VerifyRequest(0x123456789ULL, 0x01000000), Bytes(rec::kVerify));
}

TEST(Win32DriveLayout, GptNameKeepsAtMostThirtySixCharacters) {
    PartitionInformation partition;
    partition.style = PartitionStyle::Gpt;
    partition.gpt.name = std::string(40, 'N');
    std::vector<std::uint8_t> entry(kPartitionInformationExSize);
    WritePartitionInformationEx(partition, entry);
    EXPECT_EQ(ParsePartitionInformationEx(entry).gpt.name, std::string(36, 'N'));
    // A character outside the basic plane takes two of the 36 and is never cut in half.
    partition.gpt.name = std::string(35, 'N') + "\xF0\x9F\x98\x80";
    WritePartitionInformationEx(partition, entry);
    EXPECT_EQ(ParsePartitionInformationEx(entry).gpt.name, std::string(35, 'N'));
    partition.gpt.name = "x\xF0\x9F\x98\x80";
    WritePartitionInformationEx(partition, entry);
    EXPECT_EQ(ParsePartitionInformationEx(entry).gpt.name, "x\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace kmp::platform::win32
