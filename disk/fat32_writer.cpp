#include "disk/fat32_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "device/io_buffer.h"
#include "device/standard_commands.h"
#include "disk/device_presence.h"
#include "disk/fat32_sectors.h"
#include "disk/locks.h"
#include "platform/services.h"

namespace kmp {

namespace {

// A burst is 64 KiB with 512-byte sectors and 512 KiB with 4096-byte sectors.
constexpr std::uint32_t kZeroBurstSectors = 128;
constexpr std::uint32_t kLargestBlockBytes = 65536;

void DebugLine(const std::string& text) { platform::GetSystem().DebugOutput(text); }

// Writes whole sectors from an aligned copy (the volume is opened without buffering).
bool WriteWhole(platform::DeviceHandle& volume, std::uint64_t offset, std::span<const std::uint8_t> data) {
    // A short transfer can still report ok, so the byte count is checked as well.
    const platform::IoResult io = volume.WriteAt(offset, data);
    return io.ok && io.transferred == data.size();
}

// Writes all of data starting at the given sector, so its size must be a multiple of the sector
// size. The copy is needed because a vector's storage need not meet the alignment of unbuffered
// access. A failed allocation is reported like a failed write.
bool write_sect(platform::DeviceHandle& volume, std::uint64_t sector, std::uint32_t bytesPerSector,
                const std::vector<std::uint8_t>& data) {
    IoBuffer buffer = AllocIoBuffer(data.size(), kIoAlignment);
    bool ok = false;
    if (buffer) {
        std::copy(data.begin(), data.end(), buffer.aligned().begin());
        ok = WriteWhole(volume, sector * bytesPerSector, buffer.aligned());
    }
    if (!ok) DebugLine("write_sect Failed to write");
    return ok;
}

// Zero sectors [start, start + count) in bursts of at most 128 sectors from one buffer; stops
// at the first failed burst.
bool zero_sectors(platform::DeviceHandle& volume, std::uint64_t start, std::uint32_t bytesPerSector, std::uint64_t count) {
    // A small area gets a buffer of its own size. Nothing here fills the buffer, so it has to
    // arrive from AllocIoBuffer already zeroed.
    const std::uint64_t burstSectors = std::min<std::uint64_t>(kZeroBurstSectors, count);
    IoBuffer buffer = AllocIoBuffer(static_cast<std::size_t>(burstSectors * bytesPerSector), kIoAlignment);
    if (!buffer) {
        DebugLine("zero_sectors Failed to write");
        return false;
    }
    auto& clock = platform::GetClock();
    const std::uint64_t begin = clock.NowUs();
    std::uint64_t written = 0;
    for (std::uint64_t done = 0; done < count;) {
        // The last burst takes what is left: 300 sectors go out as 128, 128 and 44.
        const std::uint64_t n = std::min<std::uint64_t>(burstSectors, count - done);
        const auto bytes = static_cast<std::size_t>(n * bytesPerSector);
        if (!WriteWhole(volume, (start + done) * bytesPerSector, buffer.aligned().first(bytes))) {
            DebugLine("zero_sectors Failed to write");
            return false;
        }
        written += bytes;
        done += n;
    }
    const double seconds = static_cast<double>(clock.NowUs() - begin) / 1e6;
    // A clock that has not moved between the two readings would otherwise mean a division by zero.
    const double rate = seconds > 0 ? static_cast<double>(written) / seconds : 0.0;
    std::printf("Wrote %" PRIu64 " bytes in %g seconds, %f bytes/sec\n", written, seconds, rate);
    return true;
}

// The search stops after 11 characters, so a full-length label needs no terminator. An empty label
// becomes the 11-character "NO NAME    ", while a shorter one is returned without padding.
std::string OptionsLabel(const Fat32Options& options) {
    const auto length = static_cast<std::size_t>(
        std::find(options.label.begin(), options.label.begin() + 11, '\0') - options.label.begin());
    if (length == 0) return "NO NAME    ";
    return std::string(options.label.data(), length);
}

const char* RefusalText(Fat32LayoutError error) {
    switch (error) {
        case Fat32LayoutError::TooSmall:
            return "This drive is too small for FAT32 - there must be at least 64K clusters\n";
        case Fat32LayoutError::TooBig: return "This drive is too big for FAT32 - max 2TB supported\n";
        case Fat32LayoutError::BadSectorSize: return "This drive's sector size cannot be used for FAT32\n";
        case Fat32LayoutError::BadClusterSize: return "This cluster size is too large for FAT32\n";
        case Fat32LayoutError::TooManyClusters:
            return "This drive has more than 2^28 clusters, try to specify a larger cluster size\n";
        case Fat32LayoutError::TooFewClusters:
            return "This drive is too small for FAT32 - fewer than 65525 clusters even with 1 sector per cluster\n";
        case Fat32LayoutError::None: break;
    }
    return "";
}

// Too many clusters is the one refusal that waits until the computed sizes have been printed, so
// the user sees the figures behind the advice to choose a larger cluster.
bool ClusterRefusal(Fat32LayoutError error) {
    return error == Fat32LayoutError::TooManyClusters;
}

int WriteVolume(platform::DeviceHandle& volume, char driveLetter, const Fat32Options& options, int quick) {
    const std::string label = OptionsLabel(options);
    const std::uint32_t serial = MakeVolumeSerial(platform::GetSystem().LocalNow());

    if (!volume.LockVolume()) {
        DebugLine("Failed to lock device while formating FAT32");
        return 0;
    }
    const auto geometry = volume.DriveGeometry();
    if (!geometry) {
        DebugLine("Failed to get device geometry");
        return 0;
    }
    const auto partition = volume.GetPartitionInfo();
    if (!partition || partition->startingOffset < 0 || partition->partitionLength < 0) {
        DebugLine("Failed to get parition info");
        return 0;
    }

    const bool mbr = partition->style == platform::PartitionStyle::Mbr;
    const std::uint32_t bps = geometry->bytesPerSector;
    if (bps == 0) {
        platform::MessageRequest box;
        box.text = "qTotalSectors";
        platform::GetDialogs().ShowMessage(box);
    }
    Fat32Input input;
    input.bytesPerSector = bps;
    input.sectorsPerTrack = geometry->sectorsPerTrack;
    input.tracksPerCylinder = geometry->tracksPerCylinder;
    input.partitionBytes = static_cast<std::uint64_t>(partition->partitionLength);
    input.partitionStartSector =
        mbr ? partition->mbr.hiddenSectors
            : static_cast<std::uint32_t>(bps == 0 ? 0 : static_cast<std::uint64_t>(partition->startingOffset) / bps);
    input.clusterBytes = options.clusterBytes;
    const Fat32Layout layout = ComputeFat32Layout(input);
    if (layout.error != Fat32LayoutError::None && !ClusterRefusal(layout.error)) {
        DebugLine(RefusalText(layout.error));
        return 0;
    }

    if (quick == 0) {
        constexpr std::uint64_t kPiece = 16 * 1048576;
        for (std::uint64_t at = 0; at < layout.partitionBytes; at += kPiece) {
            VerifyRange(volume, at, std::min(kPiece, layout.partitionBytes - at), kPiece);
        }
    }

    std::vector<std::uint8_t> bootSector;
    std::vector<std::uint8_t> fsInfo;
    std::vector<std::uint8_t> firstFatSector;
    try {
        bootSector = BuildFat32BootSector(layout, serial, MakeFat32Label(label));
        fsInfo = BuildFat32FsInfo(layout);
        firstFatSector = BuildFat32FirstFatSector(layout);
    } catch (const std::bad_alloc&) {
        DebugLine("Failed to allocate memory");
        return 0;
    }

    std::printf("Size : %" PRIu64 "GB %" PRIu64 " sectors\n", layout.partitionBytes / 1000000000u, layout.totalSectors);
    std::printf("%u Bytes Per Sector, Cluster size %u bytes\n", bps, layout.sectorsPerCluster * bps);
    std::printf("Volume ID is %x:%x\n", serial >> 16, serial & 0xFFFFu);
    std::printf("%u Reserved Sectors, %u Sectors per FAT, %u fats\n", kFat32ReservedSectors, layout.fatSize,
                kFat32NumberOfFats);
    std::printf("%" PRIu64 " Total clusters\n", layout.clusterCount);
    std::printf("%" PRIu64 " Free Clusters\n", layout.clusterCount - 1);

    if (ClusterRefusal(layout.error)) {
        DebugLine(RefusalText(layout.error));
        return 0;
    }
    const std::uint64_t systemArea = layout.SystemAreaSectors();
    std::printf("Formatting drive %c:...\n", driveLetter);
    std::printf("Clearing out %" PRIu64 " sectors for Reserved sectors, fats and root cluster...\n", systemArea);
    if (!zero_sectors(volume, 0, bps, systemArea)) return 0;

    std::printf("Initialising reserved sectors and FATs...\n");
    if (!write_sect(volume, 0, bps, bootSector) || !write_sect(volume, kFat32FsInfoSector, bps, fsInfo) ||
        !write_sect(volume, kFat32BackupBootSector, bps, bootSector) ||
        !write_sect(volume, kFat32BackupBootSector + 1, bps, fsInfo)) {
        return 0;
    }
    for (std::uint32_t i = 0; i < kFat32NumberOfFats; ++i) {
        if (!write_sect(volume, kFat32ReservedSectors + std::uint64_t{i} * layout.fatSize, bps, firstFatSector)) return 0;
    }

    platform::PartitionInfoUpdate fat32Type;
    fat32Type.style = platform::PartitionStyle::Mbr;
    fat32Type.mbrPartitionType = platform::kMbrTypeFat32Lba;
    if (mbr && !volume.SetPartitionInfo(fat32Type)) {
        DebugLine("Failed to set parition info");
        return 0;
    }

    // The label entry is a courtesy: the volume is usable without it.
    (void)WriteRootLabelEntry(volume, label, layout.RootClusterDiskLba());

    if (!volume.DismountVolume()) {
        DebugLine("Failed to dismount device");
        return 0;
    }
    if (!volume.UnlockVolume()) DebugLine("Failed to unlock device");
    return 1;
}

}  // namespace

// At most 11 of the 12 characters are filled and the array starts zeroed, so a terminator always
// remains. Longer labels are cut without notice.
Fat32Options MakeFat32Options(std::uint32_t clusterBytes, std::string_view label) {
    Fat32Options options;
    options.clusterBytes = clusterBytes;
    std::copy_n(label.begin(), std::min<std::size_t>(label.size(), 11), options.label.begin());
    return options;
}

int WriteRootLabelEntry(platform::DeviceHandle& handle, std::string_view label, std::uint64_t diskLba) {
    // READ(10) and WRITE(10) carry a 32-bit LBA; a larger one would be cut to a wrong sector.
    if (diskLba > 0xFFFFFFFFull) return 0;
    const std::uint32_t blockSize = GetBlockSizeByHandle(handle);
    // The block length is the device's answer: no disk has sectors past 64 KiB, and taking a
    // larger one at its word would allocate (and move) up to 4 GiB for one directory entry.
    if (blockSize > kLargestBlockBytes) return 0;
    IoBuffer buffer = AllocIoBuffer(blockSize, kIoAlignment);
    if (!buffer) return 0;
    const auto lba = static_cast<std::uint32_t>(diskLba);
    // The block is read first because the device takes whole blocks only, and the bytes behind the
    // label entry must survive. After a failed read, writing back would destroy them.
    if (ReadSectors10(handle, buffer.aligned(), lba, blockSize) == 0) return 0;
    // Starting from blanks pads the short names: "USB" is followed by eight spaces.
    Fat32Label padded;
    padded.fill(' ');
    std::copy_n(label.begin(), std::min(label.size(), padded.size()), padded.begin());
    if (!PatchRootLabelEntry(buffer.aligned(), padded)) return 0;
    return WriteSectors10(handle, buffer.aligned(), lba, blockSize);
}

int FormatFat32Volume(platform::DeviceHandle& volume, char driveLetter, const Fat32Options& options, int quick) {
    return WriteVolume(volume, driveLetter, options, quick);
}

int VerifyRange(platform::DeviceHandle& volume, std::uint64_t offset, std::uint64_t length, std::uint64_t splitLength) {
    // Narrows a failing range down by halving. Starting from a split length of 16 MiB, seven
    // halvings reach 20000h, which is below the limit, so the smallest pieces of a full 16 MiB
    // range are 128 KiB. The verify itself runs before the limit is looked at.
    if (!volume.VerifyRange(offset, length) && splitLength >= 0x20002) {
        const std::uint64_t half = length / 2;
        VerifyRange(volume, offset, half, splitLength / 2);
        // The second half takes the odd byte, so the two halves cover the range without a gap.
        VerifyRange(volume, offset + half, length - half, splitLength / 2);
    }
    return 1;
}

int FormatFat32(char driveLetter, const Fat32Options& options, int quick, const std::string& devicePath) {
    std::printf("Warning ALL data on drive '%c' will be lost irretrievably, are you sure\n(y/n) :", driveLetter);
    const std::int32_t opens = g_nHDDAccessRetry.load();
    std::unique_ptr<platform::DeviceHandle> volume;
    for (std::int32_t failed = 0;;) {
        volume = platform::GetTransport().Open(platform::VolumePath(driveLetter), platform::Access::ReadWrite);
        if (volume) break;
        char line[96];
        std::snprintf(line, sizeof line, "Failed to open device - close drive %c before formatting!!\n", driveLetter);
        DebugLine(line);
        if (++failed >= opens || DeviceGone(devicePath)) break;
        platform::GetClock().SleepMs(1000);
    }
    const int result = volume ? FormatFat32Volume(*volume, driveLetter, options, quick) : 0;
    volume.reset();  // closing the handle also lets go of a lock that a failure left
    std::printf("Done\n");
    return result;
}

}  // namespace kmp
