/*
 * Keeps the bridge's address space as a byte array and lays the behaviour of two registers over
 * it. Reset loads the defaults, Read works out the special values on the way out, and Write stores
 * the bytes, updates the 506Ah state and appends to the write record. Poke and Peek touch the bare
 * array. There is no lock here, so the owner has to serialise the calls.
 */
#include "sim/register_space.h"

#include <algorithm>

namespace kmp::sim {

// An ATA master with an ATAPI slave, both present, gives 04h | 10h | 40h = 54h.
std::uint8_t PresenceByte(const DrivePresence& drives) {
    std::uint8_t value = 0;
    if (drives.masterAtapi) value |= 0x01;
    if (drives.masterPresent) value |= 0x04;
    if (drives.slaveAtapi) value |= 0x10;
    if (drives.slavePresent) value |= 0x40;
    return value;
}

RegisterSpace::RegisterSpace(std::span<const RegisterDefault> defaults, DrivePresence drives)
    : defaults_(defaults), drives_(drives) {
    Reset();
}

void RegisterSpace::Reset() {
    bytes_.fill(0);
    for (const auto& d : defaults_) bytes_[d.address] = d.value;
    // Comes after the defaults so that a default for this address cannot replace the real drive
    // state.
    bytes_[kRegDrivePresence] = PresenceByte(drives_);
    zeroWritten506A_ = false;
}

bool RegisterSpace::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
    // Testing the address first keeps the subtraction from wrapping. An empty range at exactly
    // kSize passes.
    if (address > kSize || out.size() > kSize - address) return false;
    std::copy_n(bytes_.begin() + address, out.size(), out.begin());
    const std::uint32_t end = address + static_cast<std::uint32_t>(out.size());
    if (kRegDrivePresence >= address && kRegDrivePresence < end) {
        // Worked out again because Poke may have changed the stored byte.
        out[kRegDrivePresence - address] = PresenceByte(drives_);
    }
    if (kRegTest506A >= address && kRegTest506A < end && readsOneAfterZero_ && zeroWritten506A_) {
        out[kRegTest506A - address] = 0x01;
    }
    return true;
}

bool RegisterSpace::Write(std::uint32_t address, std::span<const std::uint8_t> in) {
    if (address > kSize || in.size() > kSize - address) return false;
    std::copy(in.begin(), in.end(), bytes_.begin() + address);
    const std::uint32_t end = address + static_cast<std::uint32_t>(in.size());
    if (kRegTest506A >= address && kRegTest506A < end) {
        // The index follows the start of the write: for two bytes written at 5069h, in[1] is the
        // one that lands on 506Ah.
        zeroWritten506A_ = in[kRegTest506A - address] == 0x00;
    }
    bytes_[kRegDrivePresence] = PresenceByte(drives_);  // read-only
    writes_.push_back(MemoryWrite{static_cast<std::uint16_t>(address), {in.begin(), in.end()}});
    return true;
}

void RegisterSpace::Poke(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (address > kSize || bytes.size() > kSize - address) return;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + address);
}

std::uint8_t RegisterSpace::Peek(std::uint32_t address) const {
    return address < kSize ? bytes_[address] : 0;
}

}  // namespace kmp::sim
