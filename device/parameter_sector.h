#pragma once
// The parameter sector of chip codes 7 and 8: the 128-byte configuration image framed by the
// guard bytes, in the one sector at the end LBA of the disk-resident firmware area, proved by
// reading it back.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "device/chip_codes.h"
#include "device/eeprom_image.h"

namespace kmp {

inline constexpr std::size_t kParameterImageByte = 124;
inline constexpr std::uint8_t kParameterImageBit = 0x20;
inline constexpr int kParameterFlushes = 3;

// The sector of `sector.size()` bytes (at least 512) for the first n bytes of `image`
// (n at most 128): the guard pair repeated over 0..n-1 and 256..256+n-1, the image at 128 and
// 384; bytes 512-1023 repeat 0-511 in a 1024-byte sector, bytes 3584-4095 in a 4096-byte
// one; everything else zero. False when the sector is shorter than 512 bytes.
bool BuildParameterSector(std::span<std::uint8_t> sector, std::span<const std::uint8_t> image);

// Sets bit 20h of image byte 124 (the caller keeps it), writes the sector at the end LBA and
// reads it back; 1 exactly when the read equals what was written. Three cache flushes
// follow whenever the sector was sent. Nothing is written when the area cannot be placed.
int WriteParameterSector(const std::string& path, std::span<std::uint8_t> image, ChipCode chipCode);

// The settings that steer the EEPROM write of the simple path.
struct SimpleEEPROMOptions {
    bool eepromAtHdd = false;     // MPEEPROMAtHDD: no EEPROM answers, so use the parameter sector
    bool customerBuild = false;   // MPBrevikCustomer: chip 8, D2 revision
    std::int32_t eepromRetry = 1;  // EEPROMRetry
};

inline constexpr std::uint8_t kDiskParameterRevision = 48;

// The device operations the rule below runs, so that a caller can route them (the port
// worker's stage dispatch) or answer for them in a test.
enum class SimpleEEPROMOperation { TestEEPROM, ParameterSector, DiskFirmware, EEPROMWriteVerify };
// `real` runs the operation; the result is taken as its result. Empty: every operation runs.
using SimpleEEPROMCall = std::function<int(SimpleEEPROMOperation operation, const std::function<int()>& real)>;

// The EEPROM write of the simple path for any chip code. Chip 7, and chip 8 of revision 48 or
// more, are first asked whether an EEPROM answers: without one the parameter sector is written
// (MPEEPROMAtHDD on) or nothing is (a failure, unless the D2 write below runs); chip 8 of the
// D2 revision in the customer build also gets the parameter sector with bit 20h of byte 124
// and, when that succeeded, the built-in disk-resident firmware (its result only logged).
// With an EEPROM, EEPROMWriteVerify. 1 only when every write that ran succeeded; `image` keeps
// the bits set on it.
int WriteEEPROMSimplePath(const std::string& path, ChipCode chipCode, EEPROMImage& image,
                          const SimpleEEPROMOptions& options, const SimpleEEPROMCall& call = {});

}  // namespace kmp
