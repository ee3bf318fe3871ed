/*
 * Runs a diskpart script against the bench's simulated disks. RunDiskpartText hands each line to
 * one Session, which matches its words to a command and returns an exit code. The Session carries
 * the selected disk and partition from line to line, so a disk must be selected before the
 * commands that work on one, and assign and format also need a partition, either selected or just
 * created. Commands that depend on the partition layout read it from the disk again, and those
 * that write a table here finish with a Rescan.
 */
#include "sim/diskpart_standin.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "sim/format_tools.h"
#include "sim/partition_tables.h"

namespace kmp::sim {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
const std::string kReservedName = "Microsoft reserved partition";
const std::string kBasicDataName = "Basic data partition";

std::string Lower(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Splits at blanks and lowercases, with no regard for quotes, so it suits command words but not a
// quoted label.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(Lower(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(Lower(word));
    return words;
}

// Accepts digits with an optional leading minus: "-5" gives -5, while "-", "+5" and "5x" give
// nullopt. The 12-character cap keeps the multiplication far from overflowing 64 bits.
std::optional<std::int64_t> Number(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -value : value;
}

// Rounds up to a multiple of a non-zero step: with 2048, 2049 becomes 4096 and 2048 stays as it
// is.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t to) { return (value + to - 1) / to * to; }

// The options of a format line: key=value pairs (blanks allowed around "=", values may be
// quoted) and bare flags.
struct FormatOptions {
    std::string fileSystem;
    std::string label;
    bool quick = false;
    std::uint32_t unit = 0;
};

// Parses what follows the word format. An unknown key, an unclosed quote, a unit that is not a
// positive number or an unsupported file system gives nullopt, which Format reports as a syntax
// error. When a key is repeated, the last value wins.
std::optional<FormatOptions> ParseFormat(std::string_view rest) {
    FormatOptions options;
    std::size_t i = 0;
    const auto skip = [&] {
        while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    };
    while (true) {
        skip();
        if (i >= rest.size()) break;
        std::string key;
        while (i < rest.size() && rest[i] != '=' && !std::isspace(static_cast<unsigned char>(rest[i]))) key.push_back(rest[i++]);
        key = Lower(key);
        // Blanks are skipped before looking for "=", so "fs = ntfs" reads as one pair. After a
        // bare flag this merely moves on to the next word.
        skip();
        if (i < rest.size() && rest[i] == '=') {
            ++i;
            skip();
            std::string value;
            if (i < rest.size() && rest[i] == '"') {
                const std::size_t close = rest.find('"', i + 1);
                if (close == std::string_view::npos) return std::nullopt;
                // Quoted text is taken without its quotes, keeping blanks and letter case; only fs
                // is lowercased later.
                value = std::string(rest.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i]))) value.push_back(rest[i++]);
            }
            if (key == "fs") {
                options.fileSystem = Lower(value);
            } else if (key == "label") {
                options.label = value;
            } else if (key == "unit") {
                const auto unit = Number(value);
                if (!unit || *unit <= 0) return std::nullopt;
                options.unit = static_cast<std::uint32_t>(*unit);
            } else {
                return std::nullopt;
            }
        } else if (key == "quick") {
            options.quick = true;
        } else if (key != "override" && key != "noerr" && key != "nowait") {
            // The three flags named above are accepted and have no effect; other bare words are
            // refused.
            return std::nullopt;
        }
    }
    // There is no default file system, so a line without fs= fails here too.
    if (options.fileSystem != "ntfs" && options.fileSystem != "fat32" && options.fileSystem != "exfat") return std::nullopt;
    return options;
}

// Holds the selection between lines. disk_ points to a bridge owned elsewhere, and partition_ 0
// means none is selected, so the bench must outlive the session.
class Session {
public:
    explicit Session(Bench& bench) : bench_(bench) {}

    std::uint32_t Line(std::string_view raw) {
        const std::string_view line = Trim(raw);
        // Blank lines succeed and do not end the script. Trimming also removes the carriage return
        // of a CRLF line, and guarantees that words[0] exists below.
        if (line.empty()) return 0;
        const auto words = Words(line);
        if (words[0] == "rescan" && words.size() == 1) {
            bench_.Disks().RescanAll();
            return 0;
        }
        if (words.size() == 3 && words[0] == "select" && words[1] == "disk") return SelectDisk(words[2]);
        if (words.size() == 3 && words[0] == "select" && words[1] == "partition") return SelectPartition(words[2]);
        if (words.size() == 1 && words[0] == "clean") return Clean();
        if (words.size() == 2 && words[0] == "convert" && words[1] == "gpt") return ConvertGpt();
        if (words.size() == 3 && words[0] == "create" && words[1] == "partition" && words[2] == "primary") return CreatePrimary();
        if (words.size() == 1 && words[0] == "assign") return Assign();
        // Passes on the original text rather than the split words, so a quoted label survives; 6
        // is the length of "format".
        if (words[0] == "format") return Format(line.substr(6));
        return kDiskpartSyntaxError;
    }

private:
    // Asks for the drive on each call instead of keeping it, so callers need one null check for
    // both no selection and a bridge without a drive.
    AtaDrive* Disk() { return disk_ != nullptr ? SimDisks::DiskOf(*disk_) : nullptr; }

    std::uint32_t SelectDisk(const std::string& text) {
        // The old selection is dropped before the argument is checked, so a failed select leaves
        // nothing selected.
        disk_ = nullptr;
        partition_ = 0;
        const auto number = Number(text);
        if (!number || *number < 0) return kDiskpartBadArguments;
        for (std::size_t i = 0; i < bench_.BridgeCount(); ++i) {
            SimBridge& bridge = bench_.Bridge(i);
            // A matching number is not enough: the bridge must also be present, not act as a
            // CD-ROM and have a drive behind it.
            if (bridge.DiskNumber() == static_cast<std::uint64_t>(*number) && !bridge.IsCdrom() && bridge.Present() &&
                SimDisks::DiskOf(bridge) != nullptr) {
                disk_ = &bridge;
                return 0;
            }
        }
        return kDiskpartBadArguments;
    }

    std::uint32_t SelectPartition(const std::string& text) {
        // A failed select clears the partition but keeps the disk.
        partition_ = 0;
        const auto number = Number(text);
        if (Disk() == nullptr || !number || *number <= 0) return kDiskpartBadArguments;
        const DiskTable table = ReadDiskTable(*Disk());
        const bool found = std::any_of(table.partitions.begin(), table.partitions.end(),
                                       [&](const FoundPartition& p) { return p.number == *number; });
        if (!found) return kDiskpartBadArguments;
        partition_ = static_cast<std::uint32_t>(*number);
        return 0;
    }

    std::uint32_t Clean() {
        if (Disk() == nullptr) return kDiskpartBadArguments;
        if (disk_->DiskNumber() == 0) return kDiskpartServiceFailed;  // the system disk
        return bench_.Disks().Clean(*disk_) ? 0 : kDiskpartServiceFailed;
    }

    std::uint32_t ConvertGpt() {
        AtaDrive* disk = Disk();
        if (disk == nullptr) return kDiskpartBadArguments;
        const DiskTable table = ReadDiskTable(*disk);
        // An existing GPT is refused even when it is empty; a raw disk or an MBR without
        // partitions passes.
        if (table.style == platform::PartitionStyle::Gpt || !table.partitions.empty()) return kDiskpartServiceFailed;
        const std::uint64_t size = disk->Config().logicalSectorSize;
        const std::uint64_t sectors = disk->Config().sectors;
        GptTable gpt = EmptyGpt(sectors, static_cast<std::uint32_t>(size), RandomGuid());
        const std::uint64_t reserved = ReservedPartitionBytes(disk->CapacityBytes()) / size;
        // At least 2 MiB must remain beyond the reserved partition. Adding on the right avoids an
        // unsigned subtraction that could wrap. With 512-byte sectors and a 32 MiB reserve, the
        // usable range must span 65536 + 4096 sectors.
        if (gpt.lastUsableLba < gpt.firstUsableLba + reserved + 2 * kMiB / size) return kDiskpartServiceFailed;
        GptEntry msr;
        msr.slot = 0;
        msr.type = platform::kGptReservedType;
        msr.id = RandomGuid();
        msr.firstLba = gpt.firstUsableLba;
        // The last LBA is inclusive: a start of 34 and 65536 sectors end at 65569.
        msr.lastLba = gpt.firstUsableLba + reserved - 1;
        msr.name = kReservedName;
        gpt.entries.push_back(msr);
        if (!WriteGpt(*disk, gpt)) return kDiskpartServiceFailed;
        bench_.Disks().Rescan(*disk_);
        return 0;
    }

    // Gives the new partition the space from the last existing one to the end of the disk,
    // ignoring gaps between earlier partitions, and selects it so that assign or format can follow
    // directly.
    std::uint32_t CreatePrimary() {
        AtaDrive* disk = Disk();
        if (disk == nullptr) return kDiskpartBadArguments;
        const std::uint64_t size = disk->Config().logicalSectorSize;
        const std::uint64_t sectors = disk->Config().sectors;
        // 2048 sectors of 512 bytes; the floor of 1 keeps AlignUp from dividing by zero when a
        // sector exceeds 1 MiB.
        const std::uint64_t align = std::max<std::uint64_t>(1, kMiB / size);
        DiskTable table = ReadDiskTable(*disk);
        if (table.style == platform::PartitionStyle::Gpt) {
            GptTable gpt = *table.gpt;
            std::uint64_t start = gpt.firstUsableLba;
            // lastLba is inclusive, hence the + 1. A partition ending at 65569 gives 65570, which
            // is then aligned to 67584.
            for (const GptEntry& e : gpt.entries) start = std::max(start, e.lastLba + 1);
            start = AlignUp(start, align);
            if (start > gpt.lastUsableLba || gpt.entries.size() >= gpt.entryCount) return kDiskpartServiceFailed;
            GptEntry data;
            data.slot = 0;
            // Finds the lowest free slot, since the used ones need not be contiguous.
            while (std::any_of(gpt.entries.begin(), gpt.entries.end(), [&](const GptEntry& e) { return e.slot == data.slot; })) {
                ++data.slot;
            }
            data.type = platform::kGptBasicDataType;
            data.id = RandomGuid();
            data.firstLba = start;
            data.lastLba = gpt.lastUsableLba;
            data.name = kBasicDataName;
            gpt.entries.push_back(data);
            std::sort(gpt.entries.begin(), gpt.entries.end(), [](const GptEntry& a, const GptEntry& b) { return a.slot < b.slot; });
            if (!WriteGpt(*disk, gpt)) return kDiskpartServiceFailed;
            partition_ = static_cast<std::uint32_t>(gpt.entries.size());
        } else {
            std::vector<std::uint8_t> sector0(static_cast<std::size_t>(size), 0);
            if (!disk->ReadSectors(0, sector0)) return kDiskpartServiceFailed;
            // A sector that does not decode as an MBR starts from an empty table.
            MbrTable mbr = DecodeMbr(sector0).value_or(MbrTable{});
            // Only a raw disk gets a new signature, and the set low bit keeps it from being zero.
            if (table.style == platform::PartitionStyle::Raw) mbr.signature = static_cast<std::uint32_t>(RandomGuid()[0] | 1u);
            std::uint64_t start = align;
            // Offsets and lengths are in bytes; the quotient is the first sector after the
            // partition. On an empty disk start stays at the 1 MiB boundary.
            for (const FoundPartition& p : table.partitions) start = std::max(start, (p.offset + p.length) / size);
            start = AlignUp(start, align);
            const auto slot = std::find_if(mbr.slots.begin(), mbr.slots.end(), [](const MbrSlot& s) { return s.type == 0; });
            if (slot == mbr.slots.end() || start >= sectors) return kDiskpartServiceFailed;
            const std::uint64_t count = sectors - start;
            // The slot stores start and count in 32 bits, so larger values are refused instead of
            // being truncated by the casts below.
            if (start > 0xFFFFFFFFu || count > 0xFFFFFFFFu) return kDiskpartServiceFailed;
            *slot = MbrSlot{0, platform::kMbrTypeNtfsExfat, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(count)};
            EncodeMbr(sector0, mbr, 255, 63);
            if (!disk->WriteSectors(0, sector0)) return kDiskpartServiceFailed;
            partition_ = static_cast<std::uint32_t>(table.partitions.size() + 1);
        }
        bench_.Disks().Rescan(*disk_);
        return 0;
    }

    std::uint32_t Assign() {
        if (Disk() == nullptr || partition_ == 0) return kDiskpartBadArguments;
        bench_.Disks().Rescan(*disk_);
        return bench_.Disks().Assign(*disk_, partition_) ? 0 : kDiskpartServiceFailed;
    }

    std::uint32_t Format(std::string_view rest) {
        AtaDrive* disk = Disk();
        // The selection is checked before the options, so a malformed line with no partition
        // selected answers 2, not 5.
        if (disk == nullptr || partition_ == 0) return kDiskpartBadArguments;
        const auto options = ParseFormat(rest);
        if (!options) return kDiskpartSyntaxError;
        const DiskTable table = ReadDiskTable(*disk);
        // partition_ may be out of date, for example after a clean, which does not reset it, so
        // the number is looked up again in the current table.
        const auto part = std::find_if(table.partitions.begin(), table.partitions.end(),
                                       [&](const FoundPartition& p) { return p.number == partition_; });
        if (part == table.partitions.end()) return kDiskpartBadArguments;
        if (part->style == platform::PartitionStyle::Gpt && part->gptType != platform::kGptBasicDataType) {
            return kDiskpartServiceFailed;  // the reserved partition holds no volume
        }
        FormatJob job;
        job.fileSystem = options->fileSystem;
        job.label = options->label;  // as quoted, blanks included
        job.clusterBytes = options->unit;
        // Converted from bytes to sectors: an offset of 1 MiB is 2048 sectors of 512 bytes.
        job.hiddenSectors = static_cast<std::uint32_t>(part->offset / disk->Config().logicalSectorSize);
        const auto code = FormatPartition(*disk, part->offset, part->length, job, bench_.WorkDir() / "scratch");
        // A run that yields no exit code counts as a failure, like a non-zero one.
        if (!code || *code != 0) return kDiskpartServiceFailed;
        // Reached only after a successful format, so a failed one leaves the volume's folder
        // alone.
        bench_.Disks().ClearVolumeFolder(*disk_, partition_);
        bench_.Disks().Rescan(*disk_);
        return 0;
    }

    Bench& bench_;
    SimBridge* disk_ = nullptr;
    std::uint32_t partition_ = 0;
};

}  // namespace

std::uint64_t ReservedPartitionBytes(std::uint64_t diskBytes) {
    return diskBytes >= 16ull * 1024 * kMiB ? 128 * kMiB : 32 * kMiB;
}

// Stops at the first non-zero code without undoing the lines already run. An empty script returns
// 0.
std::uint32_t RunDiskpartText(Bench& bench, std::string_view script) {
    Session session(bench);
    while (!script.empty()) {
        const std::size_t end = script.find('\n');
        // On a last line without a newline, end is npos and substr takes the rest, so that line
        // still runs.
        const std::string_view line = script.substr(0, end);
        if (const std::uint32_t code = session.Line(line); code != 0) return code;
        if (end == std::string_view::npos) break;
        script.remove_prefix(end + 1);
    }
    return 0;
}

}  // namespace kmp::sim
