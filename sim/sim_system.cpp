/*
 * Keeps a small operating system state in memory and answers queries from it. Wall time is never
 * stored: a base in milliseconds plus the virtual clock's reading is split into calendar fields on
 * each request, with the two calendar functions converting in opposite directions. One mutex
 * guards the state that can change after construction, while the folder paths are fixed by the
 * constructor and read without it. Tests put windows and versions in through the setters, the
 * program side consumes them, and getters hand back copies.
 */
#include "sim/sim_system.h"

#include <algorithm>
#include <system_error>

namespace kmp::sim {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Rounds toward minus infinity, where plain division rounds toward zero. For -1 ms the day is then
// -1 and the rest 86,399,999 ms, so the time reads 23:59:59.999 of the day before 1970 instead of
// a negative hour.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Counts years from March, so a leap day falls at the end of its year and needs no special case.
// 1970-01-01 becomes year 1969, era 4, year of era 369, day of year 306; that makes 4 * 146097 +
// 135080 = 719468, and subtracting 719468 gives day 0.
std::int64_t DaysFromCivil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

platform::LocalTime LocalTimeFromMs(std::int64_t msSinceEpoch) {
    const std::int64_t days = FloorDiv(msSinceEpoch, kMsPerDay);
    std::int64_t rest = msSinceEpoch - days * kMsPerDay;
    platform::LocalTime t;
    t.millisecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    t.second = static_cast<int>(rest % 60);
    rest /= 60;
    t.minute = static_cast<int>(rest % 60);
    t.hour = static_cast<int>(rest / 60);
    // Sunday is 0. A remainder of a negative day count lies in -6..0, and adding 11 keeps the sum
    // positive: day -1 gives 10 % 7 = 3, a Wednesday.
    t.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday

    const std::int64_t z = days + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Month 0 is March, so 10 and 11 are January and February, which belong to the next civil
    // year; the year line below adds that one and needs the month set first.
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    return t;
}

SimSystem::SimSystem(VirtualClock& clock, const std::filesystem::path& workDir)
    : clock_(clock),
      programFolder_(workDir / "program"),
      tempFolder_(workDir / "temp"),
      systemFolder_(workDir / "system32"),
      extended_(platform::VersionRecord{10, 0, 0}),
      basic_(platform::VersionRecord{10, 0, 0}) {
    // The error_code overloads keep a folder that cannot be made from throwing here; one that
    // already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(programFolder_, ec);
    std::filesystem::create_directories(tempFolder_, ec);
    std::filesystem::create_directories(systemFolder_, ec);
    SetBaseTime(platform::LocalTime{2026, 1, 7, 0, 12, 0, 0, 0});
}

std::optional<platform::VersionRecord> SimSystem::QueryVersion(bool extended) {
    std::lock_guard lock(mutex_);
    if (extended) return extended_;
    if (!basic_) return std::nullopt;
    platform::VersionRecord basic = *basic_;
    // Cleared on the copy, so the stored record keeps its service pack.
    basic.servicePackMajor = 0;  // the basic form has no service pack
    return basic;
}

std::filesystem::path SimSystem::ProgramFolder() { return programFolder_; }
std::filesystem::path SimSystem::TempFolder() { return tempFolder_; }
std::filesystem::path SimSystem::SystemFolder() { return systemFolder_; }
std::string SimSystem::NamedObjectPrefix() { return "kmp-" + programFolder_.parent_path().filename().string() + "-"; }

// Looks at the real host file system and follows links. A missing path and one whose status cannot
// be read both give nullopt.
std::optional<std::uint32_t> SimSystem::FileAttributes(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return std::nullopt;
    return std::filesystem::is_directory(status) ? platform::kFileAttributeDirectory : 0x80u;
}

platform::LocalTime SimSystem::LocalNow() {
    // The clock is read before the lock is taken, so this mutex is not held during a call into the
    // clock.
    const auto elapsed = static_cast<std::int64_t>(clock_.NowMs());
    std::lock_guard lock(mutex_);
    return LocalTimeFromMs(baseMs_ + elapsed);
}

std::int64_t SimSystem::UnixTimeSeconds() {
    const auto elapsed = static_cast<std::int64_t>(clock_.NowMs());
    std::lock_guard lock(mutex_);
    return FloorDiv(baseMs_ + elapsed, 1000);
}

// Needs an exact match of class and title. With duplicates the one opened first goes, and a call
// that finds nothing is not counted as a close request.
bool SimSystem::CloseTopLevelWindow(std::string_view windowClass, std::string_view title) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const TopLevelWindow& w) {
        return w.windowClass == windowClass && w.title == title;
    });
    if (it == windows_.end()) return false;
    windows_.erase(it);
    ++closeRequests_;
    return true;
}

void SimSystem::DebugOutput(std::string_view line) {
    std::lock_guard lock(mutex_);
    debugLines_.emplace_back(line);
}

void SimSystem::SetVersion(std::optional<platform::VersionRecord> extended,
                           std::optional<platform::VersionRecord> basic) {
    std::lock_guard lock(mutex_);
    extended_ = extended;
    basic_ = basic;
}

std::optional<platform::FileVersion> SimSystem::ProgramFileVersion() {
    std::lock_guard lock(mutex_);
    return programFileVersion_;
}

void SimSystem::SetProgramFileVersion(std::optional<platform::FileVersion> version) {
    std::lock_guard lock(mutex_);
    programFileVersion_ = version;
}

// Sets the time at clock reading 0, not the time now: with the clock at 5000 ms, LocalNow returns
// this base plus 5 seconds. 1970-01-02 01:00 is stored as 86,400,000 + 3,600,000 = 90,000,000.
void SimSystem::SetBaseTime(const platform::LocalTime& base) {
    const std::int64_t days = DaysFromCivil(base.year, base.month, base.day);
    const std::int64_t ms = ((std::int64_t{base.hour} * 60 + base.minute) * 60 + base.second) * 1000 +
                            base.millisecond;
    std::lock_guard lock(mutex_);
    baseMs_ = days * kMsPerDay + ms;
}

void SimSystem::OpenWindow(TopLevelWindow window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(window));
}

std::vector<TopLevelWindow> SimSystem::OpenWindows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::uint32_t SimSystem::CloseRequests() const {
    std::lock_guard lock(mutex_);
    return closeRequests_;
}

std::vector<std::string> SimSystem::DebugLines() const {
    std::lock_guard lock(mutex_);
    return debugLines_;
}

}  // namespace kmp::sim
