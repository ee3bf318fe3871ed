#pragma once
// The drive-letter pass over the disk records: every letter in use (the Windows directory's
// letter and network drives left out) whose volume leads to a record's disk goes to the
// record's master or slave list. The pass repeats until a whole pass ran with no letter
// coming or going.
#include <span>

#include "device/disk_list.h"

namespace kmp {

// Bound on passes, so that a drive mask that never settles cannot hold the enumeration lock
// for ever; the letters of the last pass stand.
inline constexpr int kMaxLetterPasses = 64;

void AssignDriveLetters(std::span<DiskRecord> records);

// The first character of the Windows directory ('\0' when it cannot be read).
[[nodiscard]] char WindowsDirectoryLetter();

}  // namespace kmp
