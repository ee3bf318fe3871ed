#include "production/production_log.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <memory>
#include <system_error>

#include "device/flash_commands.h"
#include "platform/locked_file.h"
#include "platform/services.h"
#include "production/yield_file.h"

namespace kmp {
namespace {

constexpr std::int64_t kMaxLogIndex = 100000;
constexpr int kOpenRetries = 6;
constexpr std::uint32_t kOpenRetrySleepMs = 10;

// The error_code form does not throw; a path that cannot be queried counts as not existing.
bool Exists(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

void ShowOpenFailure() {
    platform::GetDialogs().ShowMessage({platform::MessageStyle::System, "Error", "Fail to open/create log file!",
                                        platform::MessageIcon::Error});
}

// Opens an existing file with other writers denied; a file that exists but is held gets
// six more tries, 10 ms apart.
std::unique_ptr<platform::LockedFile> OpenExisting(const std::filesystem::path& file) {
    auto opened = platform::LockedFile::Open(file, platform::LockedOpen::Existing);
    // A missing file is returned as null at once, since waiting helps only when another program
    // holds it.
    if (opened || !Exists(file)) return opened;
    for (int attempt = 0; attempt < kOpenRetries && !opened; ++attempt) {
        platform::GetClock().SleepMs(kOpenRetrySleepMs);
        opened = platform::LockedFile::Open(file, platform::LockedOpen::Existing);
    }
    return opened;
}

// A new file with its header; null when either fails.
std::unique_ptr<platform::LockedFile> CreateWithHeader(const std::filesystem::path& file) {
    if (!EnsureLogFolder()) return nullptr;
    auto created = platform::LockedFile::Open(file, platform::LockedOpen::CreateNew);
    if (created && !created->Append(kLogHeader)) return nullptr;
    return created;
}

// The highest number that begins a line of the file (rows and the fixture's substitute lines
// begin with their number and a TAB); 0 when there is none.
std::int64_t HighestRowNumber(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::int64_t highest = 0;
    for (std::string line; std::getline(in, line);) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
        if (error == std::errc{} && end != line.data() && end < line.data() + line.size() && *end == '\t' &&
            line.front() != '-' && line.front() != '+') {
            highest = std::max(highest, number);
        }
    }
    return highest;
}

// Only a result of exactly 1 counts as a successful read.
bool BridgeReadFlash(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer) {
    return ReadFlash(path, address, buffer) == 1;
}

}  // namespace

std::filesystem::path ProductionLog::FileOf(std::int64_t index) const {
    return LogFolderPath() / LogFileName(day_, index);
}

std::filesystem::path ProductionLog::CurrentFile() const { return chosen_ ? FileOf(index_) : std::filesystem::path(); }

// Example: with 000 and 001 present the probe stops at 2 and steps back to 1; if 001 has 83000
// bytes or more, index 2 is chosen. The probe ends at the first missing number, so files beyond a
// gap are not seen.
void ProductionLog::ChooseFile() {
    day_ = platform::GetSystem().LocalNow();
    chosen_ = true;
    std::int64_t i = 0;
    while (i < kMaxLogIndex) {
        if (!Exists(FileOf(i))) {
            if (i > 0) --i;
            break;
        }
        ++i;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(FileOf(i), ec);
    // With no file for the day, file_size sets ec and the index stays 0.
    if (!ec && size >= kLogSizeLimit) ++i;
    index_ = i;
}

bool ProductionLog::WriteRunRows(const LogRun& run) {
    if (!chosen_) ChooseFile();
    std::filesystem::path current = FileOf(index_);
    std::unique_ptr<platform::LockedFile> file;
    if (Exists(current)) {
        file = OpenExisting(current);
    } else {
        file = CreateWithHeader(current);
    }
    if (!file) {
        ShowOpenFailure();
        return false;
    }

    const auto size = file->Size();
    if (!size) {
        ShowOpenFailure();
        return false;
    }
    if (*size >= kLogSizeLimit) {
        file->Close();
        ++index_;
        current = FileOf(index_);
        file = Exists(current) ? OpenExisting(current) : CreateWithHeader(current);
        if (!file) {
            ShowOpenFailure();
            return false;
        }
    }

    LogRowContext context;
    context.settings = run.settings;
    context.controls = run.controls;
    context.eepromToLog = run.eepromToLog;
    context.now = platform::GetSystem().LocalNow();
    context.eppPhase = run.eppPhase;
    context.readFlash = run.readFlash ? run.readFlash : LogFlashReader(BridgeReadFlash);
    context.debugOutput = [](std::string_view line) { platform::GetSystem().DebugOutput(line); };

    const bool fixture = run.settings->EnEPPTypeC != 0;
    std::int64_t last = HighestRowNumber(current);
    std::int64_t k = 0;
    for (const PortData& port : run.ports) {
        if (port.Selected == 0) continue;
        ++k;
        std::int64_t number = std::int64_t{run.settings->TotalTestCount} - run.activePortCount + k;
        if (number < 1 || number <= last) number = last + 1;
        last = number;
        std::string row = BuildLogRow(context, port, number);
        if (fixture) {
            if (run.eppPhase >= 0 && run.eppPhase < 3) {
                phaseTexts_[static_cast<std::size_t>(run.eppPhase)] = CutPhaseText(std::move(row));
            }
        } else if (!file->Append(row)) {
            // A row that cannot be written leaves the log unusable for this run.
            ShowOpenFailure();
            return false;
        }
    }
    if (!file->Close()) {
        ShowOpenFailure();
        return false;
    }
    return true;
}

// Needs a log file that exists and has content; it never creates one. The three phase texts are
// left in place, so ClearPhaseTexts must run before the next sequence.
bool ProductionLog::WriteTypeCSummary(const TypeCSummary& summary, std::int32_t& runFailed) {
    auto file = chosen_ ? OpenExisting(CurrentFile()) : nullptr;
    const auto size = file ? file->Size() : std::nullopt;
    if (!file || !size || *size == 0) {
        if (file) file->Close();
        platform::GetDialogs().ShowMessage({platform::MessageStyle::Plain, "", "Open log file Fail !!"});
        return false;
    }

    std::string block;
    // A pass needs both a clear runFailed and exactly one counted device; a run that found no
    // device takes the fail block.
    if (runFailed == 0 && summary.deviceCount == 1) {
        block = "---EPP Pass------------\r\n";
        for (const std::string& text : phaseTexts_) block += text;
    } else {
        block = "---EPP Fail------------\r\n";
        char number[32];
        std::snprintf(number, sizeof number, "%06d", summary.totalTestCount);
        const std::string lead = std::string(number) + "\t" + LogTimeText(platform::GetSystem().LocalNow()) + "\t";
        for (int k = 0; k < 3; ++k) {
            const std::string& text = phaseTexts_[static_cast<std::size_t>(k)];
            // Tells a stored row from an empty text. The number and time alone fill 27 characters
            // of a row and the identity cell adds more than 3, so a row from BuildLogRow passes.
            if (text.size() > 30) {
                block += text;
                continue;
            }
            const std::string bypassed = lead + "---CC" + std::to_string(k) +
                                         " Test : Because the previous test item failed, bypassing following "
                                         "test items. ------\r\n";
            if (summary.eppPhase == 0) {
                block += k == 0 ? lead + "---CC1 Firmware Update : Device not found. ------\r\n" : bypassed;
            } else if (runFailed == 0) {
                block += lead + "---CC" + std::to_string(k) + " Test : Device not found. ------\r\n";
                runFailed = 1;
            } else {
                block += bypassed;
            }
        }
    }
    // The file is closed even when the append fails, and both results decide the return value.
    // This failure shows no box.
    const bool written = file->Append(block);
    const bool closed = file->Close();
    platform::GetClock().SleepMs(1);
    return written && closed;
}

void ProductionLog::ClearPhaseTexts() {
    for (std::string& text : phaseTexts_) text.clear();
}

}  // namespace kmp
