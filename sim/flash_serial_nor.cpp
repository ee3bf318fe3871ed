/*
 * Plays the flash's side of the SPI bus: Command takes the opcodes that change something, Respond
 * the ones that answer, and both work on one status register, one memory array and one busy
 * deadline on the virtual clock. An erase or page program opcode needs a write enable sent before
 * it, which Writable uses up. Programming goes through Store, where the cell faults are applied,
 * while erases fill the array directly. Program, EraseRange and EraseChip can also be called
 * without a write enable, but still heed block protection.
 */
#include "sim/flash_serial_nor.h"

#include <algorithm>

namespace kmp::sim {
namespace {

constexpr std::uint8_t kOpWriteStatus = 0x01;
constexpr std::uint8_t kOpPageProgram = 0x02;
constexpr std::uint8_t kOpRead = 0x03;
constexpr std::uint8_t kOpWriteDisable = 0x04;
constexpr std::uint8_t kOpReadStatus = 0x05;
constexpr std::uint8_t kOpWriteEnable = 0x06;
constexpr std::uint8_t kOpFastRead = 0x0B;
constexpr std::uint8_t kOpAtmelId = 0x15;
constexpr std::uint8_t kOpSectorErase = 0x20;
constexpr std::uint8_t kOpEnableWriteStatus = 0x50;
constexpr std::uint8_t kOpSmallBlockErase = 0x52;
constexpr std::uint8_t kOpChipErase60 = 0x60;
constexpr std::uint8_t kOpChipErase62 = 0x62;
constexpr std::uint8_t kOpRems = 0x90;
constexpr std::uint8_t kOpJedecId = 0x9F;
constexpr std::uint8_t kOpRes = 0xAB;
constexpr std::uint8_t kOpAai = 0xAD;
constexpr std::uint8_t kOpByteProgram = 0xAF;
constexpr std::uint8_t kOpChipEraseC7 = 0xC7;
constexpr std::uint8_t kOpSectorEraseD7 = 0xD7;
constexpr std::uint8_t kOpBlockErase = 0xD8;

constexpr std::uint64_t kWriteStatusUs = 5000;
constexpr std::uint8_t kFloating = 0xFF;  // what an undriven data line reads

// The 24-bit address follows the opcode high byte first: 03 01 02 03 gives 010203h. Callers must
// have checked that at least four bytes were sent.
std::uint32_t Address(std::span<const std::uint8_t> sent) {
    return std::uint32_t{sent[1]} << 16 | std::uint32_t{sent[2]} << 8 | sent[3];
}

}  // namespace

// The chip row and the clock are held by reference and must outlive this object. The array starts
// erased; its size must not be zero, since addresses are reduced modulo it.
SerialNorFlash::SerialNorFlash(const SerialFlashChip& chip, VirtualClock& clock)
    : chip_(chip), clock_(clock), memory_(chip.size, 0xFF) {}

bool SerialNorFlash::Busy() { return stuckBusy_ || clock_.NowUs() < busyUntilUs_; }

std::uint8_t SerialNorFlash::Status() { return static_cast<std::uint8_t>(status_ | (Busy() ? kSpiBusy : 0)); }

// Counts from the later of now and the present deadline, so back-to-back direct operations add up:
// at 1000 us with a deadline of 1500, another 700 us ends at 2200.
void SerialNorFlash::SetBusyFor(std::uint64_t us) {
    busyUntilUs_ = std::max(clock_.NowUs(), busyUntilUs_) + us;
}

// Clears the write enable even when protection refuses the write, so each attempt needs a fresh
// 06h. Callers test the command's length first, which leaves the enable set after a command that
// is too short.
bool SerialNorFlash::Writable() {
    const bool ok = (status_ & kSpiWriteEnabled) != 0 && (status_ & kSpiProtectBits) == 0;
    status_ = static_cast<std::uint8_t>(status_ & ~kSpiWriteEnabled);
    return ok;
}

// Bytes past the end of the array are dropped, not wrapped. Store is bypassed, so the cell faults
// do not touch them.
void SerialNorFlash::Fill(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size() && address + i < memory_.size(); ++i) memory_[address + i] = bytes[i];
}

// Programming ANDs into the cell, so F0h over 3Ch leaves 30h; a save replaces it. The inversion
// comes last and works on the requested value, not on the ANDed result: writing 3Ch leaves C3h.
void SerialNorFlash::Store(std::size_t at, std::uint8_t value, bool program) {
    if (program && unprogrammable_ && *unprogrammable_ == at) return;
    memory_[at] = program ? static_cast<std::uint8_t>(memory_[at] & value) : value;
    if (changedAfterWrite_ && *changedAfterWrite_ == at) memory_[at] = static_cast<std::uint8_t>(~value);
}

void SerialNorFlash::Save(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size() && address + i < memory_.size(); ++i) Store(address + i, bytes[i], false);
}

void SerialNorFlash::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
    // The address counter wraps at the end of the array.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = memory_[(address + i) % memory_.size()];
}

bool SerialNorFlash::Program(std::uint32_t address, std::span<const std::uint8_t> data) {
    if (stuckBusy_) return false;
    if ((status_ & kSpiProtectBits) != 0) return true;  // the part ignores it; nobody is told
    for (std::size_t i = 0; i < data.size(); ++i) {
        Store((address + i) % memory_.size(), data[i], true);
    }
    // Time is charged per started page of data: 257 bytes on 256-byte pages cost two page times,
    // and empty data costs none.
    const std::uint64_t pages = (data.size() + chip_.pageSize - 1) / chip_.pageSize;
    SetBusyFor(pages * chip_.pageProgramUs);
    return true;
}

bool SerialNorFlash::EraseRange(std::uint32_t address, std::uint32_t unit, std::uint32_t ms) {
    if (stuckBusy_) return false;
    if ((status_ & kSpiProtectBits) != 0) return true;
    // Rounds down to the start of the unit holding the address: 12345h with a 1000h unit erases
    // from 12000h. The fill below is cut short where the unit would pass the end of the array.
    const std::size_t start = (address % memory_.size()) / unit * unit;
    std::fill_n(memory_.begin() + static_cast<std::ptrdiff_t>(start), std::min<std::size_t>(unit, memory_.size() - start),
                std::uint8_t{0xFF});
    SetBusyFor(std::uint64_t{ms} * 1000);
    return true;
}

bool SerialNorFlash::EraseChip() {
    if (stuckBusy_) return false;
    if ((status_ & kSpiProtectBits) != 0) return true;
    std::fill(memory_.begin(), memory_.end(), std::uint8_t{0xFF});
    SetBusyFor(std::uint64_t{chip_.chipEraseMs} * 1000);
    return true;
}

void SerialNorFlash::Aai(std::span<const std::uint8_t> sent) {
    if (!chip_.sstAai) return;
    std::span<const std::uint8_t> data;
    if (sent.size() >= 6) {
        // Address and the first pair: starts the run (write enable needed), or moves it.
        if (!aai_ && !Writable()) return;
        aai_ = true;
        // Words start on even addresses, so bit 0 is dropped: 1235h programs 1234h and 1235h.
        aaiAddress_ = Address(sent) & ~1u;
        data = sent.subspan(4, 2);
    } else if (sent.size() >= 3 && aai_) {
        data = sent.subspan(1, 2);
    } else {
        return;
    }
    // Starting a run already required clear protection bits. This test covers bits set during the
    // run: the data is then lost but the address still moves on.
    if ((status_ & kSpiProtectBits) == 0) {
        for (std::size_t i = 0; i < 2; ++i) {
            Store((aaiAddress_ + i) % memory_.size(), data[i], true);
        }
    }
    aaiAddress_ = static_cast<std::uint32_t>((aaiAddress_ + 2) % memory_.size());
}

void SerialNorFlash::Command(std::span<const std::uint8_t> sent) {
    if (sent.empty()) return;
    const std::uint8_t op = sent[0];
    if (aai_) {
        // In a run only the next word, the end of the run and status reads are taken.
        if (op == kOpAai) Aai(sent);
        if (op == kOpWriteDisable) {
            aai_ = false;
            status_ = static_cast<std::uint8_t>(status_ & ~kSpiWriteEnabled);
        }
        return;
    }
    // A busy part drops the whole command, so a write enable sent too early does not stick either.
    if (Busy()) return;
    switch (op) {
        case kOpWriteEnable: status_ |= kSpiWriteEnabled; return;
        case kOpWriteDisable: status_ = static_cast<std::uint8_t>(status_ & ~kSpiWriteEnabled); return;
        // On a part without needsEwsr this leaves the flag false, and only 06h can then enable a
        // status write.
        case kOpEnableWriteStatus: writeStatusEnabled_ = chip_.needsEwsr; return;
        case kOpWriteStatus: {
            if ((status_ & kSpiWriteEnabled) == 0 && !writeStatusEnabled_) return;
            writeStatusEnabled_ = false;
            std::uint8_t value = sent.size() > 1 ? sent[1] : 0;
            // With the fault on, protection bits can be added but not cleared: 0Ch set and 10h
            // written gives 1Ch.
            if (stuckProtection_) value = static_cast<std::uint8_t>(value | (status_ & kSpiProtectBits));
            // Bits 0 and 1 are masked off: busy is derived from the clock, and the write enable
            // ends with the status write.
            status_ = static_cast<std::uint8_t>(value & 0xFC);
            SetBusyFor(kWriteStatusUs);
            return;
        }
        case kOpPageProgram:
        case kOpByteProgram: {
            if (sent.size() < 5 || !Writable()) return;
            const std::uint32_t address = Address(sent);
            auto data = sent.subspan(4);
            if (op == kOpByteProgram) data = data.first(1);
            // A page program wraps inside its page.
            const std::uint32_t pageStart = address / chip_.pageSize * chip_.pageSize;
            for (std::size_t i = 0; i < data.size() && i < chip_.pageSize; ++i) {
                // With 256-byte pages, four bytes sent to 12FEh land at 12FEh, 12FFh, 1200h and
                // 1201h.
                const std::size_t at =
                    (pageStart + (address - pageStart + static_cast<std::uint32_t>(i)) % chip_.pageSize) % memory_.size();
                Store(at, data[i], true);
            }
            SetBusyFor(chip_.pageProgramUs);
            return;
        }
        case kOpSectorErase:
        case kOpSectorEraseD7:
            if (sent.size() >= 4 && Writable()) EraseRange(Address(sent), chip_.sectorSize, chip_.sectorEraseMs);
            return;
        case kOpSmallBlockErase:
            // The 52h erase has its own size but takes the same time as a D8h block.
            if (sent.size() >= 4 && Writable()) EraseRange(Address(sent), chip_.smallBlockSize, chip_.blockEraseMs);
            return;
        case kOpBlockErase:
            if (sent.size() >= 4 && Writable()) EraseRange(Address(sent), chip_.blockSize, chip_.blockEraseMs);
            return;
        case kOpChipEraseC7:
        case kOpChipErase60:
        case kOpChipErase62:
            if (Writable()) EraseChip();
            return;
        case kOpAai: Aai(sent); return;
        default: return;
    }
}

std::vector<std::uint8_t> SerialNorFlash::IdAnswer(std::uint8_t opcode, std::size_t addressBytesSent, std::size_t n) {
    std::vector<std::uint8_t> out;
    if (!idSequence_.empty()) {
        // The index runs on across reads and over all the ID opcodes. An answer shorter than n is
        // padded with FFh, a longer one is cut.
        out = idSequence_[idIndex_++ % idSequence_.size()];
        out.resize(n, kFloating);
        return out;
    }
    std::vector<std::uint8_t> stream;  // what the part drives after the opcode
    switch (opcode) {
        case kOpJedecId:
            for (std::size_t i = 0; i < n; ++i) stream.push_back(chip_.jedec[i % 3]);
            return stream;
        case kOpRems:
        case kOpRes: {
            // Three address or dummy bytes first; whatever of them the host did not send is
            // clocked now and reads as a floating line.
            const std::size_t pending = addressBytesSent >= 3 ? 0 : 3 - addressBytesSent;
            // With only 90h sent and n of 5, the host sees FF FF FF, then the manufacturer and
            // device bytes. With all three address bytes sent, the IDs start at once.
            for (std::size_t i = 0; i < pending; ++i) stream.push_back(kFloating);
            for (std::size_t i = 0; stream.size() < n + pending; ++i) {
                if (opcode == kOpRes) stream.push_back(chip_.resDevice);
                else stream.push_back(i % 2 == 0 ? chip_.remsManufacturer : chip_.remsDevice);
            }
            stream.resize(n);
            return stream;
        }
        case kOpAtmelId:
            for (std::size_t i = 0; i < n; ++i)
                stream.push_back(chip_.answers15 ? (i % 2 == 0 ? 0x1F : chip_.jedec[1]) : kFloating);
            return stream;
        default: return std::vector<std::uint8_t>(n, kFloating);
    }
}

std::vector<std::uint8_t> SerialNorFlash::Respond(std::span<const std::uint8_t> sent, std::size_t n) {
    if (sent.empty()) return std::vector<std::uint8_t>(n, kFloating);
    const std::uint8_t op = sent[0];
    switch (op) {
        // The status is sampled once for the whole answer, so a host waiting for ready has to send
        // 05h again after time has passed.
        case kOpReadStatus: return std::vector<std::uint8_t>(n, Status());
        case kOpRead:
        case kOpFastRead: {
            const std::size_t header = op == kOpRead ? 4 : 5;
            // Fast read carries one dummy byte after the address, hence five header bytes. A short
            // header or a busy part yields FFh, which looks just like erased flash.
            if (sent.size() < header || Busy()) return std::vector<std::uint8_t>(n, kFloating);
            std::vector<std::uint8_t> out(n);
            Read(Address(sent), out);
            return out;
        }
        case kOpJedecId:
        case kOpRems:
        case kOpRes:
        case kOpAtmelId: return IdAnswer(op, sent.size() - 1, n);
        default: return std::vector<std::uint8_t>(n, kFloating);
    }
}

}  // namespace kmp::sim
