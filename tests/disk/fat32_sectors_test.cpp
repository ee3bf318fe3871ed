#include "disk/fat32_sectors.h"

#include <gtest/gtest.h>

#include <string>

namespace kmp {
namespace {

// Reads little-endian. The top byte is widened to unsigned first, because a value of 0x80 or more
// shifted by 24 would not fit an int. The bytes F8 FF FF 0F give 0x0FFFFFF8.
std::uint32_t Get32(const std::vector<std::uint8_t>& s, std::size_t at) {
    return s[at] | (s[at + 1] << 8) | (s[at + 2] << 16) | (std::uint32_t{s[at + 3]} << 24);
}
std::uint32_t Get16(const std::vector<std::uint8_t>& s, std::size_t at) { return s[at] | (s[at + 1] << 8); }
std::string Text(const std::vector<std::uint8_t>& s, std::size_t at, std::size_t n) {
    return std::string(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + n));
}

Fat32Layout GptLayout(std::uint32_t bytesPerSector) {
    Fat32Input input;
    input.bytesPerSector = bytesPerSector;
    input.sectorsPerTrack = 63;
    input.tracksPerCylinder = 255;
    input.partitionBytes = 3000ull * 1048576;
    input.partitionStartSector = 264192;
    return ComputeFat32Layout(input);
}

TEST(Fat32BootSector, EveryFieldAtItsOffset) {
    const Fat32Layout layout = GptLayout(512);
    ASSERT_EQ(layout.error, Fat32LayoutError::None);
    const auto s = BuildFat32BootSector(layout, 0x14EF1373, MakeFat32Label("USB Disk"));
    ASSERT_EQ(s.size(), 512u);
    EXPECT_EQ(s[0], 0xEB);
    EXPECT_EQ(s[1], 0x5A);
    EXPECT_EQ(s[2], 0x90);
    EXPECT_EQ(Text(s, 3, 8), "MSWIN4.1");
    EXPECT_EQ(Get16(s, 11), 512u);
    EXPECT_EQ(s[13], layout.sectorsPerCluster);
    EXPECT_EQ(Get16(s, 14), 32u);
    EXPECT_EQ(s[16], 2);
    EXPECT_EQ(Get16(s, 17), 0u);
    EXPECT_EQ(Get16(s, 19), 0u);
    EXPECT_EQ(s[21], 0xF8);
    EXPECT_EQ(Get16(s, 22), 0u);
    EXPECT_EQ(Get16(s, 24), 63u);
    EXPECT_EQ(Get16(s, 26), 255u);
    EXPECT_EQ(Get32(s, 28), 264192u);
    EXPECT_EQ(Get32(s, 32), static_cast<std::uint32_t>(layout.totalSectors));
    EXPECT_EQ(Get32(s, 36), layout.fatSize);
    EXPECT_EQ(Get16(s, 40), 0u);
    EXPECT_EQ(Get16(s, 42), 0u);
    EXPECT_EQ(Get32(s, 44), 2u);
    EXPECT_EQ(Get16(s, 48), 1u);
    EXPECT_EQ(Get16(s, 50), 6u);
    EXPECT_EQ(s[64], 0x80);
    EXPECT_EQ(s[65], 0);
    EXPECT_EQ(s[66], 0x29);
    EXPECT_EQ(Get32(s, 67), 0x14EF1373u);
    EXPECT_EQ(Text(s, 71, 11), "USB Disk   ");
    EXPECT_EQ(Text(s, 82, 8), "FAT32   ");
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);
    // Nothing else is written.
    std::size_t nonZero = 0;
    // The file system name ends at byte 89 (82 + 8 - 1) and the signature starts at 510, so
    // everything between must stay zero.
    for (std::size_t i = 90; i < 510; ++i) nonZero += s[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
}

TEST(Fat32BootSector, BigSectorsCarryTheSignatureTwice) {
    const Fat32Layout layout = GptLayout(4096);
    const auto s = BuildFat32BootSector(layout, 1, MakeFat32Label(""));
    ASSERT_EQ(s.size(), 4096u);
    EXPECT_EQ(Get16(s, 11), 4096u);
    EXPECT_EQ(s[13], 8);  // 128 per cluster would leave 5,999 clusters on 3000 MiB
    EXPECT_EQ(s[510], 0x55);
    EXPECT_EQ(s[511], 0xAA);
    EXPECT_EQ(s[4094], 0x55);
    EXPECT_EQ(s[4095], 0xAA);
    EXPECT_EQ(Text(s, 71, 11), "NO NAME    ");
}

TEST(Fat32Sectors, FsInfoAndFatHead) {
    const Fat32Layout layout = GptLayout(4096);
    const auto info = BuildFat32FsInfo(layout);
    ASSERT_EQ(info.size(), 4096u);
    EXPECT_EQ(Get32(info, 0), 0x41615252u);
    EXPECT_EQ(Get32(info, 484), 0x61417272u);
    // The root directory already occupies cluster 2, so one cluster is not free and the search for
    // the next free one starts at 3.
    EXPECT_EQ(Get32(info, 488), static_cast<std::uint32_t>(layout.clusterCount - 1));
    EXPECT_EQ(Get32(info, 492), 3u);
    EXPECT_EQ(info[508], 0x00);
    EXPECT_EQ(info[509], 0x00);
    EXPECT_EQ(info[510], 0x55);
    EXPECT_EQ(info[511], 0xAA);
    // Unlike the boot sector, this one carries its signature at 510 only, even when the sector is
    // 4096 bytes long.
    EXPECT_EQ(info[4094], 0x00);

    const auto fat = BuildFat32FirstFatSector(layout);
    // Entry 0 holds the media byte 0xF8 in its low bits, and entry 2 ends the one-cluster chain of
    // the root directory. Entry 3 is zero, which means free.
    EXPECT_EQ(Get32(fat, 0), 0x0FFFFFF8u);
    EXPECT_EQ(Get32(fat, 4), 0x0FFFFFFFu);
    EXPECT_EQ(Get32(fat, 8), 0x0FFFFFFFu);
    EXPECT_EQ(Get32(fat, 12), 0u);
}

TEST(Fat32Sectors, LabelPaddingAndEntry) {
    const auto cut = MakeFat32Label("ABCDEFGHIJKLMN");
    EXPECT_EQ(std::string(cut.begin(), cut.end()), "ABCDEFGHIJK");
    // A fill other than zero shows which bytes the patch touched.
    std::vector<std::uint8_t> block(512, 0xE5);
    ASSERT_TRUE(PatchRootLabelEntry(block, MakeFat32Label("KMP")));
    EXPECT_EQ(Text(block, 0, 11), "KMP        ");
    EXPECT_EQ(block[11], 0x08);
    EXPECT_EQ(block[12], 0xE5);  // the rest of the block stays
    std::vector<std::uint8_t> tooShort(16, 0);
    EXPECT_FALSE(PatchRootLabelEntry(tooShort, MakeFat32Label("KMP")));
    EXPECT_EQ(tooShort[0], 0);
}

TEST(Fat32Sectors, VolumeSerialFromLocalTime) {
    platform::LocalTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 26;
    t.hour = 13;
    t.minute = 5;
    t.second = 7;
    // Only whole hundredths count: 890 ms gives the 89 in the sum below.
    t.millisecond = 890;
    // low (12*256+26) + (7*256+89) = 4979, high (13*256+5) + 2026 = 5359
    EXPECT_EQ(MakeVolumeSerial(t), (5359u << 16) | 4979u);
    t.hour = 255;  // halves wrap at 65536 rather than spill into each other
    t.minute = 255;
    t.year = 65535;
    // 65535 + 65535 = 131070, which leaves 65534 in the high half.
    EXPECT_EQ(MakeVolumeSerial(t) >> 16, (255u * 256 + 255 + 65535) % 65536);
}

}  // namespace
}  // namespace kmp
