/*
 * Plays the disk tools on bench disks. The diskpart and batch runs first take any outcome set for
 * them, note the text they were given and then act on it; FormatEx counts its call and formats
 * directly. Batch and FormatEx both turn a drive letter into a volume, partition and disk, format
 * the partition's byte range, and then clear the volume's host folder. mutex_ guards the settings
 * and records and is released before disks are touched or callbacks run.
 */
#include "sim/sim_system_tools.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sim/bench.h"
#include "sim/diskpart_standin.h"
#include "sim/format_tools.h"

namespace kmp::sim {
namespace {

constexpr std::uint32_t kDiskpartCannotOpenScript = 3;
constexpr std::uint32_t kFormatFailed = 4;
constexpr std::uint32_t kBatchNotUnderstood = 1;

// The file's content has no meaning, since RunDiskpart only tests that a regular file is there.
// Removal uses the error_code form, so a failure to remove does not throw.
void PlaceFile(const std::filesystem::path& path, bool present) {
    std::error_code ec;
    if (present) {
        std::ofstream(path) << "bench tool\n";
    } else {
        std::filesystem::remove(path, ec);
    }
}

// nullopt means the file could not be opened; an empty file gives an empty string, so callers can
// tell the two apart.
std::optional<std::string> ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "512", "4096", "8192", "16K", "32K", "64K" to bytes.
std::optional<std::uint32_t> ClusterBytes(const std::string& text) {
    // Texts must match exactly: "16K" gives 16384, while "16384" or "16k" is refused.
    static const std::pair<const char*, std::uint32_t> kTexts[] = {
        {"512", 512}, {"4096", 4096}, {"8192", 8192}, {"16K", 16384}, {"32K", 32768}, {"64K", 65536}};
    for (const auto& [name, bytes] : kTexts) {
        if (text == name) return bytes;
    }
    return std::nullopt;
}

// Takes exactly a letter and a colon, so "e:" gives 'E' but "e:\" gives nullopt. The casts matter
// because isalpha and toupper are undefined for negative char values.
std::optional<char> DriveOf(const std::string& token) {
    if (token.size() != 2 || token[1] != ':' || !std::isalpha(static_cast<unsigned char>(token[0]))) return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
}

std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

SimSystemTools::SimSystemTools(Bench& bench) : bench_(bench) {}

// The caller must hold mutex_, as this changes the counter. With runs at 2, the next two calls
// return the set outcome and the third returns Runs. A negative count is not decremented, so that
// outcome stays until it is set again.
ToolOutcome SimSystemTools::Take(ToolOutcome& outcome, int& runs) {
    if (runs == 0) return ToolOutcome::Runs;
    if (runs > 0) --runs;
    return outcome;
}

platform::ToolRun SimSystemTools::RunDiskpart(const std::filesystem::path& script, std::chrono::milliseconds /*limit*/) {
    int run = 0;
    std::optional<std::uint32_t> forced;
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // An absent tool returns before Take, so a planned outcome is not used up and no run is
        // counted.
        if (!std::filesystem::is_regular_file(bench_.System().SystemFolder() / "diskpart.exe")) return {};
        const ToolOutcome outcome = Take(diskpartOutcome_, diskpartOutcomeRuns_);
        if (outcome == ToolOutcome::CannotStart) return {};
        const auto read = ReadWhole(script);
        // An unreadable script is still recorded, as an empty string, so that run numbers stay
        // equal to positions in scripts_: the first entry is run 1. Runs that cannot start are not
        // numbered.
        scripts_.push_back(read.value_or(""));
        run = static_cast<int>(scripts_.size());
        if (outcome == ToolOutcome::HangsUntilKilled) return {true, true, 0};
        if (!read) return {true, false, kDiskpartCannotOpenScript};
        text = *read;
        // The loop goes on after a match, so the code set last for a run wins.
        for (const auto& [which, code] : exitOnRun_) {
            if (which == run) forced = code;
        }
    }
    // A forced code skips the script altogether, so the disks stay as they were.
    if (forced) return {true, false, *forced};
    return {true, false, RunDiskpartText(bench_, text)};
}

// Accepts only the one line shape shown below; other text changes no disk. For example "echo y |
// format.com E: /q /fs:FAT32 /x /a:4096 && echo. |label E: DATA" splits into nine words before the
// chain, giving drive E, file system FAT32, cluster 4096 and label DATA.
std::uint32_t SimSystemTools::RunBatchLine(const std::string& line) {
    // echo y | format.com X: /q /fs:FS /x[ /a:TEXT] && echo. |label X: LABEL
    const std::size_t chain = line.find(" && ");
    if (chain == std::string::npos) return kBatchNotUnderstood;
    const auto format = Split(line.substr(0, chain));
    const std::string labelPart = line.substr(chain + 4);
    // The size test comes first, which makes the indexes up to 7 valid.
    if (format.size() < 8 || format.size() > 9 || format[0] != "echo" || format[1] != "y" || format[2] != "|" ||
        format[3] != "format.com" || format[5] != "/q" || format[6].rfind("/fs:", 0) != 0 || format[7] != "/x") {
        return kBatchNotUnderstood;
    }
    const auto drive = DriveOf(format[4]);
    std::uint32_t cluster = 0;
    if (format.size() == 9) {
        if (format[8].rfind("/a:", 0) != 0) return kBatchNotUnderstood;
        const auto bytes = ClusterBytes(format[8].substr(3));
        if (!bytes) return kBatchNotUnderstood;
        cluster = *bytes;
    }
    constexpr std::string_view kLabelHead = "echo. |label ";
    if (!drive || labelPart.rfind(kLabelHead, 0) != 0) return kBatchNotUnderstood;
    const std::string labelArgs = labelPart.substr(kLabelHead.size());
    const auto labelDrive = DriveOf(labelArgs.substr(0, 2));
    // Format and label must name the same drive, and a space must follow the colon if anything
    // does. "E:" alone gives an empty label, and "E: MY DISK" keeps its inner space.
    if (!labelDrive || *labelDrive != *drive || (labelArgs.size() > 2 && labelArgs[2] != ' ')) return kBatchNotUnderstood;
    const std::string label = labelArgs.size() > 3 ? labelArgs.substr(3) : std::string();

    const auto volume = bench_.Volumes().Volume(*drive);
    const auto part = bench_.Disks().PartitionOfLetter(*drive);
    if (!volume || volume->bridge == nullptr || !part) return kFormatFailed;
    AtaDrive* disk = SimDisks::DiskOf(*volume->bridge);
    if (disk == nullptr) return kFormatFailed;
    FormatJob job;
    job.fileSystem = format[6].substr(4);
    job.clusterBytes = cluster;
    // The partition's start counted in sectors: an offset of 1048576 bytes with 512-byte sectors
    // gives 2048.
    job.hiddenSectors = static_cast<std::uint32_t>(part->offset / disk->Config().logicalSectorSize);
    const auto code = FormatPartition(*disk, part->offset, part->length, job, bench_.WorkDir() / "scratch");
    if (!code || *code != 0) return kFormatFailed;
    // The volume's files live in a host folder outside the image, so formatting the image alone
    // would leave the old files visible. The label comes last, as in the command chain, because it
    // is written to the newly made file system.
    bench_.Disks().ClearVolumeFolder(*volume->bridge, part->number);
    return bench_.Volumes().SetVolumeLabel(platform::DriveRootFolder(*drive), label).ok ? 0 : 1;
}

// An unreadable batch counts as not started and is not recorded, although it has already used up
// one planned outcome.
platform::ToolRun SimSystemTools::RunFormatBatch(const std::filesystem::path& batch, bool elevate,
                                                 std::chrono::milliseconds /*limit*/) {
    std::optional<std::string> text;
    {
        std::lock_guard lock(mutex_);
        const ToolOutcome outcome = Take(batchOutcome_, batchOutcomeRuns_);
        if (outcome == ToolOutcome::CannotStart) return {};
        text = ReadWhole(batch);
        if (!text) return {};
        batches_.push_back(BatchRun{*text, elevate});
        if (outcome == ToolOutcome::HangsUntilKilled) return {true, true, 0};
    }
    return {true, false, RunBatchLine(*text)};
}

bool SimSystemTools::LoadFormatLibrary() {
    std::lock_guard lock(mutex_);
    // Failed loads are counted too.
    ++libraryLoads_;
    return libraryPresent_;
}

// Runs on the calling thread and ends each path with one done report. A drive that cannot be
// resolved gives done(false) alone, a failed format gives 0 percent and then done(false), and
// success gives 0, 100 and done(true). The lock covers only the counter, so a callback may call
// this object's getters without deadlock.
void SimSystemTools::FormatEx(const platform::FormatExRequest& request, const platform::FormatCallback& callback) {
    {
        std::lock_guard lock(mutex_);
        ++formatExCalls_;
    }
    const auto report = [&](std::uint32_t command, platform::FormatArgument argument) {
        if (callback) callback(command, 0, argument);
    };
    const auto done = [&](bool success) {
        platform::FormatArgument argument;
        argument.success = success;
        report(platform::kFormatDone, argument);
    };
    // Only the first two characters count, so "E:\" and "E:" name the same drive.
    const auto drive = request.root.empty() ? std::nullopt : DriveOf(request.root.substr(0, 2));
    const auto volume = drive ? bench_.Volumes().Volume(*drive) : std::nullopt;
    const auto part = drive ? bench_.Disks().PartitionOfLetter(*drive) : std::nullopt;
    AtaDrive* disk = volume && volume->bridge != nullptr ? SimDisks::DiskOf(*volume->bridge) : nullptr;
    if (disk == nullptr || !part) return done(false);
    platform::FormatArgument progress;
    progress.percent = 0;
    report(platform::kFormatProgress, progress);
    FormatJob job;
    job.fileSystem = request.fileSystemName;
    job.label = request.label;
    job.clusterBytes = request.clusterBytes;
    job.hiddenSectors = static_cast<std::uint32_t>(part->offset / disk->Config().logicalSectorSize);
    const auto code = FormatPartition(*disk, part->offset, part->length, job, bench_.WorkDir() / "scratch");
    if (!code || *code != 0) return done(false);
    bench_.Disks().ClearVolumeFolder(*volume->bridge, part->number);
    progress.percent = 100;
    report(platform::kFormatProgress, progress);
    done(true);
}

void SimSystemTools::SetDiskpartPresent(bool present) {
    PlaceFile(bench_.System().SystemFolder() / "diskpart.exe", present);
}

// RunFormatBatch does not look for this file itself; its presence shows only to code that checks
// the system folder.
void SimSystemTools::SetFormatToolPresent(bool present) {
    PlaceFile(bench_.System().SystemFolder() / "format.com", present);
}

void SimSystemTools::SetFormatLibraryPresent(bool present) {
    std::lock_guard lock(mutex_);
    libraryPresent_ = present;
}

// Replaces any earlier plan: zero runs cancels it, and a negative number keeps the outcome in
// force.
void SimSystemTools::SetDiskpartOutcome(ToolOutcome outcome, int runs) {
    std::lock_guard lock(mutex_);
    diskpartOutcome_ = outcome;
    diskpartOutcomeRuns_ = runs;
}

void SimSystemTools::SetBatchOutcome(ToolOutcome outcome, int runs) {
    std::lock_guard lock(mutex_);
    batchOutcome_ = outcome;
    batchOutcomeRuns_ = runs;
}

// Entries are kept after use, and a run number that has already passed has no effect.
void SimSystemTools::SetDiskpartExitOnRun(int run, std::uint32_t exitCode) {
    std::lock_guard lock(mutex_);
    exitOnRun_.emplace_back(run, exitCode);
}

std::vector<std::string> SimSystemTools::DiskpartScripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
}

std::vector<BatchRun> SimSystemTools::Batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

int SimSystemTools::FormatExCalls() const {
    std::lock_guard lock(mutex_);
    return formatExCalls_;
}

int SimSystemTools::LibraryLoads() const {
    std::lock_guard lock(mutex_);
    return libraryLoads_;
}

}  // namespace kmp::sim
