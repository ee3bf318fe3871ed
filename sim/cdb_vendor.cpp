// The bridge family's vendor commands: DF memory, chip ID and taskfile; E0 info block;
// FF 04 control; C3 30 identity record. Flash commands go to the flash side.
#include <string_view>

#include "platform/build_settings.h"
#include "sim/cdb_fields.h"
#include "sim/sim_bridge.h"

namespace kmp::sim {
namespace {

constexpr std::size_t kRevisionTagLength = 40;
constexpr std::size_t kRevisionBlockLength = 32;
constexpr std::size_t kInfoBlockLength = 16;

// True when bytes starts with guard; anything after it is ignored. Text too short for the guard is
// a mismatch, so callers may pass a short rest of a CDB. The cast lets values from 0x80 up match
// where char is signed.
bool Guard(std::span<const std::uint8_t> bytes, std::string_view guard) {
    if (bytes.size() < guard.size()) return false;
    for (std::size_t i = 0; i < guard.size(); ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(guard[i])) return false;
    }
    return true;
}

}  // namespace

SimAnswer SimBridge::VendorDF(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                              std::span<std::uint8_t> data) {
    if (cdb.size() < 12) return SimAnswer::Reject();
    const bool in = direction == platform::DataDirection::In;
    // Byte 11 serves two purposes: the values listed select vendor functions, and any other value
    // is the ATA command of a taskfile.
    switch (cdb[11]) {
        case 0xFD: {
            if (!in) return SimAnswer::Reject();
            // Length at bytes 3 and 4, register address at 6 and 7, both high byte first. Bytes 70
            // 3A at 6 address register 0x703A. The length is cut to the buffer, and the count
            // returned is the cut one.
            const auto n = std::min<std::size_t>(Be16(cdb, 3), data.size());
            if (!registers_.Read(Be16(cdb, 6), data.first(n))) return SimAnswer::Reject();
            return SimAnswer::Good(static_cast<std::uint32_t>(n));
        }
        case 0xFE: {
            if (direction != platform::DataDirection::Out) return SimAnswer::Reject();
            // Same field positions as the read, with the data going the other way.
            const auto n = std::min<std::size_t>(Be16(cdb, 3), data.size());
            if (!registers_.Write(Be16(cdb, 6), data.first(n))) return SimAnswer::Reject();
            return SimAnswer::Good(static_cast<std::uint32_t>(n));
        }
        case 0xFF:
            if (!in) return SimAnswer::Reject();
            return AnswerIn(model_.chipId, Be16(cdb, 3), data);
        case 0xFA:
        case 0xFB:
            return flash_->Execute(cdb, direction, data);
        default:
            break;
    }
    // Taskfile: dir, length (3), features, count, LBA low/mid/high, device, command.
    const bool dataIn = cdb[1] == 0x10;
    const std::uint32_t length = Be24(cdb, 2);
    // When bytes are to move, the direction byte in the CDB and the caller's direction must agree.
    // With length 0 there is no data phase and no test.
    if (length != 0 && dataIn != in) return SimAnswer::Reject();
    // Count and LBA are not passed on, because the commands AtaCommand knows do not use them.
    return AtaCommand(cdb[10], cdb[11], cdb[5], data, length);
}

SimAnswer SimBridge::InfoBlock(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (cdb.size() < 3 || cdb[1] != 0xF4 || cdb[2] != 0xE7) return SimAnswer::Reject();
    // A configured block is sent as it is, without the ID and flash changes below, and even for a
    // model that has no block of its own.
    if (config_.infoBlock) return AnswerIn(*config_.infoBlock, static_cast<std::uint32_t>(kInfoBlockLength), data);
    if (!model_.hasInfoBlock) return SimAnswer::Reject();
    // A copy, because the model row is shared and the changes below belong to this bridge alone.
    auto block = model_.infoBlock;
    // The IDs are the ones the bridge holds now.
    block[2] = static_cast<std::uint8_t>(usb_.vendorId >> 8);
    block[3] = static_cast<std::uint8_t>(usb_.vendorId);
    block[4] = static_cast<std::uint8_t>(usb_.productId >> 8);
    block[5] = static_cast<std::uint8_t>(usb_.productId);
    // Flash state is applied after the IDs, so its byte 5, when present, wins over the low product
    // byte. With product 0x5A01 and a byte5 of 0x02, bytes 4 and 5 become 5A 02.
    if (const auto state = flash_->InfoBlockState()) {
        if (state->byte5) block[5] = *state->byte5;
        block[6] = state->byte6;
        block[7] = state->byte7;
    }
    return AnswerIn(block, static_cast<std::uint32_t>(kInfoBlockLength), data);
}

SimAnswer SimBridge::VendorFF04(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                std::span<std::uint8_t> data) {
    if (cdb.size() < 12 || cdb[1] != 0x04) return SimAnswer::Reject();
    const std::uint8_t sub = cdb[2];
    // This guard starts at the sub-command byte itself, so it has to be tested before the switch
    // takes that byte as a sub-command.
    if (Guard(cdb.subspan(2), build::kGuardBytes3)) {
        ++cdromModeCommands_;
        return SimAnswer::Good(0);
    }
    switch (sub) {
        case 0x30: {
            // A model without a revision tag refuses the command, which a host can tell apart from
            // an empty answer.
            if (model_.revisionTag.empty()) return SimAnswer::Reject();
            std::array<std::uint8_t, kRevisionTagLength> answer{};
            // The model table limits tags to 8 characters, so the copy fits and the rest of the 40
            // bytes stays zero.
            std::copy(model_.revisionTag.begin(), model_.revisionTag.end(), answer.begin());
            return AnswerIn(answer, cdb[3], data);
        }
        case 0xA0: {
            if (config_.revisionBlock) return AnswerIn(*config_.revisionBlock, cdb[3], data);
            std::array<std::uint8_t, kRevisionBlockLength> block{};
            // For the model row d784 this gives AB at 8, D2 at 18 and 00 at 19, with zeros
            // elsewhere.
            block[8] = model_.revisionCode;
            block[18] = model_.subRevisionCode;
            block[19] = model_.revisionFlags;
            return AnswerIn(block, cdb[3], data);
        }
        case 0xA3:
            // Kept apart from the standby values of the mode page; neither command changes the
            // other's setting.
            vendorStandby_ = StandbySetting{cdb[3], Be32(cdb, 4)};
            return SimAnswer::Good(0);
        case 0xC8: {
            std::uint8_t answer = 0;
            switch (cdb[3]) {
                case 0x00: answer = config_.flashInfoByte; break;
                case 0x01: chipOpRunning_ = false; break;
                // A new start also resets the poll count, so an earlier run cannot make this one
                // finish early.
                case 0x02:
                    chipOpRunning_ = true;
                    chipOpPollsSeen_ = 0;
                    break;
                case 0x03:
                    // Each poll of a running operation is counted and answers 1 once the
                    // configured number is reached. With chipOpPolls_ at 3 the first two polls
                    // answer 0, the third and later ones 1. Without a configured number it stays
                    // 0, and polls while nothing runs are not counted.
                    if (chipOpRunning_) {
                        ++chipOpPollsSeen_;
                        answer = chipOpPolls_ && chipOpPollsSeen_ >= *chipOpPolls_ ? 1 : 0;
                    }
                    break;
                case 0x05: return flash_->Execute(cdb, direction, data);
                default: return SimAnswer::Reject();
            }
            // Starting and stopping also send one byte, which is 0.
            return AnswerIn(std::span(&answer, 1), 1, data);
        }
        case 0x25:
            if (cdb[3] == 0x02) return flash_->Execute(cdb, direction, data);
            ++command25Count_;
            return SimAnswer::Good(0);
        // This value lies in the range that the default branch hands to flash, so it needs its own
        // case to be recorded here.
        case 0x0F:
            commands0F_.push_back(VendorCommand0F{{cdb[3], cdb[4], cdb[5], cdb[6]},
                                                  static_cast<std::uint16_t>(Be16(cdb, 7))});
            return SimAnswer::Good(0);
        case 0x26: {
            if (!Guard(cdb.subspan(3), build::kGuardBytes2)) return SimAnswer::Reject();
            // The restart happens before the result is chosen, so with resetCommandFails set the
            // host sees an error from a bridge that restarts all the same.
            RestartLocked(config_.resetAwayMs);
            return config_.resetCommandFails ? SimAnswer::Reject() : SimAnswer::Good(0);
        }
        default:
            // Sub-commands up to 0x24 without a case above belong to the flash side.
            if (sub <= 0x24) return flash_->Execute(cdb, direction, data);
            return SimAnswer::Reject();
    }
}

SimAnswer SimBridge::IdentityRecordCommand(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (cdb.size() < 10 || cdb[1] != 0x30) return SimAnswer::Reject();
    const auto n = std::min<std::size_t>(Be16(cdb, 8), data.size());
    // Replaces the record of an earlier command. The bytes are copied because data belongs to the
    // caller and need not outlive this call.
    identityRecord_ = IdentityRecordWrite{static_cast<std::uint16_t>(Be16(cdb, 4)),
                                          static_cast<std::uint16_t>(Be16(cdb, 6)),
                                          {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)}};
    return SimAnswer::Good(static_cast<std::uint32_t>(n));
}

}  // namespace kmp::sim
