#pragma once
// Read-backs of the firmware a bridge of chip codes 21-29 runs, through READ BUFFER: the
// descriptor (mode 03h) and the data (mode 01h) of buffer ID 1 (the running firmware) and ID 0
// (the other bank of a clone product). Each returns 1 or 0; the destination receives the
// first destination.size() bytes of what was read, zero beyond it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kmp {

inline constexpr std::uint8_t kBufferRunning = 1;
inline constexpr std::uint8_t kBufferOther = 0;
inline constexpr std::uint32_t kTwoBankBankSize = 0x20000;
inline constexpr std::uint32_t kTwoBankImageSize = 0x40000;
inline constexpr std::size_t kConfigPageSize = 4096;
inline constexpr std::uint32_t kRomLayoutFlashSize = 0x14000;
inline constexpr std::uint32_t kRomLayoutFileSize = 0x10600;

// READ BUFFER mode 03h: byte 0 (offset boundary, 2 to that power per piece) and the 24-bit
// capacity of bytes 1-3.
struct BufferDescriptor {
    std::uint8_t boundary = 0;
    std::uint32_t capacity = 0;
};
// nullopt when the command fails.
[[nodiscard]] std::optional<BufferDescriptor> ReadBufferDescriptor(const std::string& path, std::uint8_t id);

// READ BUFFER mode 01h of data.size() bytes from `offset` on, in pieces of `piece` bytes (the
// last shortened); 0 when a piece fails or nothing was asked for.
int ReadBufferPieces(const std::string& path, std::uint8_t id, std::uint32_t offset, std::span<std::uint8_t> data,
                     std::uint32_t piece);

// The configuration page: the first 4096 bytes of buffer ID 1.
int ReadConfigPage(const std::string& path, std::span<std::uint8_t, kConfigPageSize> page);
// Bytes 430h-43Fh of a configuration page, as a text ending at its first 00h, contain "CLONE".
[[nodiscard]] bool HasCloneMarker(std::span<const std::uint8_t> page);
// The page read and marked; a failed read counts as unmarked.
[[nodiscard]] bool ReadCloneMarker(const std::string& path);

// Chip codes 21-24: one image from buffer ID 1 (40000h in manufacturing mode, else its
// capacity, never more than destination.size()).
// `read` receives how many bytes came from the bridge.
int ReadBackBank(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination,
                 std::size_t* read = nullptr);
// Chip codes 21-24: both banks; with the marker bank 1 from ID 0 and bank 2 from ID 1,
// without it the other way round.
// `read` receives how many bytes came from the bridge (both banks).
int ReadBackClone(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination, bool cloneMarker,
                  std::size_t* read = nullptr);
// Buffer `id` of a bridge with a 1024-byte boundary, in pieces of that size from `base`: its
// capacity, never more than destination.size(); the rest of destination is zeroed.
int ReadBufferIn1KPieces(const std::string& path, std::uint8_t id, std::uint32_t base,
                         std::span<std::uint8_t> destination);
// Chip codes 25-29: buffer ID 1 in 1024-byte pieces.
int ReadFirmwareForCheck(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination);
// Chip code 26: 14000h bytes of flash put in the order of the 10600h-byte file layout.
int ReadBackRomLayout(const std::string& path, std::span<std::uint8_t> destination);

}  // namespace kmp
