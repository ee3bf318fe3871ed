/*
 * Programs a serial flash two bytes per command, with the flash advancing the address itself.
 * SstAaiWriteChunked cuts the data into pieces and ends with a write disable; SstAaiProgram cuts
 * each piece into chunks, and each chunk starts with its own unprotect and write enable. The flash
 * must already be erased, since nothing here erases it or reads it back.
 */
#include "device/flash_sst.h"

#include <algorithm>
#include <array>

#include "device/flash_commands.h"
#include "device/flash_waits.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr std::uint8_t kEnableWriteStatus = 0x50;
constexpr std::uint8_t kWriteStatus = 0x01;
constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kWriteDisable = 0x04;
constexpr std::uint8_t kAai = 0xAD;
constexpr std::uint32_t kAddressEvery = 16 * 1024;
constexpr std::uint32_t kSettleMs = 10;

// The bytes must fit in kMaxSpiRawBytes, as the copy does not check. Callers set hold when
// SpiDataOut is to supply the rest of the same command.
int Raw(const std::string& path, std::initializer_list<std::uint8_t> bytes, bool hold) {
    const std::array<std::uint8_t, kMaxSpiRawBytes> buffer = [&] {
        std::array<std::uint8_t, kMaxSpiRawBytes> b{};
        std::copy(bytes.begin(), bytes.end(), b.begin());
        return b;
    }();
    return SpiRawCommand(path, std::span<const std::uint8_t>(buffer.data(), bytes.size()), hold);
}

std::uint8_t ByteAt(std::span<const std::uint8_t> data, std::size_t i) { return i < data.size() ? data[i] : 0xFF; }

int ProgramChunk(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> chunk) {
    if (!SstUnprotectAndEnable(path)) return 0;
    // Only a chunk whose address is a multiple of 4000h sends the three address bytes, high byte
    // first; 4200h sends the opcode alone and continues from the chunk before. A run should
    // therefore begin on a 16 KB boundary.
    const int started = address % kAddressEvery != 0
                            ? Raw(path, {kAai}, true)
                            : Raw(path, {kAai, static_cast<std::uint8_t>(address >> 16),
                                         static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)},
                                  true);
    if (!started) return 0;
    const std::array<std::uint8_t, 2> first{ByteAt(chunk, 0), ByteAt(chunk, 1)};
    if (!SpiDataOut(path, first)) return 0;
    // The first pair went out with the opening command, so the loop starts at 2. A 5-byte chunk
    // sends bytes 0-1, then 2-3, then byte 4 with FFh.
    for (std::size_t i = 2; i < chunk.size(); i += 2) {
        if (!Raw(path, {kAai, ByteAt(chunk, i), ByteAt(chunk, i + 1)}, false)) return 0;
    }
    return 1;
}

}  // namespace

int SstUnprotectAndEnable(const std::string& path) {
    platform::Clock& clock = platform::GetClock();
    int ok = Raw(path, {kEnableWriteStatus}, false);
    // The opcode is held open because the zero status bytes follow as data. Later steps run even
    // after a failure, and ok keeps it for the caller.
    ok &= Raw(path, {kWriteStatus}, true);
    const std::array<std::uint8_t, 2> zero{};
    ok &= SpiDataOut(path, zero);
    clock.SleepMs(kSettleMs);
    ok &= Raw(path, {kWriteEnable}, false);
    clock.SleepMs(kSettleMs);
    return ok;
}

int SstWriteDisable(const std::string& path) {
    const int ok = Raw(path, {kWriteDisable}, false);
    platform::GetClock().SleepMs(kSettleMs);
    return ok;
}

int SstAaiProgram(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data) {
    for (std::size_t done = 0; done < data.size(); done += kSstChunkSize) {
        const auto chunk = data.subspan(done, std::min(kSstChunkSize, data.size() - done));
        if (!ProgramChunk(path, static_cast<std::uint32_t>(address + done), chunk)) return 0;
    }
    return 1;
}

int SstAaiWriteChunked(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data) {
    if (data.empty()) return 0;
    // Addresses are sent as three bytes, so the data must end at or below 16 MB. The 64-bit sum
    // keeps a large address from wrapping past this test.
    if (static_cast<std::uint64_t>(address) + data.size() > 0x1000000) return 0;
    int ok = 1;
    for (std::size_t done = 0; done < data.size() && ok; done += kFlashPieceSize) {
        if (done != 0) platform::GetClock().SleepMs(kSettleMs);
        WaitSpiReady(path);
        const auto piece = data.subspan(done, std::min(kFlashPieceSize, data.size() - done));
        ok = SstAaiProgram(path, static_cast<std::uint32_t>(address + done), piece);
    }
    // Reached after a failed piece too, so the write disable is sent on both paths.
    const int disabled = SstWriteDisable(path);
    return ok && disabled ? 1 : 0;
}

}  // namespace kmp
