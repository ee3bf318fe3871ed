/*
 * Patches one character of the volume name directly in an NTFS image file. The boot sector tells
 * where the volume record and its mirror lie; each is read whole, checked, changed at the one unit
 * and written back. Unprotect must run before the name is searched, because the last two bytes of
 * each 512-byte stride are swapped out on disk, and Protect must run before the write. The mirror
 * is touched only once the main record has been written.
 */
#include "sim/ntfs_volume_name.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/positional_file.h"

namespace kmp::sim {
namespace {

constexpr std::uint64_t kVolumeRecord = 3;  // $Volume
constexpr std::uint32_t kVolumeNameType = 0x60;
constexpr std::uint32_t kEndMarker = 0xFFFFFFFFu;
constexpr std::size_t kFixupStride = 512;

std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t{Get16(b, at)} | (std::uint32_t{Get16(b, at + 2)} << 16);
}
std::uint64_t Get64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint64_t{Get32(b, at)} | (std::uint64_t{Get32(b, at + 4)} << 32);
}

using platform::PositionalFile;

struct Geometry {
    std::uint64_t clusterBytes = 0;
    std::uint64_t recordBytes = 0;
    std::uint64_t mftOffset = 0;
    std::uint64_t mirrorOffset = 0;
};

std::optional<Geometry> ReadGeometry(const PositionalFile& file) {
    std::vector<std::uint8_t> boot(512);
    if (!file.ReadAt(boot, 0) || std::string_view(reinterpret_cast<const char*>(boot.data()) + 3, 8) != "NTFS    ") {
        return std::nullopt;
    }
    Geometry g;
    g.clusterBytes = std::uint64_t{Get16(boot, 11)} * boot[13];
    const auto perRecord = static_cast<std::int8_t>(boot[64]);
    if (g.clusterBytes == 0 || perRecord == 0 || perRecord < -31) return std::nullopt;
    // A positive value counts clusters per record, a negative one is a power of two: F6h is -10,
    // so 1024 bytes. The check above keeps the shift within range.
    g.recordBytes = perRecord > 0 ? g.clusterBytes * static_cast<std::uint64_t>(perRecord) : 1ull << -perRecord;
    if (g.recordBytes < kFixupStride || g.recordBytes > 65536 || g.recordBytes % kFixupStride != 0) return std::nullopt;
    // Both offsets point straight at record 3. With 4096-byte clusters, 1024-byte records and the
    // table at cluster 4, that is 16384 + 3072 = 19456.
    g.mftOffset = Get64(boot, 48) * g.clusterBytes + kVolumeRecord * g.recordBytes;
    g.mirrorOffset = Get64(boot, 56) * g.clusterBytes + kVolumeRecord * g.recordBytes;
    return g;
}

// The record with its sector ends restored from the update sequence array; false when the
// record is not intact.
bool Unprotect(std::vector<std::uint8_t>& record, std::size_t& usaOffset) {
    if (std::string_view(reinterpret_cast<const char*>(record.data()), 4) != "FILE") return false;
    usaOffset = Get16(record, 4);
    const std::size_t count = Get16(record, 6);
    // The array holds the sequence number plus one saved word per stride, so a 1024-byte record
    // needs a count of 3. The bounds test makes the array reads below stay inside the record.
    if (count != record.size() / kFixupStride + 1 || usaOffset + 2 * count > record.size()) return false;
    const std::uint16_t usn = Get16(record, usaOffset);
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t end = i * kFixupStride - 2;
        // Each stride must still end in the sequence number; a mismatch means that the sectors
        // were not all written together.
        if (Get16(record, end) != usn) return false;
        record[end] = record[usaOffset + 2 * i];
        record[end + 1] = record[usaOffset + 2 * i + 1];
    }
    return true;
}

// The reverse of Unprotect, with the same sequence number as before. The real bytes are saved into
// the array before the number covers them.
void Protect(std::vector<std::uint8_t>& record, std::size_t usaOffset) {
    const std::size_t count = Get16(record, 6);
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t end = i * kFixupStride - 2;
        record[usaOffset + 2 * i] = record[end];
        record[usaOffset + 2 * i + 1] = record[end + 1];
        record[end] = record[usaOffset];
        record[end + 1] = record[usaOffset + 1];
    }
}

// Byte offset of the name unit inside the unprotected record, if the record holds it.
std::optional<std::size_t> NameUnit(const std::vector<std::uint8_t>& record, std::size_t index) {
    std::size_t at = Get16(record, 20);
    // Each attribute is at least 24 bytes long, so the walk always advances and ends at the
    // marker, at a bad length or at the record's end.
    while (at + 24 <= record.size()) {
        const std::uint32_t type = Get32(record, at);
        const std::uint32_t length = Get32(record, at + 4);
        if (type == kEndMarker || length < 24 || at + length > record.size()) return std::nullopt;
        if (type == kVolumeNameType) {
            if (record[at + 8] != 0) return std::nullopt;  // the name is always resident
            const std::uint32_t valueLength = Get32(record, at + 16);
            const std::size_t valueOffset = Get16(record, at + 20);
            // The whole unit has to lie inside the value: index 2 needs a value of at least 6
            // bytes. A name can thus be changed but not lengthened.
            if (valueOffset + valueLength > length || 2 * (index + 1) > valueLength) return std::nullopt;
            return at + valueOffset + 2 * index;
        }
        at += length;
    }
    return std::nullopt;
}

bool ReplaceIn(PositionalFile& file, std::uint64_t offset, std::size_t recordBytes, std::size_t index, char16_t from, char16_t to) {
    std::vector<std::uint8_t> record(recordBytes);
    std::size_t usaOffset = 0;
    if (!file.ReadAt(record, offset) || !Unprotect(record, usaOffset)) return false;
    const auto unit = NameUnit(record, index);
    // Comparing first means that a wrong index or a repeated call fails without writing anything.
    if (!unit || Get16(record, *unit) != from) return false;
    record[*unit] = static_cast<std::uint8_t>(to & 0xFF);
    record[*unit + 1] = static_cast<std::uint8_t>(to >> 8);
    Protect(record, usaOffset);
    return file.WriteAt(record, offset);
}

}  // namespace

bool ReplaceNtfsVolumeNameUnit(const std::filesystem::path& image, std::size_t index, char16_t from, char16_t to) {
    const std::unique_ptr<PositionalFile> file = PositionalFile::Open(image);
    if (!file) return false;
    bool done = false;
    if (const auto g = ReadGeometry(*file)) {
        const auto bytes = static_cast<std::size_t>(g->recordBytes);
        done = ReplaceIn(*file, g->mftOffset, bytes, index, from, to);
        // The mirror keeps the first records; a volume whose mirror disagrees is repaired by
        // checkers, so it follows the record.
        if (done) done = ReplaceIn(*file, g->mirrorOffset, bytes, index, from, to);
    }
    return done;
}

}  // namespace kmp::sim
