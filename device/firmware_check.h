#pragma once
// The firmware check: does the bridge carry the firmware of the operator's firmware file? The
// check opens the file itself, reads the bridge's firmware back by its family's path and
// compares the two, leaving out the ranges that differ from device to device.
#include <cstdint>
#include <filesystem>
#include <string>

#include "device/chip_codes.h"

namespace kmp {

// What the check reads of the file: at most the firmware buffer's 256 KB.
inline constexpr std::size_t kCheckFileLimit = 0x40000;

struct FirmwareCheckOptions {
    // Chip codes 21-24: compare both banks of a clone product (the worker's EnCloneProduct).
    bool cloneProduct = false;
};

// 1 when the bridge on `path` carries the firmware in `file`, else 0. `chipRevision` is the
// port's own revision; only chip code 26 uses it.
int VerifyFirmware(const std::string& path, const std::filesystem::path& file, ChipCode chipCode,
                   std::uint8_t chipRevision, const FirmwareCheckOptions& options);

}  // namespace kmp
