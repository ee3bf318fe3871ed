#pragma once
// The production log: one file per day of program start in the folder "log" beside the
// program, rows appended after each run, and in Type-C fixture mode the three phase rows of a
// device kept until the START handler writes them with a verdict.
//
// Threads: the window thread only, after the workers of a run have ended.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "production/production_log_rows.h"

namespace kmp {

// One run's rows (`WriteRunRows`).
struct LogRun {
    const MPSetting* settings = nullptr;  // the live settings after the run's advances
    RunControls controls{};
    // Row k is numbered TotalTestCount (of `settings`, after the run's count) - this + k, so that
    // a device keeps its number across the fixture's phases. A number below 1 or one the file
    // holds already (a run stopped at the serial maximum counts fewer devices than it has
    // rows) is replaced by the next number after the file's highest.
    std::int32_t activePortCount = 0;
    std::array<PortData, kPortSlotCount> ports{};  // snapshots taken after the last count
    std::int32_t eppPhase = 0;            // the fixture phase of this run
    bool eepromToLog = false;             // MPEEPROMToLog
    LogFlashReader readFlash;             // empty: the bridge's ReadFlash
};

// The verdict of a Type-C sequence (`WriteTypeCSummary`).
struct TypeCSummary {
    std::int32_t totalTestCount = 0;
    std::int32_t deviceCount = 0;  // devices the last run counted
    std::int32_t eppPhase = 0;     // the phase the sequence ended in
};

class ProductionLog {
public:
    // The log choice at program start: reads the local date once and picks the index (the
    // last existing file of the day, or the next when that one is full).
    void ChooseFile();

    [[nodiscard]] std::int64_t CurrentIndex() const { return index_; }
    // The current log file (it may not exist yet); empty before the choice.
    [[nodiscard]] std::filesystem::path CurrentFile() const;

    // Appends one row per selected port in slot order (a new file begins with the header, a
    // full one moves on to the next index first). In fixture mode the rows are kept as the
    // phase's text instead. False after the "Fail to open/create log file!" box.
    bool WriteRunRows(const LogRun& run);

    // Appends the verdict and the three phase texts. False, after "Open log file Fail !!",
    // when the file cannot be opened or is empty. May set `runFailed` to 1.
    bool WriteTypeCSummary(const TypeCSummary& summary, std::int32_t& runFailed);

    // The START handler clears these before phase 0.
    void ClearPhaseTexts();
    [[nodiscard]] const std::array<std::string, 3>& PhaseTexts() const { return phaseTexts_; }

private:
    std::filesystem::path FileOf(std::int64_t index) const;

    bool chosen_ = false;
    platform::LocalTime day_{};
    std::int64_t index_ = 0;
    std::array<std::string, 3> phaseTexts_;
};

}  // namespace kmp
