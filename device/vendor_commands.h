#pragma once
// The bridge family's vendor commands other than the flash set: bridge memory and registers,
// the chip ID register, the ATA taskfile pass-through, info block, revision data, standby
// timer, the chip operation, the CD-ROM command, the EEPROM image at flash address 0, the
// identity record and bridge reset. All CDBs are 12 bytes. Operations return 1 for success
// and 0 for failure unless said.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/identity_record.h"
#include "device/transport.h"

namespace kmp {

// Register map of the bridge memory (16-bit addresses).
namespace bridge_reg {
inline constexpr std::uint16_t kDrivePresence = 0x720F;     // 1 byte: bit0 master ATAPI, bit2 master, bit4 slave ATAPI, bit6 slave
inline constexpr std::uint16_t kRuntimeFlags7038 = 0x7038;  // 4 bytes; byte 2 holds the runtime-firmware flags
inline constexpr std::uint16_t kRuntimeFlags70F0 = 0x70F0;  // 4 bytes; byte 3 bit 0
inline constexpr std::uint16_t kPresence702B = 0x702B;      // 1 byte, bit 2
inline constexpr std::uint16_t kOption703B = 0x703B;        // 1 byte, bits 0-2
inline constexpr std::uint16_t kOption70C8 = 0x70C8;        // 1 byte, bit 3
inline constexpr std::uint16_t kFixturePower7054 = 0x7054;  // 2 bytes
inline constexpr std::uint16_t kFixturePower7058 = 0x7058;  // 2 bytes
inline constexpr std::uint16_t kFixturePower7059 = 0x7059;  // 1 byte
inline constexpr std::uint16_t kTest506A = 0x506A;          // 1 byte
inline constexpr std::uint16_t kEngineSelectFDB0 = 0xFDB0;  // 4 bytes; byte 1
inline constexpr std::uint16_t kUsb3Check5000 = 0x5000;     // 4 bytes, bit 4
inline constexpr std::uint16_t kUsb3Check5008 = 0x5008;     // 4 bytes, bit 4
inline constexpr std::uint16_t kFirmwareHeaderC000 = 0xC000;  // 10 bytes: 55 AA AA 55 + model digits
}  // namespace bridge_reg

// Bits of register 720Fh.
inline constexpr std::uint8_t kMasterAtapiBit = 0x01;
inline constexpr std::uint8_t kMasterPresentBit = 0x04;
inline constexpr std::uint8_t kSlaveAtapiBit = 0x10;
inline constexpr std::uint8_t kSlavePresentBit = 0x40;

inline constexpr std::uint8_t kAtaDeviceMaster = 0xA0;
inline constexpr std::uint8_t kAtaDeviceSlave = 0xB0;
inline constexpr std::uint8_t kAtaIdentifyDevice = 0xEC;
inline constexpr std::uint8_t kAtaIdentifyPacketDevice = 0xA1;

// Input of the DF taskfile command.
struct AtaTaskfile {
    bool dataIn = true;        // false: data out or none
    std::uint32_t length = 0;  // bytes, 24 bits used
    std::uint8_t features = 0;
    std::uint8_t sectorCount = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = kAtaDeviceMaster;
    std::uint8_t command = 0;
};

inline constexpr std::size_t kInfoBlockSize = 16;

// Answer of E0 F4 E7.
struct InfoBlock {
    std::array<std::uint8_t, kInfoBlockSize> bytes{};

    [[nodiscard]] bool HasMark() const { return bytes[0] == 0xF4 && bytes[1] == 0xE7; }
    [[nodiscard]] std::uint16_t VendorId() const { return static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]); }
    [[nodiscard]] std::uint16_t ProductId() const { return static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]); }
    [[nodiscard]] std::uint8_t Version1() const { return bytes[6]; }
    [[nodiscard]] std::uint8_t Version2() const { return bytes[7]; }
    // Bytes 8-10 as characters.
    [[nodiscard]] std::string ModelDigits() const;
    [[nodiscard]] char RevisionDigit() const { return static_cast<char>(bytes[11]); }
    [[nodiscard]] std::array<std::uint8_t, 4> VersionNumbers() const { return {bytes[12], bytes[13], bytes[14], bytes[15]}; }
};

inline constexpr std::size_t kRevisionTagReadSize = 40;
inline constexpr std::size_t kRevisionTagTextSize = 8;

// Answer of FF 04 A0 n (callers ask for 20 or 32 bytes). Fields beyond what was read are 0.
struct RevisionBlock {
    std::array<std::uint8_t, 32> bytes{};

    [[nodiscard]] std::uint8_t RevisionCode() const { return bytes[8]; }
    [[nodiscard]] std::uint8_t SubRevisionCode() const { return bytes[18]; }
    [[nodiscard]] std::uint8_t Flags() const { return bytes[19]; }
};

// ---- CDB builders ----
[[nodiscard]] Cdb BuildReadChipIdCdb();                                              // DF 10 00 00 02 .. FF
[[nodiscard]] Cdb BuildReadBridgeMemoryCdb(std::uint16_t address, std::uint16_t length);   // DF 10 .. FD
[[nodiscard]] Cdb BuildWriteBridgeMemoryCdb(std::uint16_t address, std::uint16_t length);  // DF 00 .. FE
[[nodiscard]] Cdb BuildReadEEPROMBufferCdb(std::uint16_t length);                    // DF 10 .. FA
[[nodiscard]] Cdb BuildWriteEEPROMBufferCdb(std::uint16_t length);                   // DF 00 .. FB
[[nodiscard]] Cdb BuildTaskfileCdb(const AtaTaskfile& taskfile);
[[nodiscard]] Cdb BuildSmartReturnStatusCdb();                                       // DF 10 00 00 01 DA 00 00 4F C2 A0 B0
[[nodiscard]] Cdb BuildInfoBlockCdb();                                               // E0 F4 E7
[[nodiscard]] Cdb BuildRevisionTagCdb();                                             // FF 04 30 08
[[nodiscard]] Cdb BuildRevisionBlockCdb(std::uint8_t length);                        // FF 04 A0 n
// The standby timer counts 100 ms; minutes x 600 as its 32-bit field carries it. The standby
// flag goes out only when this is not 0.
inline constexpr std::uint32_t kStandbyUnitsPerMinute = 600;
[[nodiscard]] constexpr std::uint32_t StandbyTimerUnits(std::uint32_t minutes) {
    return static_cast<std::uint32_t>(std::uint64_t{minutes} * kStandbyUnitsPerMinute);
}

// Timer in 100 ms units.
[[nodiscard]] Cdb BuildStandbyTimerVendorCdb(bool flag, std::uint32_t timer);        // FF 04 A3 flag t3 t2 t1 t0
[[nodiscard]] Cdb BuildChipOpCdb(std::uint8_t subcode);                              // FF 04 C8 sub
[[nodiscard]] Cdb BuildCdromVendorCdb();                                             // FF 04 + GuardBytes3
[[nodiscard]] Cdb BuildWriteIdentityRecordCdb(std::uint16_t vendorId, std::uint16_t productId);  // C3 30 .. 48
[[nodiscard]] Cdb BuildVendorCmd25Cdb();                                             // FF 04 25
[[nodiscard]] Cdb BuildVendorCmd0FCdb(std::array<std::uint8_t, 4> opcodes, std::uint16_t value);
[[nodiscard]] Cdb BuildResetBridgeCdb();                                             // FF 04 26 + GuardBytes2

inline constexpr std::uint8_t kChipOpFlashInfo = 0x00;
inline constexpr std::uint8_t kChipOpFinish = 0x01;
inline constexpr std::uint8_t kChipOpStart = 0x02;
inline constexpr std::uint8_t kChipOpStatus = 0x03;

// ---- Operations ----
int ReadChipIdRegister(const std::string& path, std::span<std::uint8_t, 2> buffer);
// Length = buffer.size(), at most 65535.
int ReadBridgeMemory(const std::string& path, std::span<std::uint8_t> buffer, std::uint16_t address);
int WriteBridgeMemory(const std::string& path, std::span<const std::uint8_t> data, std::uint16_t address);
int ReadEEPROMBuffer(const std::string& path, std::span<std::uint8_t> buffer);       // callers: 128
int WriteEEPROMBuffer(const std::string& path, std::span<const std::uint8_t> data);  // 128, no erase

// One ATA command to the drive behind the bridge on the disk's interface path. The transfer
// length is buffer.size() (the taskfile's own length is ignored); data in when
// taskfile.dataIn, else the buffer is sent.
int SendTaskfile(const std::string& interfacePath, const AtaTaskfile& taskfile, std::span<std::uint8_t> buffer);

// 1 only when the command succeeds and the drive answers C2h.
int SmartReturnStatus(const std::string& path);

int ReadInfoBlock(const std::string& path, std::span<std::uint8_t> buffer, std::uint32_t* transferred = nullptr);
// The 16-byte block; nullopt when the command fails.
[[nodiscard]] std::optional<InfoBlock> ReadInfoBlock(const std::string& path);
// 1 when the command succeeds, the block carries its mark, byte 6 is 2 and byte 7 is 0.
int CheckInfoBlockMode(const std::string& path);

int ReadRevisionTag(const std::string& path, std::span<std::uint8_t> buffer);  // callers: 40
// The first 8 bytes of the tag as text (cut at a NUL); nullopt when the command fails.
[[nodiscard]] std::optional<std::string> ReadRevisionTagText(const std::string& path);

// n = buffer.size(), at most 255.
int ReadRevisionBlock(const std::string& path, std::span<std::uint8_t> buffer);
// Byte 8 of the block when the command succeeds (and at least 9 bytes were asked), else 0.
std::uint8_t ReadRevisionCode(const std::string& path, std::span<std::uint8_t> buffer);
// Chip code 8 only (others: 0 without a command): 1 when byte 8 is ABh and byte 18 is D2h.
int IsRevisionD2(const std::string& path, std::uint8_t chipCode);

// Uses the EEPROM option EnDVR228StandbyTime.
int SetStandbyTimerVendor(const std::string& path, std::uint32_t minutes);

int ReadFlashInfoByte(const std::string& path, std::uint8_t& value);
int ChipOpStart(const std::string& path);
int ChipOpStatus(const std::string& path, std::uint8_t& status);
int ChipOpFinish(const std::string& path);

inline constexpr int kChipOpMaxPolls = 50;
inline constexpr std::uint32_t kChipOpPollSleepMs = 100;
// Start, poll the status until it reads 1 (at most 50 polls, 100 ms after each other
// answer), finish. 0 on a failed command (a status answer past its time-out included) or on
// 50 polls without 1.
int RunChipOperation(const std::string& path);

int SendCdromVendorCommand(const std::string& path);
int WriteIdentityRecord(const std::string& path, std::uint16_t vendorId, std::uint16_t productId,
                        const IdentityRecord& record);

// 1 when the read succeeds and byte 1 at FDB0h is B4h or more.
int CheckRegFDB0(const std::string& path);
// Register 506Ah write/read test; see the source for the write-back rule.
int TestRegister506A(const std::string& path);
int SendVendorCmd25(const std::string& path);
int SendVendorCmd0F(const std::string& path, std::array<std::uint8_t, 4> opcodes, std::uint16_t value);
int ResetBridge(const std::string& path);

}  // namespace kmp
