/*
 * Builds the 12-byte CDBs of the flash commands and sends them over the SCSI transport. Pure
 * builders lay out the bytes; the wrappers check that arguments fit their CDB fields, call a
 * builder and pass the result to In or Out, which choose the direction of the data phase. Nothing
 * is remembered here between calls, but the device side can depend on order: a raw SPI command
 * sent with hold set is continued by the next data command, as SpiCommandRead shows.
 */
#include "device/flash_commands.h"

namespace kmp {
namespace {

constexpr std::uint8_t kFf = 0xFF;
constexpr std::uint8_t kFamily04 = 0x04;
constexpr std::uint8_t kDf = 0xDF;
constexpr std::uint8_t kCdbLength = 12;
// Highest address that fits the three address bytes. The wrappers test against it because PutBe24
// drops bits 24-31 silently.
constexpr std::uint32_t kMax24 = 0xFFFFFF;
constexpr std::size_t kMax16 = 0xFFFF;

Cdb Ff04(std::uint8_t sub) { return Cdb(kCdbLength, {kFf, kFamily04, sub}); }

std::uint8_t Byte(std::uint32_t v, int shift) { return static_cast<std::uint8_t>((v >> shift) & 0xFF); }

// Highest byte first: 012345h is stored as 01 23 45.
void PutBe24(Cdb& cdb, std::size_t at, std::uint32_t v) {
    cdb[at] = Byte(v, 16);
    cdb[at + 1] = Byte(v, 8);
    cdb[at + 2] = Byte(v, 0);
}

// Lowest byte first, the opposite of PutBe24: 2AAAh is stored as AA 2A.
void PutLe16(Cdb& cdb, std::size_t at, std::uint16_t v) {
    cdb[at] = Byte(v, 0);
    cdb[at + 1] = Byte(v, 8);
}

// Common layout of both DF commands, where byte 11 separates read (FAh) from write (FBh). Reading
// 2000h bytes at 012000h gives DF 10 00 20 00 00 00 00 01 20 00 FA.
Cdb DfFlash(std::uint8_t byte1, std::uint32_t address, std::uint16_t length, std::uint8_t byte11) {
    Cdb cdb(kCdbLength, {kDf, byte1});
    cdb[3] = Byte(length, 8);
    cdb[4] = Byte(length, 0);
    PutBe24(cdb, 8, address);
    cdb[11] = byte11;
    return cdb;
}

int In(const std::string& path, const Cdb& cdb, std::span<std::uint8_t> buffer) {
    return ScsiCmdIn(path, cdb.span(), buffer);
}
// Commands without a data phase leave `data` out and so pass an empty span.
int Out(const std::string& path, const Cdb& cdb, std::span<const std::uint8_t> data = {}) {
    return ScsiCmdOut(path, cdb.span(), data);
}

constexpr std::uint8_t kUnlockData1 = 0xAA;
constexpr std::uint8_t kUnlockData2 = 0x55;
constexpr std::uint8_t kProgramData = 0xA0;

}  // namespace

ParallelUnlock ParallelUnlockFor(std::uint8_t parallelType) {
    switch (parallelType) {
        case 0:
        case 2: return {0x5555, 0x2AAA};
        case 1: return {0x0555, 0x02AA};
        default: return {};
    }
}

std::array<std::uint8_t, kParEraseBlockSize> BuildParFlashEraseData(std::uint8_t parallelType) {
    std::array<std::uint8_t, kParEraseBlockSize> out{};
    // ParallelUnlockFor zeroes only the addresses. Without this return an unknown type would still
    // get the data bytes AA 55 80 AA 55 10.
    if (parallelType > 2) return out;
    const ParallelUnlock u = ParallelUnlockFor(parallelType);
    const std::array<std::uint16_t, 6> addresses{u.a1, u.a2, u.a1, u.a1, u.a2, u.a1};
    const std::array<std::uint8_t, 6> data{0xAA, 0x55, 0x80, 0xAA, 0x55, 0x10};
    // Six address words fill bytes 0-11 and their data bytes follow at 12-17. Type 1 gives 55 05
    // AA 02 55 05 55 05 AA 02 55 05, then AA 55 80 AA 55 10.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        out[2 * i] = Byte(addresses[i], 0);
        out[2 * i + 1] = Byte(addresses[i], 8);
        out[12 + i] = data[i];
    }
    return out;
}

Cdb BuildParFlashBusyCdb() { return Ff04(0x00); }
Cdb BuildVendorCmd01Cdb() { return Ff04(0x01); }

Cdb BuildParFlashProgramCdb(std::uint8_t parallelType) {
    Cdb cdb = Ff04(0x02);
    if (parallelType > 2) return cdb;
    const ParallelUnlock u = ParallelUnlockFor(parallelType);
    // The three unlock cycles pair by position: address word 3-4 with byte 9, 5-6 with 10, 7-8
    // with 11. Type 0 gives 55 55 AA 2A 55 55 AA 55 A0.
    PutLe16(cdb, 3, u.a1);
    PutLe16(cdb, 5, u.a2);
    PutLe16(cdb, 7, u.a1);
    cdb[9] = kUnlockData1;
    cdb[10] = kUnlockData2;
    cdb[11] = kProgramData;
    return cdb;
}

Cdb BuildParFlashReadCdb(std::uint32_t address) {
    Cdb cdb = Ff04(0x03);
    // All 32 address bits are sent, lowest byte first, so ParFlashRead needs no 24-bit check:
    // 00012345h becomes 45 23 01 00.
    for (int i = 0; i < 4; ++i) cdb[3 + static_cast<std::size_t>(i)] = Byte(address, 8 * i);
    return cdb;
}

Cdb BuildParFlashEraseCdb() { return Ff04(0x04); }
Cdb BuildParFlashEnableCdb() { return Ff04(0x05); }

Cdb BuildSpiFlashReadCdb(std::uint32_t address) {
    Cdb cdb = Ff04(0x10);
    PutBe24(cdb, 3, address);
    return cdb;
}
Cdb BuildSpiFlashWriteCdb(std::uint32_t address) {
    Cdb cdb = Ff04(0x11);
    PutBe24(cdb, 3, address);
    return cdb;
}
Cdb BuildSpiFlashStatusCdb() { return Ff04(0x12); }
Cdb BuildSpiFlashChipEraseCdb() { return Ff04(0x13); }
Cdb BuildSpiFlashBlockEraseCdb(std::uint32_t address) {
    Cdb cdb = Ff04(0x14);
    PutBe24(cdb, 3, address);
    return cdb;
}

Cdb BuildSpiReadIdCdb(std::uint8_t n, std::uint8_t opcode, bool addressBytes) {
    Cdb cdb = Ff04(0x15);
    cdb[3] = n;
    cdb[4] = opcode;
    // The field is a byte count, not a flag, hence 3 rather than 1.
    cdb[5] = addressBytes ? 3 : 0;
    return cdb;
}

std::optional<Cdb> BuildSpiRawCdb(std::span<const std::uint8_t> bytes, bool hold) {
    // Seven bytes starting at index 5 end exactly at index 11; an eighth would lie beyond the
    // 12-byte CDB.
    if (bytes.empty() || bytes.size() > kMaxSpiRawBytes) return std::nullopt;
    Cdb cdb = Ff04(0x20);
    cdb[3] = static_cast<std::uint8_t>(bytes.size());
    cdb[4] = hold ? 1 : 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) cdb[5 + i] = bytes[i];
    return cdb;
}

Cdb BuildSpiDataInCdb(std::uint16_t n) {
    Cdb cdb = Ff04(0x21);
    cdb[7] = Byte(n, 8);
    cdb[8] = Byte(n, 0);
    return cdb;
}
Cdb BuildSpiDataOutCdb(std::uint8_t n) {
    Cdb cdb = Ff04(0x22);
    cdb[8] = n;
    return cdb;
}
Cdb BuildFlashTypeWordCdb() {
    Cdb cdb = Ff04(0x23);
    cdb[3] = 0x04;
    return cdb;
}
Cdb BuildSetFlashOpcodesCdb(const FlashOpcodes& opcodes) {
    Cdb cdb = Ff04(0x24);
    cdb[3] = 0x02;
    cdb[4] = opcodes.chipErase;
    cdb[5] = opcodes.blockErase;
    cdb[6] = opcodes.program;
    // The type goes out two lower than FlashOpcodes holds it: 13 is sent as 0Bh. The record's
    // sectorErase has no field in this command.
    cdb[7] = static_cast<std::uint8_t>(opcodes.type - 2);
    cdb[8] = 0x01;
    return cdb;
}
Cdb BuildVendorCmd2502Cdb(std::uint8_t value) {
    Cdb cdb = Ff04(0x25);
    cdb[3] = 0x02;
    // Integer division drops the remainder, so 10 and 8 both send 2.
    cdb[4] = static_cast<std::uint8_t>(value / 4);
    return cdb;
}
Cdb BuildVendorCmdC805Cdb(std::uint8_t value) {
    Cdb cdb = Ff04(0xC8);
    cdb[3] = 0x05;
    cdb[4] = value;
    return cdb;
}
Cdb BuildReadFlashCdb(std::uint32_t address, std::uint16_t length) { return DfFlash(0x10, address, length, 0xFA); }
Cdb BuildWriteFlashCdb(std::uint32_t address, std::uint16_t length, std::uint8_t eraseType) {
    // The mask keeps the erase type in bits 0-2 and the MXIC flag in bit 7; 82h passes unchanged,
    // while stray bits 3-6 are cleared.
    return DfFlash(static_cast<std::uint8_t>(eraseType & erase_type::kWireMask), address, length, 0xFB);
}

// ---- Wrappers ----
int ParFlashEnable(const std::string& path) { return Out(path, BuildParFlashEnableCdb()); }
int SendVendorCmd01(const std::string& path) { return Out(path, BuildVendorCmd01Cdb()); }

int ParFlashBusy(const std::string& path) {
    std::array<std::uint8_t, 1> answer{};
    // A failed query counts as busy, so a caller waiting for 0 does not go on while the state is
    // unknown. A device that keeps failing never reads as ready.
    if (!In(path, BuildParFlashBusyCdb(), answer)) return 1;
    return answer[0] == 1 ? 1 : 0;
}

int ParFlashRead(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer) {
    return In(path, BuildParFlashReadCdb(address), buffer);
}
int ParFlashProgram(const std::string& path, std::span<const std::uint8_t> data, std::uint8_t parallelType) {
    return Out(path, BuildParFlashProgramCdb(parallelType), data);
}
int ParFlashErase(const std::string& path, std::uint8_t parallelType) {
    // The unlock and erase sequence travels as the data phase; the CDB itself carries no
    // addresses.
    const auto data = BuildParFlashEraseData(parallelType);
    return Out(path, BuildParFlashEraseCdb(), data);
}

int SpiFlashRead(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer) {
    if (address > kMax24) return 0;
    return In(path, BuildSpiFlashReadCdb(address), buffer);
}
int SpiFlashWrite(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data) {
    if (address > kMax24) return 0;
    return Out(path, BuildSpiFlashWriteCdb(address), data);
}
int SpiFlashStatus(const std::string& path, std::uint8_t& status) {
    // The caller's single byte is the whole receive buffer, so exactly one byte is requested.
    return In(path, BuildSpiFlashStatusCdb(), std::span<std::uint8_t>(&status, 1));
}
int SpiFlashChipErase(const std::string& path) { return Out(path, BuildSpiFlashChipEraseCdb()); }
int SpiFlashBlockErase(const std::string& path, std::uint32_t address) {
    // Without this check 01000000h would be sent as 000000h and address the first block.
    if (address > kMax24) return 0;
    return Out(path, BuildSpiFlashBlockEraseCdb(address));
}
int SpiFlashReadId(const std::string& path, std::span<std::uint8_t, 4> id) {
    return In(path, BuildSpiReadIdCdb(4, 0x00, false), id);
}
int SpiReadId3(const std::string& path, std::span<std::uint8_t, 3> id, std::uint8_t opcode, bool addressBytes) {
    return In(path, BuildSpiReadIdCdb(3, opcode, addressBytes), id);
}
int SpiReadId4(const std::string& path, std::span<std::uint8_t, 4> id, std::uint8_t opcode, bool addressBytes) {
    return In(path, BuildSpiReadIdCdb(4, opcode, addressBytes), id);
}
int SpiRawCommand(const std::string& path, std::span<const std::uint8_t> bytes, bool hold) {
    return SpiRawCommandOut(path, bytes, hold, {});
}
int SpiRawCommandOut(const std::string& path, std::span<const std::uint8_t> bytes, bool hold,
                     std::span<const std::uint8_t> dataOut) {
    // The builder's nullopt is the length check: no bytes, or more than seven, end here before
    // anything is sent.
    const auto cdb = BuildSpiRawCdb(bytes, hold);
    if (!cdb) return 0;
    return Out(path, *cdb, dataOut);
}
int SpiDataIn(const std::string& path, std::span<std::uint8_t> buffer) {
    // The buffer size becomes the 16-bit count in the CDB; 65536 would be cut to 0.
    if (buffer.size() > kMax16) return 0;
    return In(path, BuildSpiDataInCdb(static_cast<std::uint16_t>(buffer.size())), buffer);
}
int SpiDataOut(const std::string& path, std::span<const std::uint8_t> data) {
    // The count has one byte here, so 256 would go out as 0.
    if (data.size() > 0xFF) return 0;
    return Out(path, BuildSpiDataOutCdb(static_cast<std::uint8_t>(data.size())), data);
}
int ReadFlashTypeWord(const std::string& path, std::span<std::uint8_t, 4> word) {
    return In(path, BuildFlashTypeWordCdb(), word);
}
int SetFlashOpcodes(const std::string& path, const FlashOpcodes& opcodes) {
    // The command has a two-byte data-in phase, which needs a buffer. The answer is discarded and
    // only the command's success is reported.
    std::array<std::uint8_t, 2> answer{};
    return In(path, BuildSetFlashOpcodesCdb(opcodes), answer);
}
int SendVendorCmd2502(const std::string& path, std::uint8_t value) {
    std::array<std::uint8_t, 2> answer{};
    return In(path, BuildVendorCmd2502Cdb(value), answer);
}
int SendVendorCmdC805(const std::string& path, std::uint8_t value) { return Out(path, BuildVendorCmdC805Cdb(value)); }

int ReadFlash(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer) {
    // Address and length are both checked before the cast. A length of 10000h would otherwise be
    // sent as 0 while the buffer still had 65536 bytes.
    if (address > kMax24 || buffer.size() > kMax16) return 0;
    return In(path, BuildReadFlashCdb(address, static_cast<std::uint16_t>(buffer.size())), buffer);
}
int WriteFlash(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data,
               std::uint8_t eraseType) {
    if (address > kMax24 || data.size() > kMax16) return 0;
    return Out(path, BuildWriteFlashCdb(address, static_cast<std::uint16_t>(data.size()), eraseType), data);
}

int SpiCommandRead(const std::string& path, std::uint8_t opcode, std::span<std::uint8_t> buffer) {
    const std::array<std::uint8_t, 1> op{opcode};
    // Hold keeps chip select active after the opcode, so the bytes read next belong to the same
    // SPI transaction. Releasing it would end the command before the flash could answer.
    if (!SpiRawCommand(path, op, true)) return 0;
    return SpiDataIn(path, buffer);
}

}  // namespace kmp
