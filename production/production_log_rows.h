#pragma once
// The texts of the production log: the header of a new file, one row per device, and the
// file names. Pure: the rows are built from port snapshots and the settings.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "production/mp_setting.h"
#include "production/port_data.h"

namespace kmp {

// Every new log file begins with these 216 bytes.
inline constexpr std::string_view kLogHeader =
    "No.\t  Date\t   Time\t VID/PID/ManuStr/ProdStr/SN\t vfVIDPID\t vfManuStr\t vfProdStr\t vfDiskName\t"
    " vfVol.\t vfHDDFWRev.\t Usb3.0Check\t F/W\t EEPROM\t FW Check\t ReLink\t Part.\t Format\t R/W\t"
    " Speed\t SW Copy\t FolderCompare\t Result\r\n";

// A file from this size on is full: the next rows go to the next index.
inline constexpr std::uint64_t kLogSizeLimit = 83000;
// A stored fixture-phase row keeps at most this many characters, its CR LF included.
inline constexpr std::size_t kEppPhaseTextMax = 259;

// "YYYYMMDD_NNN.txt": the date of `day` and the index in at least three digits.
[[nodiscard]] std::string LogFileName(const platform::LocalTime& day, std::int64_t index);

// "%04d/%02d/%02d\t%02d:%02d:%02d", no TAB at the end.
[[nodiscard]] std::string LogTimeText(const platform::LocalTime& now);

// Reads the bridge's flash configuration for the third identity form; false when it fails.
using LogFlashReader =
    std::function<bool(const std::string& diskPath, std::uint32_t address, std::span<std::uint8_t> buffer)>;

// What one run's rows are made of.
struct LogRowContext {
    const MPSetting* settings = nullptr;  // as the settings stand after the run's advances
    RunControls controls{};
    bool eepromToLog = false;             // MPEEPROMToLog
    platform::LocalTime now{};            // one reading for every row of the run
    std::int32_t eppPhase = 0;            // fixture mode only: 0, 1 or 2
    LogFlashReader readFlash;             // empty: every flash read fails
    std::function<void(std::string_view)> debugOutput;  // may be empty
};

// The row of one device, numbered `number`. Outside fixture mode it ends in CR LF after the
// result cell; in fixture mode a phase cell follows (and speeds are "--/--" in phase 0).
// Bytes below 20h in any text become blanks, so the columns always hold.
[[nodiscard]] std::string BuildLogRow(const LogRowContext& context, const PortData& port, std::int64_t number);

// A row as a fixture phase keeps it: cut to kEppPhaseTextMax characters, CR LF kept.
[[nodiscard]] std::string CutPhaseText(std::string row);

}  // namespace kmp
