/*
 * Reads and writes MBR and GPT partition tables on a simulated drive. ReadDiskTable is the way in
 * for finding partitions: it decodes sector 0, prefers a GPT that passes the checks of ReadGpt,
 * and otherwise uses the four MBR slots. EmptyGpt lays out a table to be filled with entries, and
 * WriteGpt stores it with its protective MBR and backup copy. Crc32 ties the two directions
 * together: the writer puts checksums over the header and the entries, and the reader refuses a
 * table whose checksums differ.
 */
#include "sim/partition_tables.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "sim/ata_drive.h"

namespace kmp::sim {
namespace {

constexpr std::uint64_t kGptSignature = 0x5452415020494645ull;  // "EFI PART"
constexpr std::uint32_t kGptRevision = 0x00010000;
constexpr std::uint32_t kGptHeaderSize = 92;
constexpr std::uint32_t kGptEntrySize = 128;
// Bounds the memory that counts read from a disk can ask for; 1 MiB holds 8192 entries of 128
// bytes.
constexpr std::uint32_t kMaxGptEntryBytes = 1u << 20;

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}
std::uint64_t Get64(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint64_t{Get32(b, at)} | (std::uint64_t{Get32(b, at + 4)} << 32);
}
void Put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// CHS of an LBA in the three MBR bytes; past cylinder 1023 the classic FE FF FF stands in.
void PutChs(std::span<std::uint8_t> b, std::size_t at, std::uint64_t lba, std::uint32_t heads, std::uint32_t spt) {
    std::uint32_t c = 1023, h = 254, s = 63;
    if (heads != 0 && spt != 0) {
        const std::uint64_t cyl = lba / (std::uint64_t{heads} * spt);
        if (cyl <= 1023) {
            c = static_cast<std::uint32_t>(cyl);
            // Sectors count from 1, heads and cylinders from 0. LBA 2048 with 255 heads and 63
            // sectors is cylinder 0, head 32, sector 33, stored as 20 21 00.
            h = static_cast<std::uint32_t>((lba / spt) % heads);
            s = static_cast<std::uint32_t>(lba % spt) + 1;
        }
    }
    b[at] = static_cast<std::uint8_t>(h);
    // The second byte shares its space: the sector in the low six bits, cylinder bits 8 and 9 in
    // the top two.
    b[at + 1] = static_cast<std::uint8_t>((s & 0x3F) | ((c >> 2) & 0xC0));
    b[at + 2] = static_cast<std::uint8_t>(c & 0xFF);
}

bool IsZeroGuid(const platform::Guid& g) {
    return std::all_of(g.begin(), g.end(), [](std::uint8_t b) { return b == 0; });
}

std::optional<std::vector<std::uint8_t>> ReadBytes(const AtaDrive& drive, std::uint64_t lba, std::uint64_t sectors) {
    const std::uint64_t size = drive.Config().logicalSectorSize;
    // The division rounds down, so one more sector is allowed for an entry area that does not fill
    // its last sector.
    if (sectors == 0 || sectors > (kMaxGptEntryBytes / size) + 1) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors * size));
    if (!drive.ReadSectors(lba, bytes)) return std::nullopt;
    return bytes;
}

std::vector<std::uint8_t> EncodeEntries(const GptTable& table) {
    std::vector<std::uint8_t> entries(std::size_t{table.entryCount} * kGptEntrySize, 0);
    for (const GptEntry& e : table.entries) {
        // Entries are placed by slot number, not by list position. Slots that no entry names stay
        // zero, which marks them unused; a slot beyond the table is skipped.
        if (e.slot >= table.entryCount) continue;
        std::span<std::uint8_t> at(entries.data() + std::size_t{e.slot} * kGptEntrySize, kGptEntrySize);
        std::copy(e.type.begin(), e.type.end(), at.begin());
        std::copy(e.id.begin(), e.id.end(), at.begin() + 16);
        Put64(at, 32, e.firstLba);
        Put64(at, 40, e.lastLba);
        Put64(at, 48, e.attributes);
        for (std::size_t i = 0; i < e.name.size() && i < 36; ++i) {
            // Writes only the low byte of each UTF-16 unit; the high byte is zero from the initial
            // fill. At most 36 units fit.
            at[56 + 2 * i] = static_cast<std::uint8_t>(e.name[i]);
        }
    }
    return entries;
}

std::vector<std::uint8_t> EncodeHeader(const GptTable& table, std::uint32_t sectorSize, std::uint64_t myLba,
                                       std::uint64_t alternateLba, std::uint64_t entriesLba, std::uint32_t entriesCrc) {
    std::vector<std::uint8_t> header(sectorSize, 0);
    Put64(header, 0, kGptSignature);
    Put32(header, 8, kGptRevision);
    Put32(header, 12, kGptHeaderSize);
    Put64(header, 24, myLba);
    Put64(header, 32, alternateLba);
    Put64(header, 40, table.firstUsableLba);
    Put64(header, 48, table.lastUsableLba);
    std::copy(table.diskId.begin(), table.diskId.end(), header.begin() + 56);
    Put64(header, 72, entriesLba);
    Put32(header, 80, table.entryCount);
    Put32(header, 84, kGptEntrySize);
    Put32(header, 88, entriesCrc);
    // Must come last: the checksum covers the 92 header bytes with its own field still zero, so
    // any field set after it would make the header invalid.
    Put32(header, 16, Crc32(std::span<const std::uint8_t>(header.data(), kGptHeaderSize)));
    return header;
}

}  // namespace

// The common reflected CRC-32, as used by zlib: the ASCII digits 123456789 give CBF43926h. The
// table is built once, on the first call.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::optional<MbrTable> DecodeMbr(std::span<const std::uint8_t> sector0) {
    if (sector0.size() < 512 || sector0[510] != 0x55 || sector0[511] != 0xAA) return std::nullopt;
    MbrTable table;
    table.signature = Get32(sector0, 440);
    for (std::size_t i = 0; i < 4; ++i) {
        // The four 16-byte slots start at byte 446. Their CHS fields are ignored and only the LBA
        // start and count are taken.
        const std::size_t at = 446 + 16 * i;
        table.slots[i].status = sector0[at];
        table.slots[i].type = sector0[at + 4];
        table.slots[i].firstLba = Get32(sector0, at + 8);
        table.slots[i].sectorCount = Get32(sector0, at + 12);
    }
    return table;
}

void EncodeMbr(std::span<std::uint8_t> sector0, const MbrTable& table, std::uint32_t heads,
               std::uint32_t sectorsPerTrack) {
    // Bytes 0 to 439, the boot code area, are left as they are. The caller must pass at least 512
    // bytes.
    Put32(sector0, 440, table.signature);
    sector0[444] = 0;
    sector0[445] = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = 446 + 16 * i;
        const MbrSlot& slot = table.slots[i];
        std::fill(sector0.begin() + static_cast<std::ptrdiff_t>(at), sector0.begin() + static_cast<std::ptrdiff_t>(at + 16), 0);
        // An unused slot stays all zero, including the CHS bytes that PutChs would otherwise set.
        if (slot.type == 0 && slot.sectorCount == 0) continue;
        sector0[at] = slot.status;
        PutChs(sector0, at + 1, slot.firstLba, heads, sectorsPerTrack);
        sector0[at + 4] = slot.type;
        // Widened to 64 bits so that start plus count cannot overflow. A start of 2048 with 2048
        // sectors ends at 4095; a zero count uses the start as the end.
        const std::uint64_t last = slot.sectorCount == 0 ? slot.firstLba : std::uint64_t{slot.firstLba} + slot.sectorCount - 1;
        PutChs(sector0, at + 5, last, heads, sectorsPerTrack);
        Put32(sector0, at + 8, slot.firstLba);
        Put32(sector0, at + 12, slot.sectorCount);
    }
    sector0[510] = 0x55;
    sector0[511] = 0xAA;
}

GptTable EmptyGpt(std::uint64_t sectors, std::uint32_t sectorSize, const platform::Guid& diskId) {
    GptTable table;
    table.diskId = diskId;
    table.entryCount = 128;
    // 128 entries take 16384 bytes: 32 sectors of 512 bytes or 4 of 4096. The first usable LBA is
    // then 34 or 6.
    const std::uint64_t entrySectors = (std::uint64_t{table.entryCount} * kGptEntrySize + sectorSize - 1) / sectorSize;
    table.firstUsableLba = 2 + entrySectors;
    // Leaves room at the end for the backup entries and header: 1000 sectors of 512 bytes give 966
    // as the last usable LBA. A disk too small gets 0, a range that ReadGpt rejects.
    table.lastUsableLba = sectors > entrySectors + 2 ? sectors - 2 - entrySectors : 0;
    return table;
}

std::optional<GptTable> ReadGpt(const AtaDrive& drive) {
    const std::uint32_t size = drive.Config().logicalSectorSize;
    const std::uint64_t sectors = drive.Config().sectors;
    if (sectors < 4) return std::nullopt;
    const auto mbrSector = ReadBytes(drive, 0, 1);
    if (!mbrSector) return std::nullopt;
    const auto mbr = DecodeMbr(*mbrSector);
    if (!mbr || std::none_of(mbr->slots.begin(), mbr->slots.end(),
                             [](const MbrSlot& s) { return s.type == platform::kMbrTypeGptProtective; })) {
        return std::nullopt;
    }
    const auto headerSector = ReadBytes(drive, 1, 1);
    if (!headerSector) return std::nullopt;
    std::span<const std::uint8_t> h(*headerSector);
    if (Get64(h, 0) != kGptSignature) return std::nullopt;
    const std::uint32_t headerSize = Get32(h, 12);
    if (headerSize < kGptHeaderSize || headerSize > size) return std::nullopt;
    // The checksum is computed over a copy because its own field has to be zero for that. The
    // header's stated size sets how many bytes count.
    std::vector<std::uint8_t> check(h.begin(), h.begin() + headerSize);
    Put32(check, 16, 0);
    if (Crc32(check) != Get32(h, 16)) return std::nullopt;
    // The header names its own position, and this one was read from LBA 1.
    if (Get64(h, 24) != 1) return std::nullopt;

    GptTable table;
    table.firstUsableLba = Get64(h, 40);
    table.lastUsableLba = Get64(h, 48);
    std::copy(h.begin() + 56, h.begin() + 72, table.diskId.begin());
    const std::uint64_t entriesLba = Get64(h, 72);
    table.entryCount = Get32(h, 80);
    const std::uint32_t entrySize = Get32(h, 84);
    if (table.firstUsableLba > table.lastUsableLba || table.lastUsableLba >= sectors) return std::nullopt;
    if (entrySize < kGptEntrySize || entrySize % 8 != 0 || table.entryCount == 0) return std::nullopt;
    const std::uint64_t entryBytes = std::uint64_t{table.entryCount} * entrySize;
    if (entryBytes > kMaxGptEntryBytes) return std::nullopt;
    const std::uint64_t entrySectors = (entryBytes + size - 1) / size;
    // LBA 0 and 1 hold the MBR and the header, so entries start at 2 or later. The start is tested
    // before the subtraction, which therefore cannot wrap below zero.
    if (entriesLba < 2 || entriesLba >= sectors || entrySectors > sectors - entriesLba) return std::nullopt;
    const auto entries = ReadBytes(drive, entriesLba, entrySectors);
    if (!entries) return std::nullopt;
    // Covers exactly the entries, without the padding after them in the last sector.
    if (Crc32(std::span<const std::uint8_t>(entries->data(), static_cast<std::size_t>(entryBytes))) != Get32(h, 88)) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < table.entryCount; ++i) {
        // Steps by the size the header states but decodes only the first 128 bytes, so larger
        // entries are accepted and their extra bytes ignored.
        std::span<const std::uint8_t> e(entries->data() + std::size_t{i} * entrySize, kGptEntrySize);
        GptEntry entry;
        entry.slot = i;
        std::copy(e.begin(), e.begin() + 16, entry.type.begin());
        // A zero type marks an unused slot. The slot number stored above lets EncodeEntries put
        // each used entry back in its place.
        if (IsZeroGuid(entry.type)) continue;
        std::copy(e.begin() + 16, e.begin() + 32, entry.id.begin());
        entry.firstLba = Get64(e, 32);
        entry.lastLba = Get64(e, 40);
        entry.attributes = Get64(e, 48);
        for (std::size_t c = 0; c < 36; ++c) {
            const std::uint16_t ch = static_cast<std::uint16_t>(e[56 + 2 * c] | (e[57 + 2 * c] << 8));
            if (ch == 0) break;
            // Each unit outside ASCII becomes one question mark, so a surrogate pair gives two.
            entry.name.push_back(ch < 0x80 ? static_cast<char>(ch) : '?');
        }
        table.entries.push_back(entry);
    }
    return table;
}

bool WriteGpt(AtaDrive& drive, const GptTable& table) {
    const std::uint32_t size = drive.Config().logicalSectorSize;
    const std::uint64_t sectors = drive.Config().sectors;
    const std::vector<std::uint8_t> entries = EncodeEntries(table);
    const std::uint64_t entrySectors = (entries.size() + size - 1) / size;
    // Room for the MBR, two headers and two entry areas: 67 sectors at least when an entry area
    // takes 32.
    if (sectors < 2 * entrySectors + 3) return false;
    std::vector<std::uint8_t> entryArea(static_cast<std::size_t>(entrySectors * size), 0);
    std::copy(entries.begin(), entries.end(), entryArea.begin());
    const std::uint32_t entriesCrc = Crc32(entries);

    std::vector<std::uint8_t> mbrSector(size, 0);
    // Sector 0 is read first so that its boot code survives; everything from byte 440 on is then
    // rebuilt.
    if (!drive.ReadSectors(0, mbrSector)) return false;
    MbrTable protective;
    protective.signature = 0;
    // The protective slot covers the disk from LBA 1 on, capped at the largest count that 32 bits
    // hold.
    protective.slots[0] = MbrSlot{0, platform::kMbrTypeGptProtective, 1,
                                  static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors - 1, 0xFFFFFFFFu))};
    std::fill(mbrSector.begin() + 440, mbrSector.end(), 0);
    EncodeMbr(mbrSector, protective, 255, 63);
    // Beyond cylinder 1023 anyway: the protective entry's CHS fields read 00 02 00 / FE FF FF.
    mbrSector[447] = 0x00;
    mbrSector[448] = 0x02;
    mbrSector[449] = 0x00;

    const std::uint64_t backupHeaderLba = sectors - 1;
    // The backup mirrors the front of the disk, with its entries just before its header: on 1000
    // sectors with a 32-sector area, entries at 967 and header at 999.
    const std::uint64_t backupEntriesLba = backupHeaderLba - entrySectors;
    const auto primary = EncodeHeader(table, size, 1, backupHeaderLba, 2, entriesCrc);
    const auto backup = EncodeHeader(table, size, backupHeaderLba, 1, backupEntriesLba, entriesCrc);
    // Stops at the first write that fails; the sectors written before it keep their new contents.
    return drive.WriteSectors(0, mbrSector) && drive.WriteSectors(1, primary) && drive.WriteSectors(2, entryArea) &&
           drive.WriteSectors(backupEntriesLba, entryArea) && drive.WriteSectors(backupHeaderLba, backup);
}

DiskTable ReadDiskTable(const AtaDrive& drive) {
    DiskTable table;
    const std::uint32_t size = drive.Config().logicalSectorSize;
    const std::uint64_t sectors = drive.Config().sectors;
    if (sectors == 0) return table;
    std::vector<std::uint8_t> sector0(size, 0);
    if (!drive.ReadSectors(0, sector0)) return table;
    const auto mbr = DecodeMbr(sector0);
    // No boot signature leaves the table in its default state, without partitions.
    if (!mbr) return table;
    if (auto gpt = ReadGpt(drive)) {
        table.style = platform::PartitionStyle::Gpt;
        std::uint32_t number = 0;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> taken;  // inclusive LBA ranges
        for (const GptEntry& e : gpt->entries) {
            // Counted before the checks, so an entry that is left out still uses up its number: if
            // the second of three overlaps the first, the result has numbers 1 and 3.
            ++number;
            if (e.firstLba < gpt->firstUsableLba || e.lastLba > gpt->lastUsableLba || e.lastLba < e.firstLba) continue;
            const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
                // Both ends are inclusive here, so ranges that share a single sector already
                // overlap. The earlier entry wins.
                return e.firstLba <= t.second && t.first <= e.lastLba;
            });
            if (overlaps) continue;
            taken.emplace_back(e.firstLba, e.lastLba);
            FoundPartition p;
            p.number = number;
            p.style = platform::PartitionStyle::Gpt;
            p.offset = e.firstLba * size;
            p.length = (e.lastLba - e.firstLba + 1) * size;
            p.gptType = e.type;
            table.partitions.push_back(p);
        }
        // Moved only after the loop, which still walks the entries through it.
        table.gpt = std::move(gpt);
        return table;
    }
    if (std::any_of(mbr->slots.begin(), mbr->slots.end(),
                    [](const MbrSlot& s) { return s.type == platform::kMbrTypeGptProtective; })) {
        return table;  // a protective MBR in front of a GPT that fails its checks: no partitions
    }
    table.style = platform::PartitionStyle::Mbr;
    table.mbrSignature = mbr->signature;
    std::uint32_t number = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> taken;
    for (const MbrSlot& slot : mbr->slots) {
        // An empty slot takes no number, unlike a used one that is rejected further down.
        if (slot.type == 0 || slot.sectorCount == 0) continue;
        ++number;
        const std::uint64_t first = slot.firstLba;
        const std::uint64_t end = first + slot.sectorCount;
        // A start of 0 would cover the MBR itself. The end is exclusive, so a partition may reach
        // exactly to the last sector.
        if (first == 0 || end > sectors) continue;
        const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
            // Strict comparisons suit the exclusive ends: a partition may begin at the very sector
            // where another one ends.
            return first < t.second && t.first < end;
        });
        if (overlaps) continue;
        taken.emplace_back(first, end);
        FoundPartition p;
        p.number = number;
        p.style = platform::PartitionStyle::Mbr;
        p.offset = first * size;
        p.length = std::uint64_t{slot.sectorCount} * size;
        p.mbrType = slot.type;
        p.hiddenSectors = slot.firstLba;
        table.partitions.push_back(p);
    }
    return table;
}

platform::Guid RandomGuid() {
    // One generator per thread, seeded on first use, so calls need no lock.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    platform::Guid g{};
    for (std::size_t i = 0; i < g.size(); i += 8) {
        const std::uint64_t v = engine();
        for (std::size_t k = 0; k < 8; ++k) g[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    g[7] = static_cast<std::uint8_t>((g[7] & 0x0F) | 0x40);  // version 4 (little-endian third field)
    // The top two bits become 10, the standard variant: F5h turns into B5h.
    g[8] = static_cast<std::uint8_t>((g[8] & 0x3F) | 0x80);
    return g;
}

}  // namespace kmp::sim
