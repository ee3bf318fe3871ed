/*
 * Reads a volume's file system name, serial, label, size and free space straight from the on-disk
 * structures of a partition, and rewrites the label on FAT32 and exFAT. Both entry points load the
 * first 512 bytes and try the formats in turn; a layout function checks the boot sector and turns
 * its fields into byte offsets and cluster counts, which the facts and label functions then build
 * on. All disk access goes through PartitionBytes, whose positions are relative to the partition.
 * Nothing is kept between calls, so each call sees the drive as it is then.
 */
#include "sim/volume_facts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "sim/ata_drive.h"

namespace kmp::sim {
namespace {

// These are Windows system error numbers; WriteVolumeLabel returns them, with 0 for success.
constexpr std::uint32_t kErrorLabelTooLong = 154;
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::uint32_t kErrorWriteFault = 29;
// Caps every PartitionBytes::Read, not just bitmaps, so a damaged size field cannot ask for a huge
// buffer. One bit per cluster makes 64 MiB enough for 2 TiB at 4 KiB clusters.
constexpr std::uint64_t kMaxBitmapBytes = 64ull << 20;

// Little-endian readers, independent of the host's byte order and of alignment. They do not check
// bounds: the caller must know that the bytes from `at` on exist.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{U16(b, at)} | (std::uint32_t{U16(b, at + 2)} << 16);
}
std::uint64_t U64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint64_t{U32(b, at)} | (std::uint64_t{U32(b, at + 4)} << 32);
}

// Bytes of the partition, read through whole sectors; nullopt outside it.
class PartitionBytes {
public:
    // Holds the drive by reference, so the drive must outlive this object. Offset and length are
    // in bytes.
    PartitionBytes(const AtaDrive& drive, std::uint64_t offset, std::uint64_t length)
        : drive_(drive), offset_(offset), length_(length), sector_(drive.Config().logicalSectorSize) {}

    std::optional<std::vector<std::uint8_t>> Read(std::uint64_t at, std::uint64_t count) const {
        // Comparing `at` with `length_ - count`, after count is known to fit, avoids the overflow
        // that `at + count` could have.
        if (count > length_ || at > length_ - count || count > kMaxBitmapBytes) return std::nullopt;
        const std::uint64_t first = (offset_ + at) / sector_;
        // Rounds up to the sector after the last byte. With 512-byte sectors and offset_ 0, at
        // 1000 and count 100 give first 1 and last 3: sectors 1 and 2 are read and the first 488
        // bytes skipped.
        const std::uint64_t last = (offset_ + at + count + sector_ - 1) / sector_;
        std::vector<std::uint8_t> sectors(static_cast<std::size_t>((last - first) * sector_));
        if (!sectors.empty() && !drive_.ReadSectors(first, sectors)) return std::nullopt;
        const std::size_t skip = static_cast<std::size_t>((offset_ + at) - first * sector_);
        return std::vector<std::uint8_t>(sectors.begin() + static_cast<std::ptrdiff_t>(skip),
                                         sectors.begin() + static_cast<std::ptrdiff_t>(skip + count));
    }

    // Reads the touched sectors, replaces the given bytes and writes the sectors back, so
    // neighbouring bytes in them survive. The drive is passed again because the stored reference
    // is const; it must be the same drive.
    bool Write(AtaDrive& drive, std::uint64_t at, const std::vector<std::uint8_t>& bytes) const {
        if (bytes.size() > length_ || at > length_ - bytes.size()) return false;
        const std::uint64_t first = (offset_ + at) / sector_;
        const std::uint64_t last = (offset_ + at + bytes.size() + sector_ - 1) / sector_;
        std::vector<std::uint8_t> sectors(static_cast<std::size_t>((last - first) * sector_));
        if (!drive.ReadSectors(first, sectors)) return false;
        std::copy(bytes.begin(), bytes.end(), sectors.begin() + static_cast<std::ptrdiff_t>((offset_ + at) - first * sector_));
        return drive.WriteSectors(first, sectors);
    }

    std::uint64_t Length() const { return length_; }

private:
    const AtaDrive& drive_;
    std::uint64_t offset_;
    std::uint64_t length_;
    std::uint64_t sector_;
};

// Cuts the padding at the end only; blanks at the start or inside a label stay.
std::string TrimBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Zero is refused too, which the layout functions rely on before they divide by such a value.
bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Bit 0 of byte 0 stands for the first cluster. `bits` keeps the padding in the last byte out of
// the count: bytes 05 FF with 10 bits give 2 + 2 = 4.
std::uint64_t CountSetBits(const std::vector<std::uint8_t>& bitmap, std::uint64_t bits) {
    std::uint64_t count = 0;
    for (std::uint64_t i = 0; i < bits && i / 8 < bitmap.size(); ++i) {
        if ((bitmap[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1) ++count;
    }
    return count;
}

// ---- FAT32 ----
struct FatLayout {
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint64_t fatStart = 0;
    std::uint64_t dataStart = 0;  // bytes
    // Number of data clusters. Their numbering starts at 2, so the highest valid cluster number is
    // clusters + 1.
    std::uint64_t clusters = 0;
    std::uint32_t rootCluster = 0;
    std::uint32_t fsInfoSector = 0;
};

// Needs at least 512 bytes in `boot`. Returns nullopt unless signature, sizes and root cluster fit
// together and the volume fits in `length`, so later code can compute offsets without checking
// them again.
std::optional<FatLayout> Fat32Layout(const std::vector<std::uint8_t>& boot, std::uint64_t length) {
    if (boot[510] != 0x55 || boot[511] != 0xAA) return std::nullopt;
    if (std::memcmp(boot.data() + 82, "FAT32   ", 8) != 0) return std::nullopt;
    FatLayout f;
    f.bytesPerSector = U16(boot, 11);
    f.sectorsPerCluster = boot[13];
    const std::uint32_t reserved = U16(boot, 14);
    const std::uint32_t fats = boot[16];
    const std::uint32_t fatSize = U32(boot, 36);
    const std::uint64_t total = U32(boot, 32);
    if (!PowerOfTwo(f.bytesPerSector) || f.bytesPerSector < 512 || f.bytesPerSector > 4096 ||
        !PowerOfTwo(f.sectorsPerCluster) || reserved == 0 || fats == 0 || fatSize == 0) {
        return std::nullopt;
    }
    const std::uint64_t dataSector = reserved + std::uint64_t{fats} * fatSize;
    // The second test also keeps the subtraction below from wrapping.
    if (total * f.bytesPerSector > length || dataSector >= total) return std::nullopt;
    f.fatStart = std::uint64_t{reserved} * f.bytesPerSector;
    f.dataStart = dataSector * f.bytesPerSector;
    // A partial cluster at the end is dropped. 32 reserved sectors and two FATs of 1000 put the
    // data at sector 2032; 67568 sectors in total then leave 65536, or 8192 clusters of 8 sectors.
    f.clusters = (total - dataSector) / f.sectorsPerCluster;
    f.rootCluster = U32(boot, 44);
    f.fsInfoSector = U16(boot, 48);
    if (f.rootCluster < 2 || f.rootCluster - 2 >= f.clusters) return std::nullopt;
    return f;
}

// `cluster` must be at least 2, or the unsigned subtraction wraps. With dataStart 1040384 and
// 4096-byte clusters, cluster 5 lies at 1040384 + 3 * 4096 = 1052672.
std::uint64_t ClusterOffset(const FatLayout& f, std::uint32_t cluster) {
    return f.dataStart + std::uint64_t{cluster - 2} * f.sectorsPerCluster * f.bytesPerSector;
}

std::optional<VolumeFacts> Fat32Facts(const PartitionBytes& part, const std::vector<std::uint8_t>& boot) {
    const auto layout = Fat32Layout(boot, part.Length());
    if (!layout) return std::nullopt;
    VolumeFacts facts;
    facts.fileSystem = "FAT32";
    facts.serial = U32(boot, 67);
    const std::uint64_t clusterBytes = std::uint64_t{layout->sectorsPerCluster} * layout->bytesPerSector;
    facts.totalBytes = layout->clusters * clusterBytes;
    // The whole data area counts as free unless the FSInfo sector gives a believable count; the
    // FAT itself is not counted.
    std::uint64_t freeClusters = layout->clusters;
    if (const auto info = part.Read(std::uint64_t{layout->fsInfoSector} * layout->bytesPerSector, 512)) {
        const std::uint32_t count = U32(*info, 488);
        // FAT32 stores 0xFFFFFFFF for an unknown free count; the comparison with the cluster total
        // rejects that along with other impossible values.
        if (U32(*info, 0) == 0x41615252 && U32(*info, 484) == 0x61417272 && count <= layout->clusters) {
            freeClusters = count;
        }
    }
    facts.freeBytes = freeClusters * clusterBytes;
    // Looks at the first cluster of the root directory only; the cluster chain is not followed.
    if (const auto root = part.Read(ClusterOffset(*layout, layout->rootCluster), clusterBytes)) {
        for (std::size_t at = 0; at + 32 <= root->size(); at += 32) {
            const std::uint8_t first = (*root)[at];
            if (first == 0x00) break;
            const std::uint8_t attr = (*root)[at + 11];
            // Skips deleted entries (0xE5) and everything without the volume label bit. Long name
            // entries need their own test, since their attribute 0x0F contains that bit as well.
            if (first == 0xE5 || attr == 0x0F || (attr & 0x08) == 0) continue;
            facts.label = TrimBlanks(std::string(root->begin() + static_cast<std::ptrdiff_t>(at),
                                                 root->begin() + static_cast<std::ptrdiff_t>(at + 11)));
            break;
        }
    }
    return facts;
}

// Replaces, adds or, for an empty label, removes the label entry in the root directory, then
// brings the copy in the boot sector into line.
std::uint32_t Fat32Label(AtaDrive& drive, const PartitionBytes& part, const std::vector<std::uint8_t>& boot,
                         const std::string& label) {
    const auto layout = Fat32Layout(boot, part.Length());
    if (!layout) return kErrorNotSupported;
    if (label.size() > 11) return kErrorLabelTooLong;
    std::string padded = label;
    padded.resize(11, ' ');
    const std::uint64_t clusterBytes = std::uint64_t{layout->sectorsPerCluster} * layout->bytesPerSector;
    const std::uint64_t rootAt = ClusterOffset(*layout, layout->rootCluster);
    auto root = part.Read(rootAt, clusterBytes);
    if (!root) return kErrorWriteFault;
    // `slot` is the label entry in use, `free` the first deleted or never used entry before it.
    std::optional<std::size_t> slot;
    std::optional<std::size_t> free;
    for (std::size_t at = 0; at + 32 <= root->size(); at += 32) {
        const std::uint8_t first = (*root)[at];
        const std::uint8_t attr = (*root)[at + 11];
        if (first == 0x00 || first == 0xE5) {
            if (!free) free = at;
            // 0x00 marks the end of the directory, so no label entry can follow it.
            if (first == 0x00) break;
            continue;
        }
        if (attr != 0x0F && (attr & 0x08) != 0) {
            slot = at;
            break;
        }
    }
    if (label.empty()) {
        if (slot) (*root)[*slot] = 0xE5;
    } else {
        // An existing label entry is preferred to a free one, so that no second label appears.
        // With neither, `at` becomes the buffer size and the next check reports a failure before
        // anything is written.
        const std::size_t at = slot ? *slot : free.value_or(root->size());
        if (at + 32 > root->size()) return kErrorWriteFault;
        // Clears the whole entry, so no times, cluster number or size of a former file remain in
        // it.
        std::fill(root->begin() + static_cast<std::ptrdiff_t>(at), root->begin() + static_cast<std::ptrdiff_t>(at + 32), 0);
        std::copy(padded.begin(), padded.end(), root->begin() + static_cast<std::ptrdiff_t>(at));
        (*root)[at + 11] = 0x08;
    }
    std::vector<std::uint8_t> bootCopy = boot;
    std::copy(padded.begin(), padded.end(), bootCopy.begin() + 71);
    // FAT uses this fixed text in the boot sector for a volume without a label; it replaces the
    // eleven blanks just copied.
    if (label.empty()) std::memcpy(bootCopy.data() + 71, "NO NAME    ", 11);
    // The directory goes first. If that write fails the boot sector is left alone; if only the
    // second fails, the directory already holds the new label.
    if (!part.Write(drive, rootAt, *root) || !part.Write(drive, 0, bootCopy)) return kErrorWriteFault;
    return 0;
}

// ---- exFAT ----
struct ExfatLayout {
    std::uint64_t sectorBytes = 0;
    std::uint64_t clusterBytes = 0;
    std::uint64_t heapStart = 0;
    std::uint64_t clusters = 0;
    std::uint32_t rootCluster = 0;
};

// Sector and cluster sizes are stored as powers of two: shifts 9 and 3 mean 512-byte sectors and
// 4096-byte clusters. The same checks and promises as for FAT32 apply.
std::optional<ExfatLayout> GetExfatLayout(const std::vector<std::uint8_t>& boot, std::uint64_t length) {
    if (std::memcmp(boot.data() + 3, "EXFAT   ", 8) != 0 || boot[510] != 0x55 || boot[511] != 0xAA) return std::nullopt;
    const std::uint32_t sectorShift = boot[108];
    const std::uint32_t clusterShift = boot[109];
    // The sector shift is checked first so that `25 - sectorShift` cannot wrap. The limit makes a
    // cluster 32 MiB at most, so one cluster fits under the read cap.
    if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return std::nullopt;
    ExfatLayout e;
    e.sectorBytes = std::uint64_t{1} << sectorShift;
    e.clusterBytes = e.sectorBytes << clusterShift;
    e.heapStart = std::uint64_t{U32(boot, 88)} * e.sectorBytes;
    e.clusters = U32(boot, 92);
    e.rootCluster = U32(boot, 96);
    // The order matters: heapStart must be below length before the subtraction, and dividing
    // instead of multiplying avoids an overflow by a large cluster count.
    if (e.heapStart >= length || e.clusters == 0 || e.clusters > (length - e.heapStart) / e.clusterBytes ||
        e.rootCluster < 2 || e.rootCluster - 2 >= e.clusters) {
        return std::nullopt;
    }
    return e;
}

std::uint64_t ExfatCluster(const ExfatLayout& e, std::uint32_t cluster) {
    return e.heapStart + std::uint64_t{cluster - 2} * e.clusterBytes;
}

std::optional<VolumeFacts> ExfatFacts(const PartitionBytes& part, const std::vector<std::uint8_t>& boot) {
    const auto layout = GetExfatLayout(boot, part.Length());
    if (!layout) return std::nullopt;
    VolumeFacts facts;
    facts.fileSystem = "exFAT";
    facts.serial = U32(boot, 100);
    facts.totalBytes = layout->clusters * layout->clusterBytes;
    // Stays at the full size if no usable allocation bitmap turns up.
    facts.freeBytes = facts.totalBytes;
    const auto root = part.Read(ExfatCluster(*layout, layout->rootCluster), layout->clusterBytes);
    if (!root) return facts;
    // Goes on after a label or bitmap entry, because the two may come in either order; only the
    // end marker or the end of the cluster stops it.
    for (std::size_t at = 0; at + 32 <= root->size(); at += 32) {
        const std::uint8_t type = (*root)[at];
        if (type == 0x00) break;
        if (type == 0x83) {
            // Eleven UTF-16 units are the most a label entry holds, so a larger count byte cannot
            // lead into the next entry.
            const std::size_t count = std::min<std::size_t>((*root)[at + 1], 11);
            std::string label;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint16_t ch = U16(*root, at + 2 + 2 * i);
                label.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
            }
            facts.label = label;
        } else if (type == 0x81) {
            const std::uint32_t first = U32(*root, at + 20);
            const std::uint64_t bytes = U64(*root, at + 24);
            // The bitmap must start at a valid cluster and have a bit for each cluster, rounded up
            // to whole bytes: 1001 clusters need 126. It is read as one contiguous piece.
            if (first >= 2 && first - 2 < layout->clusters && bytes >= (layout->clusters + 7) / 8) {
                if (const auto bitmap = part.Read(ExfatCluster(*layout, first), (layout->clusters + 7) / 8)) {
                    facts.freeBytes = (layout->clusters - CountSetBits(*bitmap, layout->clusters)) * layout->clusterBytes;
                }
            }
        }
    }
    return facts;
}

// Rewrites a single root directory entry. Unlike on FAT32 the boot sector holds no copy of the
// label, so it stays untouched.
std::uint32_t ExfatLabel(AtaDrive& drive, const PartitionBytes& part, const std::vector<std::uint8_t>& boot,
                         const std::string& label) {
    const auto layout = GetExfatLayout(boot, part.Length());
    if (!layout) return kErrorNotSupported;
    if (label.size() > 11) return kErrorLabelTooLong;
    const std::uint64_t rootAt = ExfatCluster(*layout, layout->rootCluster);
    auto root = part.Read(rootAt, layout->clusterBytes);
    if (!root) return kErrorWriteFault;
    std::optional<std::size_t> slot;
    for (std::size_t at = 0; at + 32 <= root->size(); at += 32) {
        const std::uint8_t type = (*root)[at];
        // 0x83 is a label in use, 0x03 the same entry with its in-use bit cleared, 0x00 the end of
        // the directory. Whichever comes first is reused.
        if (type == 0x83 || type == 0x03 || type == 0x00) {
            slot = at;
            break;
        }
    }
    if (!slot) return kErrorWriteFault;
    std::fill(root->begin() + static_cast<std::ptrdiff_t>(*slot), root->begin() + static_cast<std::ptrdiff_t>(*slot + 32), 0);
    (*root)[*slot] = label.empty() ? 0x03 : 0x83;
    (*root)[*slot + 1] = static_cast<std::uint8_t>(label.size());
    // Each character takes two bytes; the high one is already zero from the fill above.
    for (std::size_t i = 0; i < label.size(); ++i) (*root)[*slot + 2 + 2 * i] = static_cast<std::uint8_t>(label[i]);
    return part.Write(drive, rootAt, *root) ? 0 : kErrorWriteFault;
}

// ---- NTFS ----
struct NtfsLayout {
    std::uint64_t bytesPerSector = 0;
    std::uint64_t clusterBytes = 0;
    std::uint64_t clusters = 0;
    std::uint64_t mftOffset = 0;
    std::uint64_t recordBytes = 0;
};

std::optional<NtfsLayout> GetNtfsLayout(const std::vector<std::uint8_t>& boot, std::uint64_t length) {
    if (std::memcmp(boot.data() + 3, "NTFS    ", 8) != 0 || boot[510] != 0x55 || boot[511] != 0xAA) return std::nullopt;
    NtfsLayout n;
    n.bytesPerSector = U16(boot, 11);
    const std::uint64_t spc = boot[13];
    if (!PowerOfTwo(n.bytesPerSector) || n.bytesPerSector < 512 || n.bytesPerSector > 4096 || !PowerOfTwo(spc)) {
        return std::nullopt;
    }
    n.clusterBytes = n.bytesPerSector * spc;
    const std::uint64_t totalSectors = U64(boot, 40);
    // Dividing the length keeps a huge sector count from overflowing, and makes the later product
    // of clusters and cluster size fit in the partition.
    if (totalSectors > length / n.bytesPerSector) return std::nullopt;
    n.clusters = totalSectors / spc;
    const std::uint64_t mftCluster = U64(boot, 48);
    // A signed byte: positive values count clusters, negative ones give a power of two in bytes.
    // 0xF6 is -10, so a record has 1024 bytes.
    const auto perRecord = static_cast<std::int8_t>(boot[64]);
    if (perRecord > 0) {
        n.recordBytes = n.clusterBytes * static_cast<std::uint64_t>(perRecord);
    } else if (perRecord < 0 && perRecord > -31) {
        n.recordBytes = std::uint64_t{1} << (-perRecord);
    }
    // recordBytes is still 0 here if the byte was 0 or below -30, so those cases fail this test as
    // well.
    if (n.recordBytes < 512 || n.recordBytes > 65536 || mftCluster >= n.clusters) return std::nullopt;
    n.mftOffset = mftCluster * n.clusterBytes;
    return n;
}

// One MFT record with its update sequence applied.
std::optional<std::vector<std::uint8_t>> MftRecord(const PartitionBytes& part, const NtfsLayout& n, std::uint64_t index) {
    // Takes the record as lying `index` records after the start of the MFT, without following the
    // MFT's own run list.
    auto record = part.Read(n.mftOffset + index * n.recordBytes, n.recordBytes);
    if (!record || std::memcmp(record->data(), "FILE", 4) != 0) return std::nullopt;
    const std::size_t usa = U16(*record, 4);
    // Counts the check value itself plus one saved pair of bytes per protected block, which is why
    // the loop starts at 1 and zero is refused.
    const std::size_t count = U16(*record, 6);
    const std::size_t stride = static_cast<std::size_t>(n.bytesPerSector);
    if (count == 0 || usa + 2 * count > record->size() || (count - 1) * stride > record->size()) return std::nullopt;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t end = i * stride - 2;
        // The last two bytes of each block must equal the check value; a difference means the
        // record was not written completely. The saved bytes then go back: with stride 512 and the
        // array at 48, block 1 restores bytes 510 and 511 from 50 and 51.
        if ((*record)[end] != (*record)[usa] || (*record)[end + 1] != (*record)[usa + 1]) return std::nullopt;
        (*record)[end] = (*record)[usa + 2 * i];
        (*record)[end + 1] = (*record)[usa + 2 * i + 1];
    }
    return record;
}

// The attribute of a type in a record (the first unnamed one): its offset.
std::optional<std::size_t> FindAttribute(const std::vector<std::uint8_t>& record, std::uint32_t type) {
    // The record header gives the offset of the first attribute; from there each attribute's
    // length leads to the next.
    std::size_t at = U16(record, 20);
    while (at + 16 <= record.size()) {
        const std::uint32_t t = U32(record, at);
        const std::uint32_t len = U32(record, at + 4);
        // Refusing lengths below 16 also guarantees progress, as a length of 0 would keep the loop
        // in place.
        if (t == 0xFFFFFFFF || len < 16 || at + len > record.size()) return std::nullopt;
        if (t == type && record[at + 9] == 0) return at;
        at += len;
    }
    return std::nullopt;
}

std::optional<VolumeFacts> NtfsFacts(const PartitionBytes& part, const std::vector<std::uint8_t>& boot) {
    const auto layout = GetNtfsLayout(boot, part.Length());
    if (!layout) return std::nullopt;
    VolumeFacts facts;
    facts.fileSystem = "NTFS";
    facts.serial = U32(boot, 72);
    facts.totalBytes = layout->clusters * layout->clusterBytes;
    // Zero means not known here: free space stays 0 unless the complete bitmap can be read, the
    // reverse of the FAT32 and exFAT defaults.
    facts.freeBytes = 0;
    // Record 3 is NTFS's $Volume file; attribute 0x60 is its name, used only if resident, that is,
    // stored inside the record.
    if (const auto volume = MftRecord(part, *layout, 3)) {
        if (const auto at = FindAttribute(*volume, 0x60); at && (*volume)[*at + 8] == 0) {
            const std::size_t len = U32(*volume, *at + 16);
            const std::size_t off = *at + U16(*volume, *at + 20);
            for (std::size_t i = 0; i + 1 < len && off + i + 1 < volume->size(); i += 2) {
                const std::uint16_t ch = U16(*volume, off + i);
                facts.label.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
            }
        }
    }
    // Record 6 is $Bitmap. Its unnamed data attribute (0x80) must be non-resident, as the loop
    // below decodes a run list.
    const auto bitmapRecord = MftRecord(part, *layout, 6);
    if (!bitmapRecord) return facts;
    const auto at = FindAttribute(*bitmapRecord, 0x80);
    if (!at || (*bitmapRecord)[*at + 8] != 1) return facts;
    const std::size_t attrEnd = *at + U32(*bitmapRecord, *at + 4);
    std::size_t run = *at + U16(*bitmapRecord, *at + 32);
    std::vector<std::uint8_t> bitmap;
    const std::uint64_t wanted = (layout->clusters + 7) / 8;
    // Each run stores its start relative to the run before, so this sum must carry over from run
    // to run.
    std::int64_t lcn = 0;
    while (run < attrEnd && (*bitmapRecord)[run] != 0 && bitmap.size() < wanted) {
        // The low half of the header byte is the size of the length field, the high half that of
        // the offset field. Bytes 21 18 34 56 mean 0x18 clusters starting 0x5634 after the
        // previous start.
        const std::size_t lenBytes = (*bitmapRecord)[run] & 0x0F;
        const std::size_t offBytes = (*bitmapRecord)[run] >> 4;
        if (lenBytes == 0 || lenBytes > 8 || offBytes > 8 || run + 1 + lenBytes + offBytes > attrEnd) return facts;
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < lenBytes; ++i) count |= std::uint64_t{(*bitmapRecord)[run + 1 + i]} << (8 * i);
        std::uint64_t delta = 0;
        for (std::size_t i = 0; i < offBytes; ++i) delta |= std::uint64_t{(*bitmapRecord)[run + 1 + lenBytes + i]} << (8 * i);
        // Extends the sign, since a run may lie before the previous one: a one-byte offset F0
        // becomes -16. Eight bytes need no extension, and a shift by 64 would be undefined.
        if (offBytes > 0 && offBytes < 8 && (delta >> (8 * offBytes - 1)) & 1) delta |= ~std::uint64_t{0} << (8 * offBytes);
        lcn += static_cast<std::int64_t>(delta);
        if (offBytes == 0 || lcn < 0) return facts;  // a sparse run: not a bitmap of this volume
        // The last run usually reaches past the bitmap's end, as it consists of whole clusters;
        // only the bytes still needed are read.
        const std::uint64_t bytes = std::min<std::uint64_t>(count * layout->clusterBytes, wanted - bitmap.size());
        const auto piece = part.Read(static_cast<std::uint64_t>(lcn) * layout->clusterBytes, bytes);
        if (!piece) return facts;
        bitmap.insert(bitmap.end(), piece->begin(), piece->end());
        run += 1 + lenBytes + offBytes;
    }
    // A bitmap cut short is not counted, because its missing part would pass for free space.
    if (bitmap.size() < wanted) return facts;
    facts.freeBytes = (layout->clusters - CountSetBits(bitmap, layout->clusters)) * layout->clusterBytes;
    return facts;
}

}  // namespace

// Gives nullopt if the first 512 bytes cannot be read, as in a shorter partition, or if no format
// accepts them. A format that refuses the boot sector just passes it to the next.
std::optional<VolumeFacts> ReadVolumeFacts(const AtaDrive& drive, std::uint64_t offset, std::uint64_t length) {
    const PartitionBytes part(drive, offset, length);
    const auto boot = part.Read(0, 512);
    if (!boot) return std::nullopt;
    if (auto facts = Fat32Facts(part, *boot)) return facts;
    if (auto facts = ExfatFacts(part, *boot)) return facts;
    if (auto facts = NtfsFacts(part, *boot)) return facts;
    return std::nullopt;
}

// The layout check only picks the format; the label function parses the boot sector again for its
// offsets. NTFS falls through to the not supported error, so its label can be read but not
// changed.
std::uint32_t WriteVolumeLabel(AtaDrive& drive, std::uint64_t offset, std::uint64_t length, const std::string& label) {
    const PartitionBytes part(drive, offset, length);
    const auto boot = part.Read(0, 512);
    if (!boot) return kErrorWriteFault;
    if (Fat32Layout(*boot, length)) return Fat32Label(drive, part, *boot, label);
    if (GetExfatLayout(*boot, length)) return ExfatLabel(drive, part, *boot, label);
    return kErrorNotSupported;
}

}  // namespace kmp::sim
