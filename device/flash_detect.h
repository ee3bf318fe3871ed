#pragma once
// Identification of the serial flash behind a bridge by its ID answers. Each detector starts
// from the default opcode record and leaves the flash type in it. Result 1 when a probe
// matched or the first command got no answer (type FFh then), 0 when every probe answered
// without a match.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "device/flash_commands.h"

namespace kmp {

using FlashIdAnswer = std::array<std::uint8_t, 4>;

// ---- Pure tables ----
// The JEDEC (9Fh) table of DetectSpiFlash; nullopt when the answer matches no row.
[[nodiscard]] std::optional<FlashOpcodes> MatchJedecId(const FlashIdAnswer& id);
// The first table of DetectSpiFlashDirect (the base table with its own additions).
[[nodiscard]] std::optional<FlashOpcodes> MatchJedecIdDirect(const FlashIdAnswer& id);
// The one table of DetectSpiFlashFromId.
[[nodiscard]] std::optional<FlashOpcodes> MatchFlashIdFromId(const FlashIdAnswer& id);

// Probes through SpiCommandRead (chip codes without their own path).
int DetectSpiFlash(const std::string& path, FlashOpcodes& opcodes);
// The same probes through SpiReadId4 (chip codes 21-24).
int DetectSpiFlashDirect(const std::string& path, FlashOpcodes& opcodes);
// One SpiFlashReadId (chip codes 25-29).
int DetectSpiFlashFromId(const std::string& path, FlashOpcodes& opcodes);

}  // namespace kmp
