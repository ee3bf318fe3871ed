#pragma once
// The bench's own reading of the firmware area that a chip-7/8 bridge keeps at the end of its
// disk: a 64 KB image starting on a 256-sector boundary whose bytes 150-155 are 55h, the end
// LBA's low 32 bits (big-endian) and AAh, and the parameter sector at that end LBA. Found by
// looking at the disk's last sectors, independently of how the program placed it.
#include <cstdint>
#include <array>
#include <optional>
#include <vector>

#include "sim/ata_drive.h"

namespace kmp::sim {

struct DiskResidentArea {
    std::uint64_t imageLba = 0;
    std::uint64_t endLba = 0;  // the parameter sector
    std::vector<std::uint8_t> image;      // 64 KB
    std::vector<std::uint8_t> parameter;  // one sector
};

// The marked area nearest the end of the disk; nullopt when none is there.
std::optional<DiskResidentArea> FindDiskResidentArea(const AtaDrive& drive);

// Bridge state that makes the bridge run from the disk area: revision block byte 8 set and
// byte 16 (stored firmware) and 17 (the capacity flag) as given.
std::array<std::uint8_t, 32> DiskFirmwareRevisionBlock(bool storedFirmware, bool byte17);

}  // namespace kmp::sim
