#pragma once
// The one flash image of chip codes 11-13 (firmware and configuration together), built from
// the loaded firmware, the flash's present content and the port's configuration image, then
// programmed from address 0 by the bridge's DF flash engine or over the FF 04 SPI commands.
// A firmware switch with nothing loaded fails before anything is read or erased.
#include <cstdint>
#include <span>
#include <string>

#include "device/eeprom_image.h"

namespace kmp {

inline constexpr std::size_t kImageHeadRead = 4096;      // the flash's configuration window
inline constexpr std::size_t kNoFileImageLength = 0x10000;
inline constexpr std::size_t kProductRevisionOffset = 136;
inline constexpr std::size_t kProductRevisionSize = 4;
// The configuration head and the product revision always lie inside the image.
inline constexpr std::size_t kMinimumImage11To13 = kProductRevisionOffset + kProductRevisionSize;
inline constexpr std::size_t kLegacyPieceSize = 0x2000;
inline constexpr std::size_t kLegacyBlockSize = 0x8000;
inline constexpr std::uint32_t kLegacySettleMs = 500;

using ProductRevision = std::span<const std::uint8_t, kProductRevisionSize>;

// Every byte 00h or FFh (a mix of the two counts as blank).
[[nodiscard]] int BufferIsBlank(std::span<const std::uint8_t> buffer);
// A configuration window (the 4096 flash bytes where the configuration lives) holds one: it
// is not blank, and the guard bytes sit at `guardOffset` (126 for the 128-byte image at 0,
// 254 for the 256-byte block at C000h).
[[nodiscard]] bool HoldsConfiguration(std::span<const std::uint8_t> window, std::size_t guardOffset);

// The worker's engine choice: the DF engine on a SuperSpeed link (3 or 4; 255 is a failed
// speed query, not a link) or when register FDB0h says so.
[[nodiscard]] bool UseDfEngine(std::int32_t usbSpeed, int regFDB0);

// Erases, programs from address 0 and verifies `image` padded to 8 KB with 00h, over the
// FF 04 SPI commands; no retry. An empty image gives 0.
int ProgramSpiLegacy(const std::string& path, std::span<const std::uint8_t> image);

// Chip codes 11-13 by the DF engine (probe flag from CheckRegFDB0) or by ProgramSpiLegacy.
int UpdateFirmwareDf(const std::string& path, bool configuration, bool firmware,
                     std::span<const std::uint8_t, kEEPROMImageSize> image, ProductRevision revision);
int UpdateFirmwareSpi(const std::string& path, bool configuration, bool firmware,
                      std::span<const std::uint8_t, kEEPROMImageSize> image, ProductRevision revision);

}  // namespace kmp
