/*
 * Runs CDBs against one simulated bridge and tracks its coming and going on the bus. Execute takes
 * the lock, ExecuteLocked picks a handler by opcode, and register writes made on the way go to the
 * hook once the lock is released. A restart or a replug resets the registers and bumps the
 * generation, while the unplugged flag and the end of the away time decide what Present answers.
 * The accessors here take the same lock and return copies, so tests can call them while commands
 * run.
 */
#include "sim/sim_bridge.h"

#include "sim/eeprom_only_flash.h"

namespace kmp::sim {
namespace {

DrivePresence PresenceOf(const BridgeConfig& config) {
    DrivePresence p;
    p.masterPresent = config.master.has_value();
    p.masterAtapi = config.master && config.master->atapi;
    p.slavePresent = config.slave.has_value();
    p.slaveAtapi = config.slave && config.slave->atapi;
    return p;
}

// A drive that is not configured becomes a null pointer, which DriveFor hands on and Disk skips.
std::unique_ptr<AtaDrive> MakeDrive(const std::optional<AtaDriveConfig>& config,
                                    const std::filesystem::path& file) {
    if (!config) return nullptr;
    return std::make_unique<AtaDrive>(*config, file);
}

}  // namespace

// The parameter is moved from first, so the later initialisers read config_, which must stay
// declared ahead of the members built from it. The bridge keeps references to `model` and `clock`,
// so both have to outlive it. Bridge number 3 uses bridge3-master.img and bridge3-slave.img in
// workDir.
SimBridge::SimBridge(BridgeConfig config, const ChipModel& model, VirtualClock& clock,
                     const std::filesystem::path& workDir, std::uint32_t number)
    : config_(std::move(config)),
      model_(model),
      clock_(clock),
      number_(number),
      faults_(config_.faultSeed),
      master_(MakeDrive(config_.master, workDir / ("bridge" + std::to_string(number) + "-master.img"))),
      slave_(MakeDrive(config_.slave, workDir / ("bridge" + std::to_string(number) + "-slave.img"))),
      registers_(model.registerDefaults, PresenceOf(config_)),
      usb_(config_.usb),
      chipOpPolls_(config_.chipOpPollsUntilDone) {
    if (config_.flash) flash_ = config_.flash(config_.eeprom);
    // Covers a missing factory as well as one that returned null. flash_ must not stay null,
    // because Flash() and RestartLocked dereference it.
    if (!flash_) flash_ = std::make_unique<EepromOnlyFlash>(config_.eeprom);
    registers_.SetReadsOneAfterZero(config_.register506AReadsOneAfterZero);
}

SimBridge::~SimBridge() = default;

SimAnswer SimBridge::Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                             std::span<std::uint8_t> data) {
    std::vector<MemoryWrite> fresh;
    RegisterWriteHook hook;
    SimAnswer answer;
    {
        std::lock_guard lock(mutex_);
        // The write record only grows, even through a restart, so the entries from this index on
        // belong to this command.
        const std::size_t before = registers_.Writes().size();
        answer = ExecuteLocked(cdb, direction, data);
        if (registerHook_) {
            const auto& writes = registers_.Writes();
            fresh.assign(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end());
            // Copied under the lock so that SetRegisterWriteHook can replace the member while this
            // copy runs. Without a hook `fresh` stays empty, and the empty function is not called.
            hook = registerHook_;
        }
    }
    for (const auto& write : fresh) hook(write);
    return answer;
}

// The caller must hold mutex_. Several opcodes are refused here for a wrong data direction before
// their handler sees the buffer; an unknown opcode is rejected.
SimAnswer SimBridge::ExecuteLocked(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                   std::span<std::uint8_t> data) {
    if (cdb.empty()) return SimAnswer::Reject();
    switch (cdb[0]) {
        case 0x12: return direction == platform::DataDirection::Out ? SimAnswer::Reject() : Inquiry(cdb, data);
        case 0x25: return direction == platform::DataDirection::Out ? SimAnswer::Reject() : ReadCapacity10(data);
        case 0x9E:
            // Opcode 9Eh carries several service actions in the low five bits of byte 1, and 10h
            // is READ CAPACITY (16). The length is tested first so that cdb[1] exists.
            if (cdb.size() < 16 || (cdb[1] & 0x1F) != 0x10 || direction == platform::DataDirection::Out) {
                return SimAnswer::Reject();
            }
            return ReadCapacity16(cdb, data);
        case 0x28:
        case 0x2A: return ReadWrite10(cdb, direction, data);
        case 0x5A: return direction == platform::DataDirection::Out ? SimAnswer::Reject() : ModeSense10(cdb, data);
        case 0x55: return direction == platform::DataDirection::In ? SimAnswer::Reject() : ModeSelect10(cdb, data);
        case 0x3B:
        case 0x3C: return Buffer(cdb, direction, data);
        case 0xA1: return AtaPassThrough12(cdb, data);
        case 0x85: return AtaPassThrough16(cdb, direction, data);
        case 0xDF: return VendorDF(cdb, direction, data);
        case 0xFF: return VendorFF04(cdb, direction, data);
        case 0xE0: return InfoBlock(cdb, data);
        case 0xC3: return IdentityRecordCommand(cdb, data);
        default: return SimAnswer::Reject();
    }
}

// Bit 4 makes the choice: it is clear in A0h and set in B0h. The result is null when that position
// has no drive.
AtaDrive* SimBridge::DriveFor(std::uint8_t device) {
    return (device & 0x10) != 0 ? slave_.get() : master_.get();
}

// The master wins when both drives are disks. With an ATAPI master and an ATA slave, the slave is
// the disk.
AtaDrive* SimBridge::Disk() {
    if (master_ && !master_->Config().atapi) return master_.get();
    if (slave_ && !slave_->Config().atapi) return slave_.get();
    return nullptr;
}

bool SimBridge::AnswersSat() const { return config_.answersSat.value_or(model_.answersSat); }

void SimBridge::RestartLocked(std::uint32_t awayMs) {
    // Widened before the multiplication: 2000 ms becomes 2,000,000 us, while a 32-bit product
    // would wrap from 4,294,968 ms on.
    awayUntilUs_ = clock_.NowUs() + std::uint64_t{awayMs} * 1000;
    ++restarts_;
    ++generation_;
    registers_.Reset();
    chipOpRunning_ = false;
    chipOpPollsSeen_ = 0;
    flash_->Restarted();
    // Used once and then cleared, so later restarts keep this identity unless a new one is set.
    if (identityAfterRestart_) {
        usb_ = *identityAfterRestart_;
        identityAfterRestart_.reset();
    }
}

bool SimBridge::Present() {
    const std::uint64_t now = clock_.NowUs();
    std::lock_guard lock(mutex_);
    return !unplugged_ && now >= awayUntilUs_;
}

void SimBridge::Unplug() {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
}

void SimBridge::Replug() {
    std::lock_guard lock(mutex_);
    // A bridge that is still plugged in is left alone, so its generation moves only for a real
    // return. Replugging does not shorten an away time that is still running, nor does it use up a
    // pending identity.
    if (!unplugged_) return;
    unplugged_ = false;
    ++generation_;
    registers_.Reset();
}

void SimBridge::GoAway(std::uint32_t ms) {
    std::lock_guard lock(mutex_);
    RestartLocked(ms);
}

std::uint32_t SimBridge::RestartCount() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

std::uint32_t SimBridge::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

UsbIdentity SimBridge::Usb() const {
    std::lock_guard lock(mutex_);
    return usb_;
}

// Takes effect at once and without a new generation, whereas SetIdentityAfterRestart waits for
// RestartLocked.
void SimBridge::SetUsb(const UsbIdentity& identity) {
    std::lock_guard lock(mutex_);
    usb_ = identity;
}

void SimBridge::SetIdentityAfterRestart(const UsbIdentity& identity) {
    std::lock_guard lock(mutex_);
    identityAfterRestart_ = identity;
}

void SimBridge::PokeRegisters(std::uint16_t address, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    registers_.Poke(address, bytes);
}

// Goes through Read, so 720Fh and 506Ah answer as they would to a command. One byte at a 16-bit
// address lies inside the 64 KB space, so the range check cannot fail.
std::uint8_t SimBridge::PeekRegister(std::uint16_t address) {
    std::lock_guard lock(mutex_);
    std::uint8_t value = 0;
    registers_.Read(address, std::span(&value, 1));
    return value;
}

std::vector<MemoryWrite> SimBridge::MemoryWrites() {
    std::lock_guard lock(mutex_);
    return registers_.Writes();
}

void SimBridge::SetRegisterWriteHook(RegisterWriteHook hook) {
    std::lock_guard lock(mutex_);
    registerHook_ = std::move(hook);
}

// The setting outlives a restart: Reset forgets only that 00h was written.
void SimBridge::SetRegister506AReadsOneAfterZero(bool on) {
    std::lock_guard lock(mutex_);
    registers_.SetReadsOneAfterZero(on);
}

void SimBridge::SetRevisionBlock(std::optional<std::array<std::uint8_t, 32>> block) {
    std::lock_guard lock(mutex_);
    config_.revisionBlock = block;
}

void SimBridge::SetChipOpPollsUntilDone(std::optional<std::uint32_t> polls) {
    std::lock_guard lock(mutex_);
    chipOpPolls_ = polls;
}

StandbySetting SimBridge::ModePageStandby() {
    std::lock_guard lock(mutex_);
    return modePageStandby_;
}

StandbySetting SimBridge::VendorStandby() {
    std::lock_guard lock(mutex_);
    return vendorStandby_;
}

std::optional<IdentityRecordWrite> SimBridge::IdentityRecord() {
    std::lock_guard lock(mutex_);
    return identityRecord_;
}

std::uint32_t SimBridge::CdromModeCommands() {
    std::lock_guard lock(mutex_);
    return cdromModeCommands_;
}

std::uint32_t SimBridge::Command25Count() {
    std::lock_guard lock(mutex_);
    return command25Count_;
}

std::vector<VendorCommand0F> SimBridge::Commands0F() {
    std::lock_guard lock(mutex_);
    return commands0F_;
}

}  // namespace kmp::sim
