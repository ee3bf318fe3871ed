#pragma once
// Operating-system probes: the Windows version tests, plain-file test and the format-prompt
// close. Each call asks the installed system afresh; results are 1 (true) or 0 (false).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/system.h"

namespace kmp {

// Extended version record first, the basic one (service pack 0) when that fails; nullopt when
// both fail.
[[nodiscard]] std::optional<platform::VersionRecord> QueryWindowsVersion();

// Pure forms over one version answer (nullopt: every test is 0).
int IsWin2000(const std::optional<platform::VersionRecord>& v);
int IsVista(const std::optional<platform::VersionRecord>& v);
int IsVistaSp(const std::optional<platform::VersionRecord>& v);
int IsWin6x(const std::optional<platform::VersionRecord>& v);
int IsWin8(const std::optional<platform::VersionRecord>& v);
int IsWin10(const std::optional<platform::VersionRecord>& v);
int IsVistaOrLater(const std::optional<platform::VersionRecord>& v);

// The same, each asking the system.
int IsWin2000();
int IsVista();
int IsVistaSp();
int IsWin6x();
int IsWin8();
int IsWin10();
int IsVistaOrLater();

// 3 when IsWin8 or IsWin10, else 2 when IsWin6x, else 0.
[[nodiscard]] std::uint8_t OsFamilyFor(const std::optional<platform::VersionRecord>& v);
// Computes the family from the system, stores it in OsFamily and returns it.
std::uint8_t ComputeOsFamily();

// 1 when the attributes can be read and the directory bit is clear.
int IsPlainFile(const std::string& path);

inline constexpr const char* kFormatPromptClass = "#32770";
inline constexpr const char* kFormatPromptTitle = "Microsoft Windows";
// Posts a close to the top-level system dialog of that class and exact title; 1 when found.
int CloseFormatPrompt();

}  // namespace kmp
