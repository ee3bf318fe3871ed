/*
 * Carries out the DF and FF 04 commands of a bridge against a simulated serial flash. Execute
 * takes the lock for the whole command and passes it to a DF read, a DF write or the FF 04 family,
 * which hands raw opcode traffic on to Raw; these handlers take no lock themselves. Raw bytes
 * collect in a buffer across commands until one sends them. Opcodes and values a host hands over
 * are recorded for the query methods, and the block opcode also sets how much later DF writes
 * erase.
 */
#include "sim/flash_bridge_engine.h"

#include <algorithm>

#include "sim/cdb_fields.h"

namespace kmp::sim {
namespace {

constexpr std::uint32_t kConfigSector = 4096;

}  // namespace

// The flash starts with the image at 0. The type word is the chip's type code less 2, so code 5
// gives 3.
BridgeFlashEngine::BridgeFlashEngine(const SerialFlashChip& chip, VirtualClock& clock, const EepromImage& initial)
    : nor_(chip, clock), typeWord_(static_cast<std::uint8_t>(chip.typeCode - 2)) {
    nor_.Fill(0, initial);
}

EepromImage BridgeFlashEngine::Eeprom() const {
    std::lock_guard lock(mutex_);
    EepromImage image{};
    nor_.Read(0, image);
    return image;
}

std::vector<std::uint8_t> BridgeFlashEngine::Contents(std::uint32_t address, std::uint32_t length) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> out(length);
    nor_.Read(address, out);
    return out;
}

// With no value, FF 04 23 is refused instead of answered.
void BridgeFlashEngine::SetTypeWord(std::optional<std::uint8_t> byte0) {
    std::lock_guard lock(mutex_);
    typeWord_ = byte0;
}
std::vector<HandedOpcodes> BridgeFlashEngine::OpcodeHandOvers() {
    std::lock_guard lock(mutex_);
    return handOvers_;
}
std::vector<std::uint8_t> BridgeFlashEngine::Values2502() {
    std::lock_guard lock(mutex_);
    return values2502_;
}
std::vector<std::uint8_t> BridgeFlashEngine::ValuesC805() {
    std::lock_guard lock(mutex_);
    return valuesC805_;
}
std::uint32_t BridgeFlashEngine::Command01Count() {
    std::lock_guard lock(mutex_);
    return command01_;
}

// Turns an erase opcode into the number of bytes it clears. Anything but 52h and D8h counts as a
// sector erase.
std::uint32_t BridgeFlashEngine::UnitOf(std::uint8_t opcode) const {
    const SerialFlashChip& chip = nor_.Chip();
    switch (opcode) {
        case 0x52: return chip.smallBlockSize;
        case 0xD8: return chip.blockSize;
        default: return chip.sectorSize;
    }
}

SimAnswer BridgeFlashEngine::Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                     std::span<std::uint8_t> data) {
    if (cdb.size() < 12) return SimAnswer::Reject();
    std::lock_guard lock(mutex_);
    if (cdb[0] == 0xDF && cdb[11] == 0xFA && direction == platform::DataDirection::In) return DfRead(cdb, data);
    // Any direction but In is taken, so an erase with length 0 needs no data phase.
    if (cdb[0] == 0xDF && cdb[11] == 0xFB && direction != platform::DataDirection::In) return DfWrite(cdb, data);
    if (cdb[0] == 0xFF && cdb[1] == 0x04) return Ff04(cdb, direction, data);
    return SimAnswer::Reject();
}

SimAnswer BridgeFlashEngine::DfRead(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (nor_.StuckBusy()) return SimAnswer::Reject();  // the engine gives up waiting
    const auto n = std::min<std::size_t>(Be16(cdb, 3), data.size());
    const std::uint32_t address = Be24(cdb, 8);
    if (address >= nor_.Size()) return SimAnswer::Reject();
    nor_.Read(address, data.first(n));
    return SimAnswer::Good(static_cast<std::uint32_t>(n));
}

SimAnswer BridgeFlashEngine::DfWrite(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    const std::uint32_t length = Be16(cdb, 3);
    const std::uint32_t address = Be24(cdb, 8);
    if (length > data.size() || address >= nor_.Size()) return SimAnswer::Reject();
    const auto payload = std::span<const std::uint8_t>(data.first(length));
    bool ok = true;
    // The low three bits choose what is erased before the bytes are programmed: 1 and 4 a sector,
    // 2 and 5 a block, 3, 6 and 7 the chip, 0 nothing. So 10h means no erase.
    switch (cdb[1] & 0x07) {
        case 1:
        case 4: ok = nor_.EraseRange(address, UnitOf(sectorOpcode_), nor_.Chip().sectorEraseMs); break;
        case 2:
        case 5: ok = nor_.EraseRange(address, UnitOf(blockOpcode_), nor_.Chip().blockEraseMs); break;
        case 3:
        case 6:
        case 7:
            // Only the piece at address 0 erases the chip; later pieces sent with the same mode
            // would otherwise wipe those already programmed.
            if (address == 0) ok = nor_.EraseChip();
            break;
        default:
            // Holds just for writes that end inside the sector: 80h bytes at F80h end at 1000h and
            // are rewritten, while 100h bytes there go to the plain program below, without an
            // erase.
            if (address + length <= kConfigSector && length != 0) {
                // The engine keeps the configuration sector rewritable: it saves the
                // sector, erases it and programs it back with the new bytes.
                std::vector<std::uint8_t> sector(kConfigSector);
                nor_.Read(0, sector);
                std::copy(payload.begin(), payload.end(), sector.begin() + address);
                ok = nor_.EraseRange(0, kConfigSector, nor_.Chip().sectorEraseMs) && nor_.Program(0, sector);
                return ok ? SimAnswer::Good(length) : SimAnswer::Reject();
            }
            break;
    }
    if (!ok) return SimAnswer::Reject();
    // Length 0 leaves it at the erase, which still counts as good.
    if (length != 0 && !nor_.Program(address, payload)) return SimAnswer::Reject();
    return SimAnswer::Good(length);
}

// Command 20h adds bytes to held_ and sends them when byte 4 is zero; 21h sends what is held and
// returns the answer; 22h adds its data and sends. Each send clears held_, so the next opcode
// starts from nothing.
SimAnswer BridgeFlashEngine::Raw(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                 std::span<std::uint8_t> data) {
    switch (cdb[2]) {
        case 0x20: {
            const std::size_t n = cdb[3];
            if (direction == platform::DataDirection::Out && !data.empty()) {
                held_.insert(held_.end(), data.begin(), data.end());
            } else {
                // The bytes sit in the CDB from byte 5 on: 5 + 7 = 12, the size Execute has made
                // sure of, so more than 7 could read past it.
                if (n == 0 || n > 7) return SimAnswer::Reject();
                held_.insert(held_.end(), cdb.begin() + 5, cdb.begin() + 5 + static_cast<std::ptrdiff_t>(n));
            }
            if (cdb[4] == 0) {
                nor_.Command(held_);
                held_.clear();
            }
            return SimAnswer::Good(direction == platform::DataDirection::Out ? static_cast<std::uint32_t>(data.size()) : 0);
        }
        case 0x21: {
            if (direction != platform::DataDirection::In) return SimAnswer::Reject();
            const auto answer = nor_.Respond(held_, Be16(cdb, 7));
            held_.clear();
            return AnswerIn(answer, static_cast<std::uint32_t>(answer.size()), data);
        }
        case 0x22: {
            if (direction != platform::DataDirection::Out) return SimAnswer::Reject();
            // Byte 8 caps the count: 4 with a 16-byte buffer sends 4 bytes.
            const auto n = std::min<std::size_t>(cdb[8], data.size());
            held_.insert(held_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            nor_.Command(held_);
            held_.clear();
            return SimAnswer::Good(static_cast<std::uint32_t>(n));
        }
        default: return SimAnswer::Reject();
    }
}

SimAnswer BridgeFlashEngine::Ff04(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                  std::span<std::uint8_t> data) {
    const bool in = direction == platform::DataDirection::In;
    switch (cdb[2]) {
        case 0x01: ++command01_; return SimAnswer::Good(0);
        case 0x10: {
            if (!in || nor_.StuckBusy()) return SimAnswer::Reject();
            // No length is taken from the CDB here; the buffer's size decides how much is read.
            nor_.Read(Be24(cdb, 3), data);
            return SimAnswer::Good(static_cast<std::uint32_t>(data.size()));
        }
        case 0x11:
            if (in || !nor_.Program(Be24(cdb, 3), data)) return SimAnswer::Reject();
            return SimAnswer::Good(static_cast<std::uint32_t>(data.size()));
        case 0x12: {
            if (!in) return SimAnswer::Reject();
            const std::uint8_t status = nor_.Status();
            return AnswerIn(std::span(&status, 1), 1, data);
        }
        case 0x13: return nor_.EraseChip() ? SimAnswer::Good(0) : SimAnswer::Reject();
        case 0x14:
            return nor_.EraseRange(Be24(cdb, 3), nor_.Chip().smallBlockSize, nor_.Chip().blockEraseMs)
                       ? SimAnswer::Good(0)
                       : SimAnswer::Reject();
        case 0x15: {
            if (!in) return SimAnswer::Reject();
            // Opcode 00h: the bridge's own ID read, the JEDEC one.
            std::vector<std::uint8_t> sent{cdb[4] == 0 ? std::uint8_t{0x9F} : cdb[4]};
            // A 3 in byte 5 adds three zero bytes after the opcode, so 90h goes out as 90h 00h 00h
            // 00h; any other value sends the opcode alone.
            sent.resize(1 + (cdb[5] == 3 ? 3 : 0), 0x00);
            const auto answer = nor_.Respond(sent, cdb[3]);
            return AnswerIn(answer, cdb[3], data);
        }
        case 0x20:
        case 0x21:
        case 0x22: return Raw(cdb, direction, data);
        case 0x23: {
            if (!in || !typeWord_) return SimAnswer::Reject();
            const std::array<std::uint8_t, 4> word{*typeWord_, 0, 0, 0};
            return AnswerIn(word, cdb[3], data);
        }
        case 0x24: {
            if (!in) return SimAnswer::Reject();
            handOvers_.push_back({cdb[4], cdb[5], cdb[6], cdb[7]});
            // Of the four opcodes this one changes behaviour: DF block erases use its size from
            // now on, so 52h makes them clear units of smallBlockSize.
            blockOpcode_ = cdb[5];
            const std::array<std::uint8_t, 2> answer{};
            return AnswerIn(answer, 2, data);
        }
        case 0x25: {
            if (cdb[3] != 0x02 || !in) return SimAnswer::Reject();
            values2502_.push_back(cdb[4]);
            const std::array<std::uint8_t, 2> answer{};
            return AnswerIn(answer, 2, data);
        }
        case 0xC8:
            if (cdb[3] != 0x05) return SimAnswer::Reject();
            valuesC805_.push_back(cdb[4]);
            return SimAnswer::Good(0);
        default: return SimAnswer::Reject();
    }
}

FlashSideFactory SerialFlashFactory(const SerialFlashChip& chip, VirtualClock& clock) {
    // Chip and clock are captured by reference and must outlive the factory.
    return [&chip, &clock](const EepromImage& initial) -> std::unique_ptr<FlashSide> {
        return std::make_unique<BridgeFlashEngine>(chip, clock, initial);
    };
}

// Null for a bridge with a FirmwareBankFlash, which holds its engine as a member; Engine() gives
// that one.
BridgeFlashEngine* SerialEngineOf(SimBridge& bridge) { return dynamic_cast<BridgeFlashEngine*>(&bridge.Flash()); }

}  // namespace kmp::sim
