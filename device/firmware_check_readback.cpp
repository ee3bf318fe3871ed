/*
 * Reads firmware back from a bridge and hands it over in the order of the firmware file. The READ
 * BUFFER read-backs ask for the descriptor, take the smaller of capacity and destination, read in
 * pieces that match the boundary and finish through Deliver. ReadBackRomLayout reads the flash
 * instead and rearranges it. These read-backs collect the data in an aligned buffer of their own,
 * so the destination changes only after every read has succeeded.
 */
#include "device/firmware_check_readback.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "device/flash_chunked.h"
#include "device/io_buffer.h"
#include "device/standard_commands.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

constexpr std::uint8_t kModeData = 0x01;
constexpr std::uint8_t kModeDescriptor = 0x03;
// The boundary is an exponent of two: 0Ch means 4096 and 0Ah means 1024, which are the piece sizes
// below.
constexpr std::uint8_t kBoundary4K = 0x0C;
constexpr std::uint8_t kBoundary1K = 0x0A;
constexpr std::uint32_t kPiece4K = 4096;
constexpr std::uint32_t kPiece1K = 1024;
constexpr std::size_t kCloneMarkerAt = 0x430;
constexpr std::size_t kCloneMarkerSize = 16;

// Copies what was read into the destination, zero beyond it.
void Deliver(std::span<const std::uint8_t> read, std::span<std::uint8_t> destination) {
    const std::size_t n = std::min(read.size(), destination.size());
    std::copy_n(read.begin(), n, destination.begin());
    std::fill(destination.begin() + static_cast<std::ptrdiff_t>(n), destination.end(), std::uint8_t{0});
}

}  // namespace

std::optional<BufferDescriptor> ReadBufferDescriptor(const std::string& path, std::uint8_t id) {
    std::array<std::uint8_t, 4> bytes{};
    if (!ReadBuffer(path, kModeDescriptor, id, 0, bytes)) return std::nullopt;
    // The capacity is big-endian: bytes 0C 02 00 00 give boundary 12 and capacity 20000h.
    return BufferDescriptor{bytes[0], std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3]};
}

int ReadBufferPieces(const std::string& path, std::uint8_t id, std::uint32_t offset, std::span<std::uint8_t> data,
                     std::uint32_t piece) {
    // A piece of 0 would never advance k, so the loop would not end.
    if (data.empty() || piece == 0) return 0;
    for (std::size_t k = 0; k < data.size(); k += piece) {
        // A request for 2500h bytes in pieces of 1000h goes out as 1000h, 1000h and 500h. Pieces
        // read before a failure stay in the caller's span.
        const std::size_t n = std::min<std::size_t>(piece, data.size() - k);
        if (!ReadBuffer(path, kModeData, id, offset + static_cast<std::uint32_t>(k), data.subspan(k, n))) return 0;
    }
    return 1;
}

int ReadConfigPage(const std::string& path, std::span<std::uint8_t, kConfigPageSize> page) {
    return ReadBuffer(path, kModeData, kBufferRunning, 0, page);
}

bool HasCloneMarker(std::span<const std::uint8_t> page) {
    // The page must reach 440h, the end of the marker field, before the field is cut out.
    if (page.size() < kCloneMarkerAt + kCloneMarkerSize) return false;
    const auto field = page.subspan(kCloneMarkerAt, kCloneMarkerSize);
    // Without a 00h the text is all 16 bytes. "CLONE" may stand anywhere before the first 00h but
    // does not count after it.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    const std::string_view text(reinterpret_cast<const char*>(field.data()),
                                static_cast<std::size_t>(end - field.begin()));
    return text.find("CLONE") != std::string_view::npos;
}

bool ReadCloneMarker(const std::string& path) {
    IoBuffer buffer = AllocIoBuffer(kConfigPageSize, kIoAlignment);
    if (!buffer) return false;
    const auto page = buffer.aligned().first<kConfigPageSize>();
    return ReadConfigPage(path, page) && HasCloneMarker(page);
}

int ReadBackBank(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination,
                 std::size_t* read) {
    if (read != nullptr) *read = 0;
    const auto descriptor = ReadBufferDescriptor(path, kBufferRunning);
    // A wrong boundary ends the call, but a failed descriptor command does not: the capacity then
    // counts as 0, and the info block mode can still supply a size.
    if (descriptor && descriptor->boundary != kBoundary4K) return 0;
    const std::size_t capacity = descriptor ? descriptor->capacity : 0;
    // In that mode a destination of 20000h bytes gets min(40000h, 20000h) = 20000h. Outside it, a
    // failed descriptor leaves 0, which is refused below.
    const std::size_t amount =
        std::min<std::size_t>(CheckInfoBlockMode(path) == 1 ? kTwoBankImageSize : capacity, destination.size());
    if (amount == 0) return 0;
    IoBuffer buffer = AllocIoBuffer(amount, kIoAlignment);
    if (!buffer) return 0;
    if (!ReadBufferPieces(path, kBufferRunning, base, buffer.aligned(), kPiece4K)) return 0;
    Deliver(buffer.aligned(), destination);
    if (read != nullptr) *read = amount;
    return 1;
}

int ReadBackClone(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination, bool cloneMarker,
                  std::size_t* read) {
    if (read != nullptr) *read = 0;
    std::size_t total = 0;
    IoBuffer buffer = AllocIoBuffer(kTwoBankImageSize, kIoAlignment);
    if (!buffer) return 0;
    // The order sets the place in the result: the first ID fills the half at 0, the second the
    // half at 20000h.
    const std::array<std::uint8_t, 2> order = cloneMarker ? std::array<std::uint8_t, 2>{kBufferOther, kBufferRunning}
                                                          : std::array<std::uint8_t, 2>{kBufferRunning, kBufferOther};
    for (std::size_t bank = 0; bank < order.size(); ++bank) {
        const auto descriptor = ReadBufferDescriptor(path, order[bank]);
        // Unlike in ReadBackBank, each bank needs its descriptor, and a failure on either bank
        // gives up the whole image.
        if (!descriptor || descriptor->boundary != kBoundary4K) return 0;
        const std::size_t amount = std::min<std::size_t>(descriptor->capacity, kTwoBankBankSize);
        if (amount == 0) return 0;
        // The second bank starts at 20000h even when the first one's capacity is smaller, so its
        // file offsets stay right.
        const auto half = buffer.aligned().subspan(bank * kTwoBankBankSize, amount);
        if (!ReadBufferPieces(path, order[bank], base, half, kPiece4K)) return 0;
        total += amount;
    }
    Deliver(buffer.aligned(), destination);
    if (read != nullptr) *read = total;
    return 1;
}

int ReadBufferIn1KPieces(const std::string& path, std::uint8_t id, std::uint32_t base,
                         std::span<std::uint8_t> destination) {
    const auto descriptor = ReadBufferDescriptor(path, id);
    if (!descriptor || descriptor->boundary != kBoundary1K) return 0;
    // With capacity 10000h and a destination of 10400h bytes, 10000h are read and Deliver zeroes
    // the last 400h.
    const std::size_t amount = std::min<std::size_t>(descriptor->capacity, destination.size());
    if (amount == 0) return 0;
    IoBuffer buffer = AllocIoBuffer(amount, kIoAlignment);
    if (!buffer) return 0;
    if (!ReadBufferPieces(path, id, base, buffer.aligned(), kPiece1K)) return 0;
    Deliver(buffer.aligned(), destination);
    return 1;
}

int ReadFirmwareForCheck(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination) {
    return ReadBufferIn1KPieces(path, kBufferRunning, base, destination);
}

int ReadBackRomLayout(const std::string& path, std::span<std::uint8_t> destination) {
    if (destination.size() < kRomLayoutFileSize) return 0;
    IoBuffer buffer = AllocIoBuffer(kRomLayoutFlashSize, kIoAlignment);
    if (!buffer) return 0;
    const auto flash = buffer.aligned();
    if (!ReadFlashChunked(path, 0, flash)) return 0;
    struct Piece {
        std::uint32_t from;
        std::uint32_t size;
    };
    // Flash ranges in the order the file holds them.
    constexpr std::array<Piece, 5> kLayout{{{0xE00, 0x200}, {0x0, 0x200}, {0x1000, 0xC000}, {0xD000, 0x200},
                                           {0x10000, 0x4000}}};
    std::size_t at = 0;
    for (const Piece& p : kLayout) {
        // The file offsets of the pieces are 0, 200h, 400h, C400h and C600h, and the last ends at
        // 10600h. The highest flash byte used is 13FFFh, just inside the 14000h that were read.
        std::copy_n(flash.begin() + p.from, p.size, destination.begin() + static_cast<std::ptrdiff_t>(at));
        at += p.size;
    }
    std::fill(destination.begin() + static_cast<std::ptrdiff_t>(at), destination.end(), std::uint8_t{0});
    return 1;
}

}  // namespace kmp
