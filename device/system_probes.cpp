/*
 * Answers yes/no questions about the running Windows version, a path and the format prompt through
 * the platform's system service. The version tests are pure functions of a version record; the
 * forms without arguments query a fresh record and pass it on. ComputeOsFamily condenses the
 * record into one number and stores it in the process-wide OsFamily, so it has to run before code
 * that reads that value. An unknown version answers 0 to every test.
 */
#include "device/system_probes.h"

#include "device/process_values.h"
#include "platform/services.h"

namespace kmp {
namespace {

using Version = std::optional<platform::VersionRecord>;

int Bit(bool value) { return value ? 1 : 0; }

}  // namespace

std::optional<platform::VersionRecord> QueryWindowsVersion() {
    platform::System& system = platform::GetSystem();
    if (auto extended = system.QueryVersion(true)) return extended;
    auto basic = system.QueryVersion(false);
    // Zero makes IsVistaSp answer 0 whenever only the basic record is available.
    if (basic) basic->servicePackMajor = 0;  // the basic record has no service-pack number
    return basic;
}

int IsWin2000(const Version& v) { return Bit(v && v->major == 5 && v->minor == 0); }
int IsVista(const Version& v) { return Bit(v && v->major == 6 && v->minor == 0); }
int IsVistaSp(const Version& v) { return Bit(v && v->major == 6 && v->minor == 0 && v->servicePackMajor >= 1); }
// Covers 6.1 and up, so 6.2 and 6.3 satisfy both this test and IsWin8.
int IsWin6x(const Version& v) { return Bit(v && v->major == 6 && v->minor >= 1); }
int IsWin8(const Version& v) { return Bit(v && v->major == 6 && (v->minor == 2 || v->minor == 3)); }
int IsWin10(const Version& v) { return Bit(v && v->major == 10 && v->minor == 0); }
int IsVistaOrLater(const Version& v) { return Bit(v && v->major >= 6); }

int IsWin2000() { return IsWin2000(QueryWindowsVersion()); }
int IsVista() { return IsVista(QueryWindowsVersion()); }
int IsVistaSp() { return IsVistaSp(QueryWindowsVersion()); }
int IsWin6x() { return IsWin6x(QueryWindowsVersion()); }
int IsWin8() { return IsWin8(QueryWindowsVersion()); }
int IsWin10() { return IsWin10(QueryWindowsVersion()); }
int IsVistaOrLater() { return IsVistaOrLater(QueryWindowsVersion()); }

std::uint8_t OsFamilyFor(const Version& v) {
    // Must come before IsWin6x, which also matches 6.2 and 6.3. Thus 6.3 and 10.0 give 3, 6.1
    // gives 2 and 6.0 gives 0.
    if (IsWin8(v) != 0 || IsWin10(v) != 0) return 3;
    if (IsWin6x(v) != 0) return 2;
    return 0;
}

std::uint8_t ComputeOsFamily() {
    const std::uint8_t family = OsFamilyFor(QueryWindowsVersion());
    OsFamily.store(family);
    return family;
}

int IsPlainFile(const std::string& path) {
    const auto attributes = platform::GetSystem().FileAttributes(path);
    // A path whose attributes cannot be read counts as no plain file.
    return Bit(attributes && (*attributes & platform::kFileAttributeDirectory) == 0);
}

int CloseFormatPrompt() {
    return Bit(platform::GetSystem().CloseTopLevelWindow(kFormatPromptClass, kFormatPromptTitle));
}

}  // namespace kmp
