/*
 * Simulates a bridge's firmware download and read-back on top of a serial flash engine. Execute()
 * takes the two buffer commands itself and passes the rest to the engine. WriteBuffer() moves the
 * run state from ROM to manufacturing image and saves pieces through SavedRuns(), which
 * ReadBuffer() uses again to find them. Restarted() forgets the download and derives the state
 * from the flash. mutex_ guards the state, the settings that can change and the download copy; it
 * is released, or not yet taken, whenever the engine is called, so the two locks are never nested.
 */
#include "sim/firmware_banks.h"

#include <algorithm>
#include <stdexcept>

#include "sim/cdb_fields.h"
#include "sim/placeholder_images.h"

namespace kmp::sim {
namespace {

constexpr std::uint32_t kBankSize = 0x20000;
constexpr std::uint32_t kTwoBankSize = 2 * kBankSize;
// 0x45000 lies past both banks (0x40000), and with the 4096 bytes of the block ends at 0x46000,
// the default download capacity.
constexpr std::uint32_t kIup0At = 0x45000;
constexpr std::uint32_t kIup0Size = 4096;
constexpr std::uint32_t kRunningProbe = 4096;

std::uint32_t Reverse32(std::uint32_t v) {
    std::uint32_t r = 0;
    for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
    return r;
}

std::uint8_t Reverse8(std::uint8_t v) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((v >> i) & 1u) << (7 - i)));
    return r;
}

// CRC-16, polynomial 100Bh, from FFFFh, each byte reflected on input, register not reflected.
std::uint16_t Iup0Crc(std::span<const std::uint8_t> data) {
    // An empty span gives 0, not the start value FFFFh.
    if (data.empty()) return 0;
    std::uint16_t reg = 0xFFFF;
    for (const std::uint8_t byte : data) {
        reg = static_cast<std::uint16_t>(reg ^ (Reverse8(byte) << 8));
        for (int i = 0; i < 8; ++i) {
            reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x100B : reg << 1);
        }
    }
    return reg;
}

std::uint32_t BankCrcAt(std::span<const std::uint8_t> bank, std::size_t at) { return Be32(bank, at); }

bool AllErased(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

std::uint32_t BankCrc32(std::span<const std::uint8_t> data) {
    // The reflected register over the groups' bytes from the last, reversed at the end, is
    // the same as feeding each byte's bits from bit 0 into the unreflected register.
    std::uint32_t reg = 0xFFFFFFFFu;
    // A tail shorter than four bytes is left out. The callers here pass 0x3FC or 0x1FFFC bytes,
    // both multiples of 4, so nothing is lost. The group at 4 is fed in the order 7, 6, 5, 4.
    for (std::size_t group = 0; group + 4 <= data.size(); group += 4) {
        for (int k = 3; k >= 0; --k) {
            reg ^= data[group + static_cast<std::size_t>(k)];
            for (int i = 0; i < 8; ++i) reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        }
    }
    return Reverse32(reg);
}

bool SealedBankValid(std::span<const std::uint8_t> bank) {
    // The fixed offsets below reach the last word of the bank, 0x1FFFC to 0x1FFFF, so a shorter
    // span must be turned away first.
    if (bank.size() < kBankSize) return false;
    static constexpr std::uint8_t kSignature[4] = {0x5A, 0xC3, 0x69, 0xE1};
    if (!std::equal(std::begin(kSignature), std::end(kSignature), bank.begin() + 0x200)) return false;
    // The word at 0x208 has to repeat the bank's last word; that last word is only compared here,
    // not recomputed over the bank.
    if (Be32(bank, 0x204) != 0 || Be32(bank, 0x208) != Be32(bank, 0x1FFFC)) return false;
    // Each CRC sits right behind the range it covers: 0x000-0x3FB with its CRC at 0x3FC, and
    // 0x400-0x7FB with its CRC at 0x7FC.
    return BankCrcAt(bank, 0x3FC) == BankCrc32(bank.first(0x3FC)) &&
           BankCrcAt(bank, 0x7FC) == BankCrc32(bank.subspan(0x400, 0x3FC));
}

bool UnsealedBankValid(std::span<const std::uint8_t> bank) {
    if (bank.size() < kBankSize) return false;
    // The bank CRC covers everything before the last word, including the configuration CRC at
    // 0x7FC, so whoever builds an image has to fill in 0x7FC first.
    return BankCrcAt(bank, 0x1FFFC) == BankCrc32(bank.first(0x1FFFC)) &&
           BankCrcAt(bank, 0x7FC) == BankCrc32(bank.subspan(0x400, 0x3FC));
}

bool Iup0BlockValid(std::span<const std::uint8_t> block) {
    if (block.size() < 24) return false;
    // The whole span has to be zero, not just the 24 bytes the checks below read.
    if (std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; })) return true;
    if (block[0] != 'I' || block[1] != 'U' || block[2] != 'P' || block[3] != '0' || block[7] != 0x0C) return false;
    // The body CRC covers bytes 12-23 and is stored in bytes 8-9, low byte first (1234h as 34 12).
    // The head CRC covers bytes 0-9 and so includes the stored body CRC; a builder must write the
    // body CRC before computing the head one.
    const std::uint16_t body = Iup0Crc(block.subspan(12, 12));
    const std::uint16_t head = Iup0Crc(block.first(10));
    return block[8] == static_cast<std::uint8_t>(body) && block[9] == static_cast<std::uint8_t>(body >> 8) &&
           block[10] == static_cast<std::uint8_t>(head) && block[11] == static_cast<std::uint8_t>(head >> 8);
}

FirmwareBankFlash::FirmwareBankFlash(FirmwareBankConfig config, VirtualClock& clock, const EepromImage&)
    : config_(std::move(config)) {
    const SerialFlashChip* chip = FindSerialFlashChip(config_.flashChip);
    if (chip == nullptr) throw std::invalid_argument("no such flash part");
    // The configuration of these bridges lives in their firmware, not in a 128-byte image.
    EepromImage erased;
    erased.fill(0xFF);
    engine_ = std::make_unique<BridgeFlashEngine>(*chip, clock, erased);
    engine_->WithFlash([&](SerialNorFlash& nor) {
        if (!config_.flash.empty()) nor.Fill(0, config_.flash);
        return 0;
    });
    // The contents now live in the engine's flash, so this copy is dropped. Restarted() has to
    // follow the fill, because it reads the flash to choose the first state.
    config_.flash.clear();
    Restarted();
}

EepromImage FirmwareBankFlash::Eeprom() const { return engine_->Eeprom(); }

std::uint8_t FirmwareBankFlash::BoundaryExponent() const {
    // Powers of two: 1 << 0x0C is 4096 and 1 << 0x0A is 1024. The descriptor reports the exponent,
    // and both buffer commands derive their piece limit from it.
    return config_.boundary == DownloadBoundary::Pieces4K ? 0x0C : 0x0A;
}

std::uint32_t FirmwareBankFlash::ImageSpan() const {
    return config_.boundary == DownloadBoundary::Pieces4K ? kTwoBankSize : config_.runningCapacity;
}

void FirmwareBankFlash::Restarted() {
    // Read before mutex_ is taken, to keep the engine's lock out of it. Only the download copy and
    // the state are reset; the flash and the list of manufacturing images stay.
    const auto head = engine_->Contents(0, kRunningProbe);
    std::lock_guard lock(mutex_);
    download_.clear();
    state_ = AllErased(head) ? RunState::Rom : RunState::Firmware;
}

std::optional<FlashSide::InfoState> FirmwareBankFlash::InfoBlockState() const {
    std::lock_guard lock(mutex_);
    switch (state_) {
        case RunState::Rom:
            return InfoState{static_cast<std::uint8_t>(config_.romLetter), config_.romByte6,
                             config_.romByte7.value_or(config_.romNumber)};
        case RunState::ManufacturingImage:
            return InfoState{std::nullopt, 2, 0};
        case RunState::Firmware:
            if (config_.manufacturingMode) return InfoState{std::nullopt, 2, 0};
            return InfoState{std::nullopt, config_.firmwareByte6, config_.firmwareByte7};
    }
    return std::nullopt;
}

RunState FirmwareBankFlash::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}
void FirmwareBankFlash::SetState(RunState state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}
void FirmwareBankFlash::SetManufacturingMode(bool on) {
    std::lock_guard lock(mutex_);
    config_.manufacturingMode = on;
}
void FirmwareBankFlash::SetRunningBank(std::uint32_t bank) {
    std::lock_guard lock(mutex_);
    // Keeps the value at 0 or 1, since ReadBuffer() finds the other bank as 1 - runningBank, which
    // would wrap for 2 or more.
    config_.runningBank = bank & 1u;
}
std::vector<std::uint8_t> FirmwareBankFlash::Contents(std::uint32_t address, std::uint32_t length) {
    return engine_->Contents(address, length);
}
void FirmwareBankFlash::Fill(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    engine_->WithFlash([&](SerialNorFlash& nor) {
        nor.Fill(address, bytes);
        return 0;
    });
}
std::vector<FirmwareBankFlash::ImageSeen> FirmwareBankFlash::ManufacturingImages() const {
    std::lock_guard lock(mutex_);
    return images_;
}

SimAnswer FirmwareBankFlash::Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                     std::span<std::uint8_t> data) {
    // Ten bytes guarantee that the offset (bytes 3-5) and length (bytes 6-8) can be read. A
    // shorter CDB with this opcode goes on to the engine.
    if (cdb.size() >= 10 && cdb[0] == 0x3C) {
        if (direction != platform::DataDirection::In) return SimAnswer::Reject();
        return ReadBuffer(cdb, data);
    }
    if (cdb.size() >= 10 && cdb[0] == 0x3B) {
        if (direction != platform::DataDirection::Out) return SimAnswer::Reject();
        return WriteBuffer(cdb, data);
    }
    return engine_->Execute(cdb, direction, data);
}

SimAnswer FirmwareBankFlash::ReadBuffer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    const std::uint8_t mode = cdb[1] & 0x1F;
    const std::uint8_t id = cdb[2];
    const std::uint32_t offset = Be24(cdb, 3);
    const std::uint32_t length = Be24(cdb, 6);
    if (id > 1) return SimAnswer::Reject();
    std::unique_lock lock(mutex_);
    const bool rom = state_ == RunState::Rom;
    if (mode == 0x03) {
        if (rom && id == 1) return SimAnswer::Reject();
        std::array<std::uint8_t, 4> descriptor{};
        const std::uint32_t capacity =
            rom ? config_.romCapacity : (id == 0 ? config_.downloadCapacity : config_.runningCapacity);
        descriptor[0] = rom ? 0xFF : BoundaryExponent();
        // The capacity goes out high byte first: 0x46000 with 4 KB pieces gives 0C 04 60 00.
        descriptor[1] = static_cast<std::uint8_t>(capacity >> 16);
        descriptor[2] = static_cast<std::uint8_t>(capacity >> 8);
        descriptor[3] = static_cast<std::uint8_t>(capacity);
        return AnswerIn(descriptor, length, data);
    }
    if (mode != 0x01 || rom) return SimAnswer::Reject();
    const std::uint32_t piece = 1u << BoundaryExponent();
    // A length beyond the caller's buffer is cut to fit, and the piece limit applies to the cut
    // value.
    const std::size_t n = std::min<std::size_t>(length, data.size());
    if (n > piece) return SimAnswer::Reject();
    const bool twoBank = config_.boundary == DownloadBoundary::Pieces4K;
    if (id == 0 && !download_.empty()) {
        // What the bridge saved of the download, read from where it saved it.
        if (std::size_t{offset} + n > download_.size()) return SimAnswer::Reject();
        // Worked out while the lock is held, so the flash can be read after it is released.
        const auto runs = SavedRuns(offset, static_cast<std::uint32_t>(n));
        lock.unlock();
        for (const SavedRun& run : runs) {
            const auto saved = engine_->Contents(run.address, run.length);
            // run.offset - offset is the place in the caller's buffer. In the large layout, 0x20
            // bytes from 0x1F0 come as 0x10 bytes from flash 0xFF0 and then 0x10 bytes from flash
            // 0, which land at data[0x10].
            std::copy(saved.begin(), saved.end(), data.begin() + (run.offset - offset));
        }
        return SimAnswer::Good(static_cast<std::uint32_t>(n));
    }
    // With the default capacities ID 0 reads up to 0x46000, and ID 1 up to 0x40000 although its
    // descriptor says 0x20000, which is what lets a host read both banks through ID 1.
    const std::uint32_t limit = id == 0 ? std::max(config_.downloadCapacity, ImageSpan())
                                        : std::max(config_.runningCapacity, ImageSpan());
    if (std::size_t{offset} + n > limit) return SimAnswer::Reject();
    std::uint32_t bank = 0;
    if (twoBank) bank = id == 1 ? config_.runningBank : 1u - config_.runningBank;
    lock.unlock();
    // Two-bank reads wrap inside the image, so a read of both banks from the running one
    // gives the running bank and then the other.
    for (std::size_t i = 0; i < n;) {
        const std::uint32_t at = twoBank ? (bank * kBankSize + offset + static_cast<std::uint32_t>(i)) % kTwoBankSize
                                         : offset + static_cast<std::uint32_t>(i);
        // Ends the run at the image's end. From bank 1, 4096 bytes at offset 0x1F800 start at
        // flash 0x3F800: 0x800 bytes are read there, then 0x800 from flash 0.
        const std::size_t run = twoBank ? std::min<std::size_t>(n - i, kTwoBankSize - at) : n - i;
        const auto bytes = engine_->Contents(at, static_cast<std::uint32_t>(run));
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(i));
        i += run;
    }
    return SimAnswer::Good(static_cast<std::uint32_t>(n));
}

std::vector<FirmwareBankFlash::SavedRun> FirmwareBankFlash::SavedRuns(std::uint32_t offset, std::uint32_t length) const {
    // In the plain layout a download offset is also its flash address, so one run is enough.
    if (!config_.largeLayout) return {{offset, offset, length}};
    struct Part {
        std::uint32_t begin;
        std::uint32_t end;
        std::uint32_t address;  // where `begin` goes
    };
    // The parts are half-open and adjoin, so each download byte falls in exactly one of them.
    // Offset 0x800, for example, goes to 0x1000 + (0x800 - 0x400) = 0x1400.
    static constexpr Part kParts[] = {{0, 0x200, 0xE00}, {0x200, 0x400, 0}, {0x400, 0xFFFFFFFFu, 0x1000}};
    std::vector<SavedRun> runs;
    for (const Part& part : kParts) {
        const std::uint32_t from = std::max(offset, part.begin);
        // The sum is taken in 64 bits so that it cannot wrap before it is clamped to the part's
        // end.
        const std::uint32_t to = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{offset} + length, part.end));
        if (from < to) runs.push_back({from, part.address + (from - part.begin), to - from});
    }
    return runs;
}

// Reads state_ and download_ without locking, so the caller must hold mutex_. Downloads with 1 KB
// pieces or shorter than two banks are not checked and pass.
bool FirmwareBankFlash::DownloadValid() const {
    if (config_.boundary != DownloadBoundary::Pieces4K || download_.size() < kTwoBankSize) return true;
    const std::span<const std::uint8_t> image(download_);
    for (std::uint32_t base = 0; base < kTwoBankSize; base += kBankSize) {
        const auto bank = image.subspan(base, kBankSize);
        // While the manufacturing image runs, both banks must be sealed; running firmware takes
        // either form, bank by bank.
        const bool ok = state_ == RunState::ManufacturingImage ? SealedBankValid(bank)
                                                               : SealedBankValid(bank) || UnsealedBankValid(bank);
        if (!ok) return false;
    }
    if (download_.size() >= kIup0At + kIup0Size && !Iup0BlockValid(image.subspan(kIup0At, kIup0Size))) return false;
    return true;
}

SimAnswer FirmwareBankFlash::WriteBuffer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    const std::uint8_t mode = cdb[1] & 0x1F;
    const std::uint8_t id = cdb[2];
    const std::uint32_t offset = Be24(cdb, 3);
    const std::uint32_t length = Be24(cdb, 6);
    // The length test also makes data.first(length) below valid, which requires a length within
    // the span.
    if (id != 0 || length > data.size()) return SimAnswer::Reject();
    const auto payload = std::span<const std::uint8_t>(data.first(length));
    std::unique_lock lock(mutex_);
    if (mode == 0x06) {
        if (state_ != RunState::Rom || offset != 0 || length != config_.romCapacity) return SimAnswer::Reject();
        const bool starts = IsPlaceholderFor(payload, config_.romImage);
        // Every image of the right size is recorded and answered as good, even one that does not
        // start; only the state shows the difference.
        images_.push_back({length, starts});
        if (starts) state_ = RunState::ManufacturingImage;
        return SimAnswer::Good(length);
    }
    if (mode != 0x0E || state_ == RunState::Rom) return SimAnswer::Reject();
    const std::uint32_t piece = 1u << BoundaryExponent();
    // Rounds up to whole 512-byte blocks: 1000 becomes 1024, while 0x46000 stays as it is.
    const std::uint32_t padded = (config_.downloadCapacity + 511u) / 512u * 512u;
    if (offset % piece != 0 || length == 0 || length > piece || std::size_t{offset} + length > padded) {
        return SimAnswer::Reject();
    }
    // A non-empty buffer is also the mark that a download has begun, which ReadBuffer() tests.
    // Ranges not sent stay zero and are checked as zeros in strict mode.
    if (download_.empty()) download_.assign(padded, 0);
    std::copy(payload.begin(), payload.end(), download_.begin() + offset);
    // The last piece is known by where it ends, not by counting: with 0x46000 it is the one that
    // reaches 0x45000 + 0x1000. Earlier pieces are in the flash by then, so a refusal keeps only
    // this one out.
    const bool last = offset + length == padded;
    if (last && config_.strict && !DownloadValid()) return SimAnswer::Reject();
    // Copied under the lock because the flash work below runs without it.
    const bool fromManufacturingImage = state_ == RunState::ManufacturingImage;
    const auto runs = SavedRuns(offset, length);
    lock.unlock();
    const bool ok = engine_->WithFlash([&](SerialNorFlash& nor) {
        for (const SavedRun& run : runs) {
            if (run.address + run.length > nor.Size()) return false;
            const auto bytes = payload.subspan(run.offset - offset, run.length);
            if (!fromManufacturingImage) {
                nor.Save(run.address, bytes);  // the running firmware erases what it saves
                continue;
            }
            std::vector<std::uint8_t> present(run.length);
            nor.Read(run.address, present);
            // The whole run must read FFh before any of it is programmed. A failure here leaves
            // earlier runs of the same piece in the flash.
            if (!AllErased(present) || !nor.Program(run.address, bytes)) return false;
        }
        return true;
    });
    return ok ? SimAnswer::Good(length) : SimAnswer::Reject();
}

FlashSideFactory FirmwareBankFactory(FirmwareBankConfig config, VirtualClock& clock) {
    // Each call copies the captured settings, so the constructor's clearing of its flash contents
    // does not affect the next bridge. The clock is held by reference and must outlive the
    // factory.
    return [config = std::move(config), &clock](const EepromImage& initial) -> std::unique_ptr<FlashSide> {
        return std::make_unique<FirmwareBankFlash>(config, clock, initial);
    };
}

FirmwareBankFlash* FirmwareBanksOf(SimBridge& bridge) { return dynamic_cast<FirmwareBankFlash*>(&bridge.Flash()); }

}  // namespace kmp::sim
