/*
 * Turns typed requests into big-endian SCSI command blocks and sends them by device path or on an
 * open handle. The builders do no I/O and cut values to their field widths, so the wrappers check
 * lengths first and then pass the block to the transport calls. Sector transfers go through
 * WholeBlockCount before sending and MovedAll afterwards, which turns a partial transfer into a
 * failure. The standby timer is the one request here that depends on process-wide state, the
 * EnDVR228StandbyTime option.
 */
#include "device/standard_commands.h"

#include <algorithm>
#include <array>

#include "device/process_values.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

// Largest values of one-, two- and three-byte CDB fields. The wrappers compare against them before
// narrowing, because a length of 256 cast to one byte would go out as 0.
constexpr std::uint32_t kMax8 = 0xFF;
constexpr std::uint32_t kMax16 = 0xFFFF;
constexpr std::uint32_t kMax24 = 0xFFFFFF;

// Stores the low `width` bytes of the value, filling from the last position backwards; higher bits
// are dropped without notice. LBA 12345678h at 2 with width 4 puts 12 34 56 78 in bytes 2-5.
void PutBigEndian(Cdb& cdb, std::size_t at, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
        cdb[at + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The caller must make sure that at + width lies inside the span, as nothing is checked here.
// Width may be at most 8, or the leading bytes are shifted out. The bytes 00 00 02 00 give 512.
std::uint64_t GetBigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | bytes[at + i];
    return value;
}

// SAT ATA PASS-THROUGH(16) with a 48-bit LBA, placed by the SAT rule.
Cdb BuildDmaExtCdb(std::uint8_t protocol, std::uint8_t flags, std::uint8_t command, std::uint64_t lba48,
                   std::uint16_t count) {
    Cdb cdb(16, {0x85, protocol, flags});
    // The high byte goes first. ATA reads a count of 0 as 65,536 sectors; the wrappers never send
    // it, because WholeBlockCount refuses an empty transfer.
    cdb[5] = static_cast<std::uint8_t>(count >> 8);
    cdb[6] = static_cast<std::uint8_t>(count);
    // Bytes 7-12 are not one big-endian number: 8, 10 and 12 carry bits 0-23, while 7, 9 and 11
    // carry bits 24-47. LBA 010203040506h therefore goes out as 03 06 02 05 01 04.
    cdb[8] = static_cast<std::uint8_t>(lba48);
    cdb[10] = static_cast<std::uint8_t>(lba48 >> 8);
    cdb[12] = static_cast<std::uint8_t>(lba48 >> 16);
    cdb[7] = static_cast<std::uint8_t>(lba48 >> 24);
    cdb[9] = static_cast<std::uint8_t>(lba48 >> 32);
    cdb[11] = static_cast<std::uint8_t>(lba48 >> 40);
    // Bit 6 of the ATA device byte selects LBA addressing; without it the address would not be
    // taken as an LBA.
    cdb[13] = 0x60;
    cdb[14] = command;
    return cdb;
}

// Bits 16-31 of lbaHigh are dropped, not refused: lbaHigh 00010002h with lbaLow 5 gives
// 000200000005h.
std::uint64_t Lba48(std::uint32_t lbaLow, std::uint32_t lbaHigh) {
    return (static_cast<std::uint64_t>(lbaHigh & 0xFFFF) << 32) | lbaLow;
}

// READ CAPACITY(10) answer to a block length; 512 unless a whole, non-zero one came back.
std::uint32_t BlockLengthOf(int ok, std::span<const std::uint8_t, 8> answer, std::uint32_t transferred) {
    if (ok == 0 || transferred < answer.size()) return kDefaultBlockSize;
    // The answer holds the last LBA in bytes 0-3 and the block length in bytes 4-7, so all 8 bytes
    // must have arrived before the length can be read.
    const auto length = static_cast<std::uint32_t>(GetBigEndian(answer, 4, 4));
    return length == 0 ? kDefaultBlockSize : length;
}

}  // namespace

Cdb BuildInquiryCdb(std::uint8_t length) { return Cdb(12, {0x12, 0x00, 0x00, 0x00, length}); }
Cdb BuildInquiryVpdC3Cdb(std::uint8_t length) { return Cdb(12, {0x12, 0x01, 0xC3, 0x00, length}); }
Cdb BuildReadCapacity10Cdb() { return Cdb(12, {0x25}); }

Cdb BuildReadCapacity16Cdb(std::uint8_t length) {
    Cdb cdb(16, {0x9E, 0x10});
    cdb[13] = length;
    return cdb;
}

Cdb BuildRead10Cdb(std::uint32_t lba, std::uint16_t blocks) {
    Cdb cdb(10, {0x28});
    PutBigEndian(cdb, 2, 4, lba);
    PutBigEndian(cdb, 7, 2, blocks);
    return cdb;
}

Cdb BuildWrite10Cdb(std::uint32_t lba, std::uint16_t blocks) {
    // READ(10) and WRITE(10) share one field layout, so swapping the operation code is enough.
    Cdb cdb = BuildRead10Cdb(lba, blocks);
    cdb[0] = 0x2A;
    return cdb;
}

Cdb BuildReadBufferCdb(std::uint8_t mode, std::uint8_t id, std::uint32_t offset, std::uint32_t length) {
    Cdb cdb(10, {0x3C, mode, id});
    PutBigEndian(cdb, 3, 3, offset & kMax24);
    PutBigEndian(cdb, 6, 3, length & kMax24);
    return cdb;
}

Cdb BuildWriteBufferCdb(std::uint8_t mode, std::uint8_t id, std::uint32_t offset, std::uint32_t length) {
    // This form ignores id, offset and length.
    if (mode == 0x0F) return Cdb(10, {0x3B, 0x0F});
    Cdb cdb = BuildReadBufferCdb(mode, id, offset, length);
    cdb[0] = 0x3B;
    return cdb;
}

Cdb BuildSatIdentifyCdb() {
    // Byte 1 is the SAT protocol number shifted left by one: 4, PIO data-in, becomes 08h. 0Eh sets
    // the direction to "from the device" and takes the length in blocks from the count field,
    // which is the 1 in byte 4.
    return Cdb(12, {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, kAtaDeviceMaster, kAtaIdentifyDevice});
}

// Protocol 3, non-data, shifted left by one gives 06h, so no payload goes with the flush.
Cdb BuildFlushCacheExtCdb() { return Cdb(12, {0xA1, 0x06, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xEA}); }

Cdb BuildReadDmaExtCdb(std::uint64_t lba48, std::uint16_t count) {
    // The low bit of 15h is the extend flag, which makes the high-order count and LBA bytes count.
    // Bit 3 of 0Bh marks a transfer from the device.
    return BuildDmaExtCdb(0x15, 0x0B, 0x25, lba48, count);
}

Cdb BuildWriteDmaExtCdb(std::uint64_t lba48, std::uint16_t count) {
    // The extend bit is set here too, but bit 3 of the flags is clear because data flows to the
    // device.
    return BuildDmaExtCdb(0x17, 0x03, 0x35, lba48, count);
}

Cdb BuildModeSensePowerPageCdb(std::uint16_t length) {
    Cdb cdb(10, {0x5A, 0x08, 0x1A});
    PutBigEndian(cdb, 7, 2, length);
    return cdb;
}

Cdb BuildModeSelectPowerPageCdb() {
    Cdb cdb(10, {0x55, 0x01});
    // The length field spans bytes 7-8; 48 fits in the low one. A list over 255 bytes would need
    // byte 7 as well.
    cdb[8] = static_cast<std::uint8_t>(kPowerPageSize);
    return cdb;
}

std::array<std::uint8_t, kPowerPageSize> BuildStandbyParameterList(std::uint32_t minutes, bool enabled) {
    std::array<std::uint8_t, kPowerPageSize> list{};
    // Bytes 0-7 are the mode parameter header and stay zero. The page starts at 8 with its code
    // and a length of 26h = 38, which makes 8 + 2 + 38 = 48 bytes, so the length and
    // kPowerPageSize must change together.
    list[8] = 0x1A;
    list[9] = 0x26;
    const std::uint32_t t = StandbyTimerUnits(minutes);
    // Ten minutes are 6,000 units, 1770h, so bytes 16-19 become 00 00 17 70. Otherwise flag and
    // timer both stay zero.
    if (enabled && t != 0) {
        list[11] = 1;
        list[16] = static_cast<std::uint8_t>(t >> 24);
        list[17] = static_cast<std::uint8_t>(t >> 16);
        list[18] = static_cast<std::uint8_t>(t >> 8);
        list[19] = static_cast<std::uint8_t>(t);
    }
    return list;
}

std::optional<StandbyState> ParsePowerPage(std::span<const std::uint8_t> page) {
    // The last byte read below is 19, the low byte of the timer.
    if (page.size() < 20) return std::nullopt;
    StandbyState state;
    state.standbyOn = page[11] != 0;
    // Whole minutes only: 900 units give 1. The timer is reported even when the standby flag is
    // off.
    state.minutes = static_cast<std::uint32_t>(GetBigEndian(page, 16, 4) / kStandbyUnitsPerMinute);
    return state;
}

namespace {
// A sector transfer succeeds only when every byte asked for moved: a short read leaves old
// bytes in the buffer, a short write leaves sectors unwritten. (A 1-byte transfer goes out
// as 2, so more than asked is not short.)
int MovedAll(int ok, std::uint32_t transferred, std::size_t asked) {
    return ok != 0 && transferred >= asked ? 1 : 0;
}
}  // namespace

std::optional<std::uint32_t> WholeBlockCount(std::size_t bytes, std::uint32_t sectorSize, std::uint32_t maxBlocks) {
    // The zero test must come before the remainder, which would divide by zero. With 512-byte
    // sectors, 4096 bytes make 8 blocks and 4100 are refused.
    if (sectorSize == 0 || bytes == 0 || bytes % sectorSize != 0) return std::nullopt;
    const std::size_t blocks = bytes / sectorSize;
    // Callers cast the count to 16 bits; without this limit 65,536 blocks would be sent as 0.
    if (blocks > maxBlocks) return std::nullopt;
    return static_cast<std::uint32_t>(blocks);
}

int Inquiry(const std::string& path, std::span<std::uint8_t> buffer) {
    if (buffer.size() > kMax8) return 0;
    const Cdb cdb = BuildInquiryCdb(static_cast<std::uint8_t>(buffer.size()));
    // The number of bytes moved is not requested, so unlike the sector reads this wrapper does not
    // test for a short answer itself.
    return ScsiCmdIn(path, cdb.span(), buffer);
}

int InquiryVpdC3(const std::string& path, std::span<std::uint8_t> buffer) {
    if (buffer.size() > kMax8) return 0;
    const Cdb cdb = BuildInquiryVpdC3Cdb(static_cast<std::uint8_t>(buffer.size()));
    return ScsiCmdIn(path, cdb.span(), buffer);
}

std::uint32_t GetBlockSize(const std::string& path) {
    std::array<std::uint8_t, 8> answer{};
    std::uint32_t transferred = 0;
    // The temporary CDB lives until the end of the full expression, so its span holds throughout
    // the call.
    const int ok = ScsiCmdIn(path, BuildReadCapacity10Cdb().span(), answer, &transferred);
    return BlockLengthOf(ok, answer, transferred);
}

std::uint32_t GetBlockSizeByHandle(platform::DeviceHandle& handle) {
    std::array<std::uint8_t, 8> answer{};
    std::uint32_t transferred = 0;
    const int ok = ScsiCmdInByHandle(handle, BuildReadCapacity10Cdb().span(), answer, &transferred);
    return BlockLengthOf(ok, answer, transferred);
}

int ReadCapacity16(const std::string& path, std::span<std::uint8_t> buffer) {
    if (buffer.size() > kMax8) return 0;
    const Cdb cdb = BuildReadCapacity16Cdb(static_cast<std::uint8_t>(buffer.size()));
    return ScsiCmdIn(path, cdb.span(), buffer);
}

std::uint64_t GetLastLba(const std::string& path) {
    std::array<std::uint8_t, 16> answer{};
    std::uint32_t transferred = 0;
    const Cdb cdb = BuildReadCapacity16Cdb(static_cast<std::uint8_t>(answer.size()));
    // The last LBA fills the first 8 bytes, so an answer cut after them is still enough. A
    // returned 0 cannot be told apart from a real last LBA of 0.
    if (ScsiCmdIn(path, cdb.span(), answer, &transferred) == 0 || transferred < 8) return 0;
    return GetBigEndian(answer, 0, 8);
}

int ReadSectors10(platform::DeviceHandle& handle, std::span<std::uint8_t> buffer, std::uint32_t lba,
                  std::uint32_t sectorSize) {
    // The device receives a block count, not a byte count, so sectorSize has to match its real
    // block length, such as the one GetBlockSizeByHandle reports.
    const auto blocks = WholeBlockCount(buffer.size(), sectorSize, kMax16);
    if (!blocks) return 0;
    const Cdb cdb = BuildRead10Cdb(lba, static_cast<std::uint16_t>(*blocks));
    std::uint32_t transferred = 0;
    const int ok = ScsiCmdInByHandle(handle, cdb.span(), buffer, &transferred);
    return MovedAll(ok, transferred, buffer.size());
}

int WriteSectors10(platform::DeviceHandle& handle, std::span<const std::uint8_t> data, std::uint32_t lba,
                   std::uint32_t sectorSize) {
    const auto blocks = WholeBlockCount(data.size(), sectorSize, kMax16);
    if (!blocks) return 0;
    const Cdb cdb = BuildWrite10Cdb(lba, static_cast<std::uint16_t>(*blocks));
    std::uint32_t transferred = 0;
    const int ok = ScsiCmdOutByHandle(handle, cdb.span(), data, &transferred);
    // Failure does not mean that nothing was written: a short transfer also gives 0 after some
    // sectors may have changed.
    return MovedAll(ok, transferred, data.size());
}

int ReadBuffer(const std::string& path, std::uint8_t mode, std::uint8_t id, std::uint32_t offset,
               std::span<std::uint8_t> buffer, std::uint32_t* transferred) {
    if (offset > kMax24 || buffer.size() > kMax24) return 0;
    const Cdb cdb = BuildReadBufferCdb(mode, id, offset, static_cast<std::uint32_t>(buffer.size()));
    return ScsiCmdIn(path, cdb.span(), buffer, transferred);
}

// Here id comes before mode, the reverse of ReadBuffer and of the CDB builders. Both are bytes, so
// swapped arguments compile without complaint.
int WriteBuffer(const std::string& path, std::uint8_t id, std::uint8_t mode, std::uint32_t offset,
                std::span<const std::uint8_t> data) {
    if (mode == 0x0F) {
        // The restart request carries nothing; whatever was passed stays at home.
        return ScsiCmdOut(path, BuildWriteBufferCdb(mode, 0, 0, 0).span(), {});
    }
    if (offset > kMax24 || data.size() > kMax24) return 0;
    const Cdb cdb = BuildWriteBufferCdb(mode, id, offset, static_cast<std::uint32_t>(data.size()));
    return ScsiCmdOut(path, cdb.span(), data);
}

int IdentifyDevice(const std::string& path, std::span<std::uint8_t, kIdentifySize> buffer, bool useSat) {
    // IDENTIFY data that did not arrive whole is no answer: zeros would read as empty texts.
    const auto identify = [&path, buffer](const Cdb& cdb) {
        std::uint32_t transferred = 0;
        const int ok = ScsiCmdIn(path, cdb.span(), buffer, &transferred);
        return MovedAll(ok, transferred, buffer.size());
    };
    if (useSat) return identify(BuildSatIdentifyCdb());

    std::array<std::uint8_t, 1> presence{};
    // Without the presence byte there is no way to choose a drive or command, so a failed read
    // ends the call with the buffer untouched by IDENTIFY.
    if (ReadBridgeMemory(path, presence, bridge_reg::kDrivePresence) == 0) return 0;

    AtaTaskfile taskfile;
    taskfile.dataIn = true;
    taskfile.length = kIdentifySize;
    int result = 0;
    if ((presence[0] & kMasterPresentBit) != 0) {
        taskfile.device = kAtaDeviceMaster;
        // Packet devices reject the plain IDENTIFY DEVICE command and need their own variant.
        taskfile.command = (presence[0] & kMasterAtapiBit) != 0 ? kAtaIdentifyPacketDevice : kAtaIdentifyDevice;
        result = identify(BuildTaskfileCdb(taskfile));
    }
    if ((presence[0] & kSlavePresentBit) != 0) {
        // The same taskfile is reused with only device and command replaced. With both drives
        // present this second answer lands in the same buffer, and its result replaces the
        // master's, even when it is a failure.
        taskfile.device = kAtaDeviceSlave;
        taskfile.command = (presence[0] & kSlaveAtapiBit) != 0 ? kAtaIdentifyPacketDevice : kAtaIdentifyDevice;
        result = identify(BuildTaskfileCdb(taskfile));
    }
    return result;
}

int FlushCacheExt(const std::string& path) { return ScsiCmdOut(path, BuildFlushCacheExtCdb().span(), {}); }

int ReadDmaExt(const std::string& path, std::span<std::uint8_t> buffer, std::uint32_t lbaLow, std::uint32_t lbaHigh,
               std::uint32_t sectorSize) {
    const auto blocks = WholeBlockCount(buffer.size(), sectorSize, kMax16);
    if (!blocks) return 0;
    // The LBA counts sectors of sectorSize bytes, not bytes.
    const Cdb cdb = BuildReadDmaExtCdb(Lba48(lbaLow, lbaHigh), static_cast<std::uint16_t>(*blocks));
    std::uint32_t transferred = 0;
    const int ok = ScsiCmdIn(path, cdb.span(), buffer, &transferred);
    return MovedAll(ok, transferred, buffer.size());
}

int WriteDmaExt(const std::string& path, std::span<const std::uint8_t> data, std::uint32_t lbaLow,
                std::uint32_t lbaHigh, std::uint32_t sectorSize) {
    const auto blocks = WholeBlockCount(data.size(), sectorSize, kMax16);
    if (!blocks) return 0;
    const Cdb cdb = BuildWriteDmaExtCdb(Lba48(lbaLow, lbaHigh), static_cast<std::uint16_t>(*blocks));
    std::uint32_t transferred = 0;
    const int ok = ScsiCmdOut(path, cdb.span(), data, &transferred);
    return MovedAll(ok, transferred, data.size());
}

int ModeSensePowerPage(const std::string& path, std::span<std::uint8_t> buffer) {
    if (buffer.size() > kMax16) return 0;
    const Cdb cdb = BuildModeSensePowerPageCdb(static_cast<std::uint16_t>(buffer.size()));
    return ScsiCmdIn(path, cdb.span(), buffer);
}

int SetStandbyTimer(const std::string& path, std::uint32_t minutes) {
    // With the option at zero the command still goes out, but with flag and timer cleared whatever
    // `minutes` says.
    const auto list = BuildStandbyParameterList(minutes, EnDVR228StandbyTime.load() != 0);
    return ScsiCmdOut(path, BuildModeSelectPowerPageCdb().span(), list);
}

std::string CopyIdentifyString(std::span<const std::uint8_t> identify, std::size_t offset, std::size_t length) {
    const std::size_t available = std::min(identify.size(), kIdentifySize);
    // This test must precede the subtraction below, which would wrap around for an offset past the
    // end.
    if (offset >= available) return {};
    length = std::min(length, available - offset);

    std::string text(reinterpret_cast<const char*>(identify.data() + offset), length);
    // ATA strings keep the first character of each word in its high byte.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);

    // At least one character is kept, so an all-blank field becomes a single blank.
    std::size_t end = text.size();
    while (end > 1 && text[end - 1] == ' ') --end;
    text.resize(end);
    // The NUL cut comes after the blank cut, so blanks in front of a NUL survive: "AB", a blank, a
    // NUL and more blanks end as "AB" plus one blank.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

}  // namespace kmp
