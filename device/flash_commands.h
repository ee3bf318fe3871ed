#pragma once
// The flash command families: FF 04 (the host drives the flash: parallel JEDEC sequences,
// single SPI opcodes, raw SPI bytes, status) and DF FAh/FBh (the bridge's own flash engine
// reads, erases and writes ranges). Pure CDB builders, then wrappers that send them; every
// wrapper returns 1 when the command succeeded and 0 when it failed or its arguments do not
// fit the CDB (nothing is sent then). All CDBs are 12 bytes; fields big-endian unless LE.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/flash_type_codes.h"
#include "device/transport.h"

namespace kmp {

inline constexpr std::size_t kFlashPieceSize = 0x2000;  // every chunked DF transfer
inline constexpr std::size_t kMaxSpiRawBytes = 7;       // CDB bytes 5-11

// Filled by the flash identification; handed to the bridge with SetFlashOpcodes.
struct FlashOpcodes {
    std::uint8_t chipErase = 0xC7;
    std::uint8_t blockErase = 0xD8;
    std::uint8_t program = 0x02;
    std::uint8_t sectorErase = 0x20;
    FlashTypeCode type = kFlashTypeUnknown;
    friend constexpr bool operator==(const FlashOpcodes&, const FlashOpcodes&) = default;
};

// Erase types carried in byte 1 of WriteFlash.
namespace erase_type {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kSector = 1;
inline constexpr std::uint8_t kBlock = 2;
inline constexpr std::uint8_t kChip = 3;
inline constexpr std::uint8_t kMxicFlag = 0x80;
inline constexpr std::uint8_t kWireMask = 0x87;
}  // namespace erase_type

// Parallel-flash unlock addresses and the program/erase data of one parallel flash type.
struct ParallelUnlock {
    std::uint16_t a1 = 0;
    std::uint16_t a2 = 0;
};
// 5555h/2AAAh for types 0 and 2, 0555h/02AAh for type 1, zeros for any other type.
[[nodiscard]] ParallelUnlock ParallelUnlockFor(std::uint8_t parallelType);
inline constexpr std::size_t kParEraseBlockSize = 18;
// a1 a2 a1 a1 a2 a1 as LE words, then AA 55 80 AA 55 10 (all zero for an unknown type).
[[nodiscard]] std::array<std::uint8_t, kParEraseBlockSize> BuildParFlashEraseData(std::uint8_t parallelType);

// ---- CDB builders ----
[[nodiscard]] Cdb BuildParFlashBusyCdb();                              // FF 04 00, in 1
[[nodiscard]] Cdb BuildVendorCmd01Cdb();                               // FF 04 01
// FF 04 02 with the unlock triple (a3 = a1) and AA 55 A0; zeros for an unknown type.
[[nodiscard]] Cdb BuildParFlashProgramCdb(std::uint8_t parallelType);
[[nodiscard]] Cdb BuildParFlashReadCdb(std::uint32_t address);        // FF 04 03, address LE
[[nodiscard]] Cdb BuildParFlashEraseCdb();                             // FF 04 04, out 18
[[nodiscard]] Cdb BuildParFlashEnableCdb();                            // FF 04 05
[[nodiscard]] Cdb BuildSpiFlashReadCdb(std::uint32_t address);        // FF 04 10 a(3)
[[nodiscard]] Cdb BuildSpiFlashWriteCdb(std::uint32_t address);       // FF 04 11 a(3)
[[nodiscard]] Cdb BuildSpiFlashStatusCdb();                            // FF 04 12, in 1
[[nodiscard]] Cdb BuildSpiFlashChipEraseCdb();                         // FF 04 13
[[nodiscard]] Cdb BuildSpiFlashBlockEraseCdb(std::uint32_t address);  // FF 04 14 a(3)
// FF 04 15 n opcode k: one opcode with k (0 or 3) address or dummy bytes, n answer bytes.
[[nodiscard]] Cdb BuildSpiReadIdCdb(std::uint8_t n, std::uint8_t opcode, bool addressBytes);
// FF 04 20 n hold bytes...; nullopt for more bytes than the CDB holds, or none.
[[nodiscard]] std::optional<Cdb> BuildSpiRawCdb(std::span<const std::uint8_t> bytes, bool hold);
[[nodiscard]] Cdb BuildSpiDataInCdb(std::uint16_t n);                  // FF 04 21, n at 7-8
[[nodiscard]] Cdb BuildSpiDataOutCdb(std::uint8_t n);                  // FF 04 22, n at 8
[[nodiscard]] Cdb BuildFlashTypeWordCdb();                             // FF 04 23 04, in 4
// FF 04 24 02 chip block program (type - 2) 01, in 2.
[[nodiscard]] Cdb BuildSetFlashOpcodesCdb(const FlashOpcodes& opcodes);
[[nodiscard]] Cdb BuildVendorCmd2502Cdb(std::uint8_t value);           // FF 04 25 02 value/4, in 2
[[nodiscard]] Cdb BuildVendorCmdC805Cdb(std::uint8_t value);           // FF 04 C8 05 value
// DF 10 00 len(2) 00 00 00 addr(3) FA.
[[nodiscard]] Cdb BuildReadFlashCdb(std::uint32_t address, std::uint16_t length);
// DF (erase & 87h) 00 len(2) 00 00 00 addr(3) FB.
[[nodiscard]] Cdb BuildWriteFlashCdb(std::uint32_t address, std::uint16_t length, std::uint8_t eraseType);

// ---- Wrappers (device path first) ----
int ParFlashEnable(const std::string& path);
int SendVendorCmd01(const std::string& path);
// 1 when busy or when the command fails, 0 when ready.
int ParFlashBusy(const std::string& path);
int ParFlashRead(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer);
int ParFlashProgram(const std::string& path, std::span<const std::uint8_t> data, std::uint8_t parallelType);
int ParFlashErase(const std::string& path, std::uint8_t parallelType);

int SpiFlashRead(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer);
int SpiFlashWrite(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data);
// `status` receives the answer byte; on failure it holds what the transport left there.
int SpiFlashStatus(const std::string& path, std::uint8_t& status);
int SpiFlashChipErase(const std::string& path);
int SpiFlashBlockErase(const std::string& path, std::uint32_t address);
int SpiFlashReadId(const std::string& path, std::span<std::uint8_t, 4> id);
int SpiReadId3(const std::string& path, std::span<std::uint8_t, 3> id, std::uint8_t opcode, bool addressBytes);
int SpiReadId4(const std::string& path, std::span<std::uint8_t, 4> id, std::uint8_t opcode, bool addressBytes);
// At most kMaxSpiRawBytes bytes; a longer record fails before anything is sent.
int SpiRawCommand(const std::string& path, std::span<const std::uint8_t> bytes, bool hold);
// The same, carrying `dataOut` as the command's data phase.
int SpiRawCommandOut(const std::string& path, std::span<const std::uint8_t> bytes, bool hold,
                     std::span<const std::uint8_t> dataOut);
int SpiDataIn(const std::string& path, std::span<std::uint8_t> buffer);          // up to 65535
int SpiDataOut(const std::string& path, std::span<const std::uint8_t> data);     // up to 255
int ReadFlashTypeWord(const std::string& path, std::span<std::uint8_t, 4> word);
int SetFlashOpcodes(const std::string& path, const FlashOpcodes& opcodes);
int SendVendorCmd2502(const std::string& path, std::uint8_t value);
int SendVendorCmdC805(const std::string& path, std::uint8_t value);
// Lengths up to 65535, addresses up to 24 bits.
int ReadFlash(const std::string& path, std::uint32_t address, std::span<std::uint8_t> buffer);
int WriteFlash(const std::string& path, std::uint32_t address, std::span<const std::uint8_t> data,
               std::uint8_t eraseType);

// FF 04 20 01 01 opcode (chip select held), then SpiDataIn of buffer.size() bytes; 1 when
// both succeed.
int SpiCommandRead(const std::string& path, std::uint8_t opcode, std::span<std::uint8_t> buffer);

}  // namespace kmp
