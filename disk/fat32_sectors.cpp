/*
 * Builds FAT32 metadata in memory from a finished layout. The boot sector, FSInfo and first FAT
 * sector each start as a zeroed buffer of one sector, and small helpers place fields at fixed
 * offsets in little-endian order. Pass only a layout without error: the builders check nothing,
 * and they write up to byte 511. The same 11-byte label serves the boot sector and the root
 * directory entry, which keeps the two equal.
 */
#include "disk/fat32_sectors.h"

#include <algorithm>
#include <cstring>

namespace kmp {

namespace {

// Stores the low 16 bits, low byte first, whatever the host's byte order; higher bits are dropped.
void Put16(std::vector<std::uint8_t>& sector, std::size_t offset, std::uint32_t value) {
    sector[offset] = static_cast<std::uint8_t>(value);
    sector[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& sector, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) sector[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies no terminator and checks no bounds, so the text must be exactly as long as its field.
void PutText(std::vector<std::uint8_t>& sector, std::size_t offset, std::string_view text) {
    std::memcpy(sector.data() + offset, text.data(), text.size());
}

}  // namespace

Fat32Label MakeFat32Label(std::string_view label) {
    Fat32Label bytes;
    if (label.empty()) label = "NO NAME    ";
    // Blanks go in first, so a short label needs no separate padding.
    bytes.fill(' ');
    std::copy_n(label.begin(), std::min(label.size(), bytes.size()), bytes.begin());
    return bytes;
}

std::uint32_t MakeVolumeSerial(const platform::LocalTime& now) {
    // Month 3, day 15, second 45 and 120 ms give 783 + 11532 = 12315, or 301Bh.
    const auto low = static_cast<std::uint16_t>((now.month * 256 + now.day) + (now.second * 256 + now.millisecond / 10));
    const auto high = static_cast<std::uint16_t>((now.hour * 256 + now.minute) + now.year);
    return (std::uint32_t{high} << 16) | low;
}

std::vector<std::uint8_t> BuildFat32BootSector(const Fat32Layout& layout, std::uint32_t serial,
                                               const Fat32Label& label) {
    std::vector<std::uint8_t> sector(layout.bytesPerSector, 0);
    sector[0] = 0xEB;
    sector[1] = 0x5A;
    sector[2] = 0x90;
    PutText(sector, 3, "MSWIN4.1");
    Put16(sector, 11, layout.bytesPerSector);
    // Fits one byte because the layout refuses more than 128.
    sector[13] = static_cast<std::uint8_t>(layout.sectorsPerCluster);
    Put16(sector, 14, kFat32ReservedSectors);
    sector[16] = static_cast<std::uint8_t>(kFat32NumberOfFats);
    sector[21] = 0xF8;
    Put16(sector, 24, layout.sectorsPerTrack);
    Put16(sector, 26, layout.tracksPerCylinder);
    Put32(sector, 28, layout.partitionStartSector);
    // The older 16-bit total and FAT size fields, at 19 and 22, stay zero; that sends readers to
    // the 32-bit ones here and at 36.
    Put32(sector, 32, static_cast<std::uint32_t>(layout.totalSectors));
    Put32(sector, 36, layout.fatSize);
    Put32(sector, 44, kFat32RootCluster);
    Put16(sector, 48, kFat32FsInfoSector);
    Put16(sector, 50, kFat32BackupBootSector);
    sector[64] = 0x80;
    // This signature marks the serial, label and type text that follow as present.
    sector[66] = 0x29;
    Put32(sector, 67, serial);
    PutText(sector, 71, std::string_view(label.data(), label.size()));
    PutText(sector, 82, "FAT32   ");
    // The mark belongs at 510 for every sector size; larger sectors get a second one in their last
    // two bytes.
    sector[510] = 0x55;
    sector[511] = 0xAA;
    if (layout.bytesPerSector > 512) {
        sector[layout.bytesPerSector - 2] = 0x55;
        sector[layout.bytesPerSector - 1] = 0xAA;
    }
    return sector;
}

std::vector<std::uint8_t> BuildFat32FsInfo(const Fat32Layout& layout) {
    std::vector<std::uint8_t> sector(layout.bytesPerSector, 0);
    Put32(sector, 0, 0x41615252);
    Put32(sector, 484, 0x61417272);
    // The root directory already occupies one cluster, so one fewer is free.
    Put32(sector, 488, static_cast<std::uint32_t>(layout.clusterCount - 1));
    // The search for free space starts at 3, just after the root's cluster 2.
    Put32(sector, 492, 3);
    // Written low byte first, this puts 55h AAh at 510 and 511.
    Put32(sector, 508, 0xAA550000);
    return sector;
}

std::vector<std::uint8_t> BuildFat32FirstFatSector(const Fat32Layout& layout) {
    std::vector<std::uint8_t> sector(layout.bytesPerSector, 0);
    // The low byte repeats the media byte F8h of the boot sector.
    Put32(sector, 0, 0x0FFFFFF8);
    Put32(sector, 4, 0x0FFFFFFF);
    // Entry 2 ends its chain at once: the root directory is a single cluster.
    Put32(sector, 8, 0x0FFFFFFF);
    return sector;
}

bool PatchRootLabelEntry(std::span<std::uint8_t> block, const Fat32Label& label) {
    if (block.size() < 32) return false;
    // Overwrites the block's first entry, so the block must be the start of the root directory.
    // Bytes from 12 on keep their content.
    std::copy(label.begin(), label.end(), block.begin());
    block[11] = kFatAttributeVolumeLabel;
    return true;
}

}  // namespace kmp
