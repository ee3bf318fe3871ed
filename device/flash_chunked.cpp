/*
 * Splits flash reads and writes of arbitrary length into device-sized pieces through aligned
 * buffers, and builds a verified programming routine on top. Each transfer rounds its length up
 * and checks the address range before touching the device, then waits for the flash before every
 * piece. The programming routine finds the flash type first, because the type steers the erase
 * choice, then writes and reads back until one pass matches or its erase methods run out.
 */
#include "device/flash_chunked.h"

#include <algorithm>
#include <array>

#include "device/flash_commands.h"
#include "device/flash_detect.h"
#include "device/flash_erase_sizes.h"
#include "device/flash_waits.h"
#include "device/io_buffer.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr std::size_t kGroup = 512;
constexpr std::size_t kFirstPieceLimit = 0x1000;
constexpr std::uint64_t kAddressLimit = 0x1000000;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

bool FitsAddressSpace(std::uint32_t address, std::size_t length) {
    // The sum is made in 64 bits so that a high address cannot wrap past the check. Ending exactly
    // at 1000000h is allowed: FFFE00h plus 200h passes.
    return static_cast<std::uint64_t>(address) + length <= kAddressLimit;
}

}  // namespace

int ReadFlashChunked(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer) {
    const std::size_t total = RoundUp(buffer.size(), kGroup);
    if (!FitsAddressSpace(address, total)) return 0;
    IoBuffer bounce = AllocIoBuffer(total, kIoAlignment);
    if (!bounce) return 0;
    const std::span<std::uint8_t> staging = bounce.aligned();
    for (std::size_t done = 0; done < total;) {
        const std::size_t piece = std::min(kFlashPieceSize, total - done);
        WaitSpiReady(path);
        if (!ReadFlash(path, static_cast<std::uint32_t>(address + done), staging.subspan(done, piece))) return 0;
        done += piece;
    }
    // The rounded tail is dropped here: a 10-byte request reads 512 bytes and returns 10. Since
    // the copy waits for the last piece, a failed read leaves the caller's buffer unchanged.
    std::copy_n(staging.begin(), buffer.size(), buffer.begin());
    return 1;
}

int SpiReadChunked(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer) {
    const std::size_t total = RoundUp(buffer.size(), kFlashPieceSize);
    if (!FitsAddressSpace(address, total)) return 0;
    if (!WaitSpiReady(path)) return 0;
    IoBuffer bounce = AllocIoBuffer(kFlashPieceSize, kIoAlignment);
    if (!bounce) return 0;
    const std::span<std::uint8_t> piece = bounce.aligned();
    for (std::size_t done = 0; done < total; done += kFlashPieceSize) {
        WaitSpiReady(path);
        if (!SpiFlashRead(path, static_cast<std::uint32_t>(address + done), piece)) return 0;
        // Every command reads a full piece, and the last is cut to what the caller asked for.
        // Earlier pieces are already in the caller's buffer if a later one fails, unlike in
        // ReadFlashChunked.
        const std::size_t keep = std::min(kFlashPieceSize, buffer.size() - done);
        std::copy_n(piece.begin(), keep, buffer.begin() + static_cast<std::ptrdiff_t>(done));
    }
    return 1;
}

int WriteFlashChunked(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data,
                      std::uint8_t eraseType, FlashTypeCode flashType) {
    const std::size_t total = RoundUp(data.size(), kGroup);
    if (!FitsAddressSpace(address, total)) return 0;
    IoBuffer bounce = AllocIoBuffer(total, kIoAlignment);
    if (!bounce) return 0;
    const std::span<std::uint8_t> staging = bounce.aligned();
    std::copy(data.begin(), data.end(), staging.begin());
    std::uint32_t counter = 0;
    for (std::size_t done = 0; done < total;) {
        const auto at = static_cast<std::uint32_t>(address + done);
        std::uint32_t piece = static_cast<std::uint32_t>(std::min(kFlashPieceSize, total - done));
        // The piece at address 0 is at most 1000h bytes, so the next piece starts no later than
        // 1000h and gets its own erase choice.
        if (at == 0) piece = std::min<std::uint32_t>(piece, kFirstPieceLimit);
        std::uint8_t erase = ChooseEraseType(at, piece, eraseType, counter, flashType);
        // The flag is added only to a piece that already has an erase type; a zero stays zero.
        if (at == 0 && flashType == kFlashTypeMxic && erase != 0) erase |= erase_type::kMxicFlag;
        WaitSpiReady(path);
        if (!WriteFlash(path, at, staging.subspan(done, piece), erase)) return 0;
        done += piece;
    }
    return 1;
}

int ProgramFlashVerified(const std::string& path, std::span<const std::uint8_t> data, bool probe) {
    constexpr std::uint32_t kMxicSettleMs = 500;
    IoBuffer compare = AllocIoBuffer(data.size(), kIoAlignment);
    if (!compare) return 0;
    const std::span<std::uint8_t> readBack = compare.aligned();
    WaitSpiReady(path);

    std::array<std::uint8_t, 4> word{};
    const bool wordOk = ReadFlashTypeWord(path, word) == 1;
    // The type is the first byte plus 2, so 1 gives type 3. A zero first byte with the probe flag
    // set lets detection replace this value.
    FlashTypeCode type = wordOk ? static_cast<FlashTypeCode>(word[0] + 2) : 0;
    if (word[0] == 0 && probe) {
        FlashOpcodes opcodes;
        DetectSpiFlash(path, opcodes);
        type = opcodes.type;
    }

    if (type == kFlashTypeMxic) {
        WaitSpiReady(path);
        const auto head = data.first(std::min(kFirstPieceLimit, data.size()));
        // This early write of the head does not decide the result: the attempts below write the
        // same bytes again, and a failure only skips the pause.
        if (WriteFlash(path, 0, head, erase_type::kBlock)) platform::GetClock().SleepMs(kMxicSettleMs);
    }

    // Each erase method gets one full write and compare, and any failure moves on to the next.
    // Type 9 starts with the chip erase, so its order is chip, chip, sector.
    std::array<std::uint8_t, 3> attempts{erase_type::kBlock, erase_type::kChip, erase_type::kSector};
    if (type == 9) attempts[0] = erase_type::kChip;
    for (std::uint8_t erase : attempts) {
        if (!WriteFlashChunked(path, 0, data, erase, type)) continue;
        WaitSpiReady(path);
        std::fill(readBack.begin(), readBack.end(), std::uint8_t{0});
        if (!ReadFlashChunked(path, 0, readBack)) continue;
        // Only the caller's bytes are compared: 300 bytes are written as 512, but the 212 bytes of
        // filling are not checked.
        if (std::equal(data.begin(), data.end(), readBack.begin())) return 1;
    }
    return 0;
}

}  // namespace kmp
