#pragma once
// Bridge registers and disk facts that feed option bits of the image.
#include <cstdint>
#include <span>
#include <string>

#include "device/standard_commands.h"

namespace kmp {

// Bit 3 of register 70C8h as 0 or 1; 0 when the read fails.
int GetReg70C8Bit3(const std::string& path);

// Bit 2 of register 702Bh as 0 or 1; 0 when the read fails. A chip-25 bridge with the bit clear
// takes no part in a run.
int GetReg702BBit2(const std::string& path);

// ((value & 7) << 4) | 89h of register 703Bh; 0 when the read fails.
std::uint8_t GetReg703BMode(const std::string& path);

// IDENTIFY word 106 says the logical sector is longer than 256 words (bit 12) or a physical
// sector holds several logical ones (bit 13). Pure reader of 512 bytes of IDENTIFY data.
bool IdentifyShowsLargeSector(std::span<const std::uint8_t, kIdentifySize> identify);

// 1 when IDENTIFY succeeds and shows a large sector, else 0.
int IsLargeSectorDisk(const std::string& path, bool useSat);

}  // namespace kmp
