/*
 * Builds the vendor CDBs of the bridge and sends them by path through ScsiCmdIn and ScsiCmdOut.
 * The builders only lay out bytes; the senders check that the buffer length fits the CDB's length
 * field, send, and interpret the answer where there is one. Each call opens the path anew, so
 * sequences such as the chip operation or the register test hold no handle between their steps.
 * Most answers are 1 or 0, and a 0 from a test can mean either a failed command or a negative
 * answer.
 */
#include "device/vendor_commands.h"

#include <array>

#include "device/process_values.h"
#include "platform/services.h"

namespace kmp {
namespace {

// Largest lengths that fit the two-byte and three-byte length fields of the CDBs.
constexpr std::size_t kMax16 = 0xFFFF;
constexpr std::size_t kMax24 = 0xFFFFFF;
// ATA SMART RETURN STATUS leaves C2h in the LBA high register while no threshold is exceeded.
constexpr std::uint8_t kSmartThresholdNotExceeded = 0xC2;
constexpr std::uint8_t kEngineSelectThreshold = 0xB4;

// DF dir len(3) .. addrHi addrLo .. op: the bridge memory and EEPROM forms.
Cdb BuildDfCdb(bool dataIn, std::uint16_t length, std::uint16_t address, std::uint8_t op) {
    return Cdb(12, {0xDF, static_cast<std::uint8_t>(dataIn ? 0x10 : 0x00), 0x00, static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length), 0x00, static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address), 0x00, 0x00, 0x00, op});
}

// Empty data makes the direction None, and the wait comes from DataOutTimeoutSeconds rather than
// from SCSITimeout.
int SendNoData(const std::string& path, const Cdb& cdb) { return ScsiCmdOut(path, cdb.span(), {}); }

// A 1-byte data-in vendor command; the byte is the answer.
int ReadOneByte(const std::string& path, const Cdb& cdb, std::uint8_t& value) {
    std::array<std::uint8_t, 1> answer{};
    const int ok = ScsiCmdIn(path, cdb.span(), answer);
    // Assigned on failure too, and 00h when the path did not open, so callers must test the result
    // before using the value.
    value = answer[0];
    return ok;
}

int ReadRegisterByte(const std::string& path, std::uint16_t address, std::uint8_t& value) {
    std::array<std::uint8_t, 1> answer{};
    // The CDB asks for one byte while the transport carries two; the extra one never reaches this
    // array.
    const int ok = ReadBridgeMemory(path, answer, address);
    value = answer[0];
    return ok;
}

int WriteRegisterByte(const std::string& path, std::uint16_t address, std::uint8_t value) {
    const std::array<std::uint8_t, 1> data{value};
    return WriteBridgeMemory(path, data, address);
}

}  // namespace

std::string InfoBlock::ModelDigits() const {
    // Takes bytes 8-10 as they are; the explicit length means that no terminator is needed and a
    // 00h would be kept.
    return std::string(reinterpret_cast<const char*>(bytes.data() + 8), 3);
}

// Bytes 3-4 ask for two bytes, matching the fixed-size span of ReadChipIdRegister.
Cdb BuildReadChipIdCdb() { return Cdb(12, {0xDF, 0x10, 0x00, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0xFF}); }
Cdb BuildReadBridgeMemoryCdb(std::uint16_t address, std::uint16_t length) { return BuildDfCdb(true, length, address, 0xFD); }
Cdb BuildWriteBridgeMemoryCdb(std::uint16_t address, std::uint16_t length) { return BuildDfCdb(false, length, address, 0xFE); }
Cdb BuildReadEEPROMBufferCdb(std::uint16_t length) { return BuildDfCdb(true, length, 0, 0xFA); }
Cdb BuildWriteEEPROMBufferCdb(std::uint16_t length) { return BuildDfCdb(false, length, 0, 0xFB); }

// Wraps ATA registers in the DF form, with the command in byte 11. The length is cut to 24 bits
// and stored high byte first: 012345h becomes 01 23 45 in bytes 2-4.
Cdb BuildTaskfileCdb(const AtaTaskfile& t) {
    const std::uint32_t length = t.length & kMax24;
    return Cdb(12, {0xDF, static_cast<std::uint8_t>(t.dataIn ? 0x10 : 0x00), static_cast<std::uint8_t>(length >> 16),
                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), t.features,
                    t.sectorCount, t.lbaLow, t.lbaMid, t.lbaHigh, t.device, t.command});
}

Cdb BuildSmartReturnStatusCdb() {
    // Same layout as BuildTaskfileCdb: feature DAh, LBA mid and high 4Fh and C2h, command B0h,
    // with one byte of data-in for the answer.
    return Cdb(12, {0xDF, 0x10, 0x00, 0x00, 0x01, 0xDA, 0x00, 0x00, 0x4F, 0xC2, 0xA0, 0xB0});
}

// The CDB is 12 bytes long; the Cdb constructor zeroes what is not listed here and in the short
// forms below.
Cdb BuildInfoBlockCdb() { return Cdb(12, {0xE0, 0xF4, 0xE7}); }
Cdb BuildRevisionTagCdb() { return Cdb(12, {0xFF, 0x04, 0x30, 0x08}); }
Cdb BuildRevisionBlockCdb(std::uint8_t length) { return Cdb(12, {0xFF, 0x04, 0xA0, length}); }

// The timer is big-endian in units of 100 ms: ten minutes are 6000 units, sent as 00 00 17 70 in
// bytes 4-7.
Cdb BuildStandbyTimerVendorCdb(bool flag, std::uint32_t timer) {
    return Cdb(12, {0xFF, 0x04, 0xA3, static_cast<std::uint8_t>(flag ? 1 : 0), static_cast<std::uint8_t>(timer >> 24),
                    static_cast<std::uint8_t>(timer >> 16), static_cast<std::uint8_t>(timer >> 8),
                    static_cast<std::uint8_t>(timer)});
}

Cdb BuildChipOpCdb(std::uint8_t subcode) { return Cdb(12, {0xFF, 0x04, 0xC8, subcode}); }

Cdb BuildCdromVendorCdb() {
    // These bytes come from process values at the time of the call, so a change there alters the
    // next command.
    return Cdb(12, {0xFF, 0x04, static_cast<std::uint8_t>(GuardBytes3[0]), static_cast<std::uint8_t>(GuardBytes3[1]),
                    static_cast<std::uint8_t>(GuardBytes3[2])});
}

// Both IDs go high byte first in bytes 4-7, and byte 9 holds the record size. The record itself
// travels as the data phase.
Cdb BuildWriteIdentityRecordCdb(std::uint16_t vendorId, std::uint16_t productId) {
    return Cdb(12, {0xC3, 0x30, 0x00, 0x00, static_cast<std::uint8_t>(vendorId >> 8), static_cast<std::uint8_t>(vendorId),
                    static_cast<std::uint8_t>(productId >> 8), static_cast<std::uint8_t>(productId), 0x00,
                    static_cast<std::uint8_t>(kIdentityRecordSize)});
}

Cdb BuildVendorCmd25Cdb() { return Cdb(12, {0xFF, 0x04, 0x25}); }

Cdb BuildVendorCmd0FCdb(std::array<std::uint8_t, 4> opcodes, std::uint16_t value) {
    return Cdb(12, {0xFF, 0x04, 0x0F, opcodes[0], opcodes[1], opcodes[2], opcodes[3],
                    static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

Cdb BuildResetBridgeCdb() {
    return Cdb(12, {0xFF, 0x04, 0x26, static_cast<std::uint8_t>(GuardBytes2[0]), static_cast<std::uint8_t>(GuardBytes2[1])});
}

int ReadChipIdRegister(const std::string& path, std::span<std::uint8_t, 2> buffer) {
    return ScsiCmdIn(path, BuildReadChipIdCdb().span(), buffer);
}

int ReadBridgeMemory(const std::string& path, std::span<std::uint8_t> buffer, std::uint16_t address) {
    // Must precede the cast below: 10000h would otherwise be sent as length 0 with a full buffer
    // behind it.
    if (buffer.size() > kMax16) return 0;
    const Cdb cdb = BuildReadBridgeMemoryCdb(address, static_cast<std::uint16_t>(buffer.size()));
    return ScsiCmdIn(path, cdb.span(), buffer);
}

int WriteBridgeMemory(const std::string& path, std::span<const std::uint8_t> data, std::uint16_t address) {
    if (data.size() > kMax16) return 0;
    const Cdb cdb = BuildWriteBridgeMemoryCdb(address, static_cast<std::uint16_t>(data.size()));
    return ScsiCmdOut(path, cdb.span(), data);
}

int ReadEEPROMBuffer(const std::string& path, std::span<std::uint8_t> buffer) {
    if (buffer.size() > kMax16) return 0;
    return ScsiCmdIn(path, BuildReadEEPROMBufferCdb(static_cast<std::uint16_t>(buffer.size())).span(), buffer);
}

int WriteEEPROMBuffer(const std::string& path, std::span<const std::uint8_t> data) {
    if (data.size() > kMax16) return 0;
    return ScsiCmdOut(path, BuildWriteEEPROMBufferCdb(static_cast<std::uint16_t>(data.size())).span(), data);
}

int SendTaskfile(const std::string& interfacePath, const AtaTaskfile& taskfile, std::span<std::uint8_t> buffer) {
    if (buffer.size() > kMax24) return 0;
    AtaTaskfile sent = taskfile;
    // The caller's length field is ignored and replaced by the buffer size, so the CDB and the
    // data phase cannot disagree. The copy leaves the caller's taskfile unchanged.
    sent.length = static_cast<std::uint32_t>(buffer.size());
    const Cdb cdb = BuildTaskfileCdb(sent);
    if (taskfile.dataIn) return ScsiCmdIn(interfacePath, cdb.span(), buffer);
    return ScsiCmdOut(interfacePath, cdb.span(), buffer);
}

int SmartReturnStatus(const std::string& path) {
    std::uint8_t answer = 0;
    // A failed command returns 0 just like an exceeded threshold, so callers cannot tell the two
    // apart from the result.
    if (ReadOneByte(path, BuildSmartReturnStatusCdb(), answer) == 0) return 0;
    return answer == kSmartThresholdNotExceeded ? 1 : 0;
}

int ReadInfoBlock(const std::string& path, std::span<std::uint8_t> buffer, std::uint32_t* transferred) {
    return ScsiCmdIn(path, BuildInfoBlockCdb().span(), buffer, transferred);
}

// A value means only that the command succeeded; whether the block carries its mark is for the
// caller to check.
std::optional<InfoBlock> ReadInfoBlock(const std::string& path) {
    InfoBlock block;
    if (ReadInfoBlock(path, block.bytes) == 0) return std::nullopt;
    return block;
}

int CheckInfoBlockMode(const std::string& path) {
    const auto block = ReadInfoBlock(path);
    // The mark is tested before the version values, so an unmarked block returns 0 whatever its
    // other bytes hold.
    return block && block->HasMark() && block->Version1() == 2 && block->Version2() == 0 ? 1 : 0;
}

int ReadRevisionTag(const std::string& path, std::span<std::uint8_t> buffer) {
    return ScsiCmdIn(path, BuildRevisionTagCdb().span(), buffer);
}

std::optional<std::string> ReadRevisionTagText(const std::string& path) {
    std::array<std::uint8_t, kRevisionTagReadSize> answer{};
    if (ReadRevisionTag(path, answer) == 0) return std::nullopt;
    // Built with a fixed length because the answer need not contain a 00h, then cut at the first
    // one if there is any.
    std::string text(reinterpret_cast<const char*>(answer.data()), kRevisionTagTextSize);
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

int ReadRevisionBlock(const std::string& path, std::span<std::uint8_t> buffer) {
    // The CDB has a single length byte, so 255 is the most that can be requested.
    if (buffer.size() > 0xFF) return 0;
    return ScsiCmdIn(path, BuildRevisionBlockCdb(static_cast<std::uint8_t>(buffer.size())).span(), buffer);
}

std::uint8_t ReadRevisionCode(const std::string& path, std::span<std::uint8_t> buffer) {
    // A block shorter than 9 bytes has no revision code to report.
    if (buffer.size() < 9) return 0;
    // Returns 0 on failure, which looks the same as a revision code of 00h. On success the
    // caller's buffer also holds the whole block.
    if (ReadRevisionBlock(path, buffer) == 0) return 0;
    return buffer[8];
}

int IsRevisionD2(const std::string& path, std::uint8_t chipCode) {
    // Other chip codes are answered without sending a command.
    if (chipCode != 8) return 0;
    // The second test looks at byte 18, so the read must cover at least 19 bytes.
    std::array<std::uint8_t, 20> block{};
    if (ReadRevisionBlock(path, block) == 0) return 0;
    return block[8] == 0xAB && block[18] == 0xD2 ? 1 : 0;
}

int SetStandbyTimerVendor(const std::string& path, std::uint32_t minutes) {
    const std::uint32_t timer = StandbyTimerUnits(minutes);
    // The flag needs both a non-zero switch and a non-zero timer; with the switch off, the timer
    // value is still sent with flag 0.
    const bool flag = EnDVR228StandbyTime.load() != 0 && timer != 0;
    // Carries no data but goes through ScsiCmdIn, so it waits SCSITimeout seconds.
    return ScsiCmdIn(path, BuildStandbyTimerVendorCdb(flag, timer).span(), {});
}

int ReadFlashInfoByte(const std::string& path, std::uint8_t& value) {
    return ReadOneByte(path, BuildChipOpCdb(kChipOpFlashInfo), value);
}

int ChipOpStart(const std::string& path) {
    // The command returns one byte that has to be received; success depends on the command result
    // and not on its value.
    std::uint8_t discarded = 0;
    return ReadOneByte(path, BuildChipOpCdb(kChipOpStart), discarded);
}

int ChipOpStatus(const std::string& path, std::uint8_t& status) {
    return ReadOneByte(path, BuildChipOpCdb(kChipOpStatus), status);
}

int ChipOpFinish(const std::string& path) {
    std::uint8_t discarded = 0;
    return ReadOneByte(path, BuildChipOpCdb(kChipOpFinish), discarded);
}

// Starts the operation, polls until the status is 1, then finishes it. The first poll follows the
// start at once, and each poll that finds another value is followed by a sleep. A failed status
// command or running out of polls returns 0 without sending the finish command.
int RunChipOperation(const std::string& path) {
    if (ChipOpStart(path) == 0) return 0;
    platform::Clock& clock = platform::GetClock();
    // The polls bound the wait; each status command has its own time-out, so a slow answer
    // that still arrives in time counts as one poll.
    for (int poll = 0; poll < kChipOpMaxPolls; ++poll) {
        std::uint8_t status = 0;
        if (ChipOpStatus(path, status) == 0) return 0;
        if (status == 1) return ChipOpFinish(path);
        clock.SleepMs(kChipOpPollSleepMs);
    }
    return 0;
}

int SendCdromVendorCommand(const std::string& path) { return SendNoData(path, BuildCdromVendorCdb()); }

int WriteIdentityRecord(const std::string& path, std::uint16_t vendorId, std::uint16_t productId,
                        const IdentityRecord& record) {
    return ScsiCmdOut(path, BuildWriteIdentityRecordCdb(vendorId, productId).span(), record);
}

int CheckRegFDB0(const std::string& path) {
    std::array<std::uint8_t, 4> value{};
    if (ReadBridgeMemory(path, value, bridge_reg::kEngineSelectFDB0) == 0) return 0;
    // Tests the second of the four bytes read, the one at the register address plus 1. The limit
    // is inclusive: B4h gives 1, B3h gives 0.
    return value[1] >= kEngineSelectThreshold ? 1 : 0;
}

// Save, write 00h, read back. Reading 01h passes and leaves the saved value with bit 0
// inverted; anything else fails and restores the saved value.
int TestRegister506A(const std::string& path) {
    std::uint8_t saved = 0;
    if (ReadRegisterByte(path, bridge_reg::kTest506A, saved) == 0) return 0;
    if (WriteRegisterByte(path, bridge_reg::kTest506A, 0x00) == 0) {
        // A write reported as failed may still have reached the register, so the saved value is
        // put back before giving up.
        WriteRegisterByte(path, bridge_reg::kTest506A, saved);
        return 0;
    }
    // Starts at 00h, so a read that delivers nothing counts as a failed test and leads to the
    // restore.
    std::uint8_t readBack = 0;
    ReadRegisterByte(path, bridge_reg::kTest506A, readBack);  // its own result decides nothing
    const bool passed = readBack == 0x01;
    // The inversion touches bit 0 alone: a saved 00h is left as 01h, and a saved 01h as 00h.
    const std::uint8_t writeBack = passed ? static_cast<std::uint8_t>(saved ^ 0x01) : saved;
    WriteRegisterByte(path, bridge_reg::kTest506A, writeBack);
    return passed ? 1 : 0;
}

int SendVendorCmd25(const std::string& path) { return SendNoData(path, BuildVendorCmd25Cdb()); }

int SendVendorCmd0F(const std::string& path, std::array<std::uint8_t, 4> opcodes, std::uint16_t value) {
    return SendNoData(path, BuildVendorCmd0FCdb(opcodes, value));
}

// Waits SCSITimeout seconds, as a data-in call with an empty buffer. The result covers the command
// only; waiting for the port to return is up to the caller.
int ResetBridge(const std::string& path) { return ScsiCmdIn(path, BuildResetBridgeCdb().span(), {}); }

}  // namespace kmp
