// ATA PASS-THROUGH (12) and (16) as the SCSI/ATA Translation lays them out, and the ATA
// commands that reach a drive, whichever way they came.
#include "sim/cdb_fields.h"
#include "sim/sim_bridge.h"

namespace kmp::sim {
namespace {

// Command register values. SMART has its sub-command in the features register, which is why
// kSmartReturnStatus is compared with features and not with the command.
constexpr std::uint8_t kAtaIdentify = 0xEC;
constexpr std::uint8_t kAtaIdentifyPacket = 0xA1;
constexpr std::uint8_t kAtaSmart = 0xB0;
constexpr std::uint8_t kSmartReturnStatus = 0xDA;
constexpr std::uint8_t kAtaFlushCache = 0xE7;
constexpr std::uint8_t kAtaFlushCacheExt = 0xEA;
constexpr std::uint8_t kAtaReadDmaExt = 0x25;
constexpr std::uint8_t kAtaWriteDmaExt = 0x35;

bool TransferIn(std::uint8_t flags) { return (flags & 0x08) != 0; }  // T_DIR

}  // namespace

// Common end of both pass-through forms and of the vendor taskfile. The device byte picks the
// drive, and length is the most the CDB lets the device send; AnswerIn cuts it further to the
// buffer. Commands not listed are rejected, as is a device byte with no drive behind it.
SimAnswer SimBridge::AtaCommand(std::uint8_t device, std::uint8_t command, std::uint8_t features,
                                std::span<std::uint8_t> data, std::uint32_t length) {
    AtaDrive* drive = DriveFor(device);
    if (drive == nullptr) return SimAnswer::Reject();
    const bool atapi = drive->Config().atapi;
    switch (command) {
        case kAtaIdentify:
        case kAtaIdentifyPacket: {
            // An ATAPI drive aborts IDENTIFY DEVICE, an ATA disk IDENTIFY PACKET DEVICE.
            if (atapi != (command == kAtaIdentifyPacket)) return SimAnswer::Reject();
            const IdentifyData id = drive->Identify();
            return AnswerIn(id, length, data);
        }
        case kAtaSmart: {
            // The status comes back as one data byte, the LBA high value. A caller that asks for
            // length 0 gets a good status and no byte.
            if (atapi || features != kSmartReturnStatus) return SimAnswer::Reject();
            const std::uint8_t lbaHigh = drive->SmartStatus().lbaHigh;
            return AnswerIn(std::span(&lbaHigh, 1), length, data);
        }
        // Nothing is held back here that would need flushing, so a disk just reports success with
        // no data.
        case kAtaFlushCache:
        case kAtaFlushCacheExt:
            return atapi ? SimAnswer::Reject() : SimAnswer::Good(0);
        default:
            return SimAnswer::Reject();
    }
}

SimAnswer SimBridge::AtaPassThrough12(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    // The length check comes first because the fields up to byte 9 are read without further tests.
    if (!AnswersSat() || cdb.size() < 12) return SimAnswer::Reject();
    const std::uint8_t flags = cdb[2];
    std::uint32_t length = 0;
    switch (flags & 0x03) {  // T_LENGTH: where the transfer length is
        case 0: length = 0; break;
        case 1: length = cdb[3]; break;
        case 2: length = cdb[4]; break;
        default: length = static_cast<std::uint32_t>(data.size()); break;
    }
    // With flags 0x0E the count is in byte 4 and in blocks, so a count of 1 gives 1 * 512 = 512
    // bytes.
    if ((flags & 0x04) != 0) length *= 512;  // BYTE_BLOCK: counted in blocks
    // These bridges move an IDENTIFY's one sector whatever the count field says.
    const bool identify = cdb[9] == kAtaIdentify || cdb[9] == kAtaIdentifyPacket;
    // Flags 0x0E with a count of 0 would otherwise give length 0 and an empty answer; here it
    // becomes 512. A T_LENGTH of 0 says that there is no data phase, so that case stays at 0.
    if (identify && length == 0 && TransferIn(flags) && (flags & 0x03) != 0) length = 512;
    // None of the commands AtaCommand handles takes data from the host, so a data-out transfer is
    // refused.
    if (length != 0 && !TransferIn(flags)) return SimAnswer::Reject();
    return AtaCommand(cdb[8], cdb[9], cdb[3], data, length);
}

SimAnswer SimBridge::AtaPassThrough16(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                      std::span<std::uint8_t> data) {
    if (!AnswersSat() || cdb.size() < 16) return SimAnswer::Reject();
    const std::uint8_t flags = cdb[2];
    const std::uint8_t device = cdb[13];
    const std::uint8_t command = cdb[14];
    // The two sector transfers are handled below because they need the 48-bit address that
    // AtaCommand has no parameter for.
    if (command != kAtaReadDmaExt && command != kAtaWriteDmaExt) {
        // The count fields are not read here: any T_LENGTH other than 0 allows the whole buffer,
        // and 0 means no data.
        return AtaCommand(device, command, cdb[4], data, flags & 0x03 ? static_cast<std::uint32_t>(data.size()) : 0);
    }
    AtaDrive* drive = DriveFor(device);
    // Bit 0 of byte 1 is EXTEND. Without it the upper address and count bytes would not be valid,
    // so the 48-bit commands require it.
    if (drive == nullptr || drive->Config().atapi || (cdb[1] & 0x01) == 0) return SimAnswer::Reject();
    const bool write = command == kAtaWriteDmaExt;
    // The direction is stated twice, in the CDB and by the caller, and both must agree with the
    // command. An empty buffer has no direction to compare.
    if (TransferIn(flags) == write) return SimAnswer::Reject();
    const auto wanted = write ? platform::DataDirection::Out : platform::DataDirection::In;
    if (!data.empty() && direction != wanted) return SimAnswer::Reject();
    // 48-bit LBA: bits 0-7 at byte 8, 8-15 at 10, 16-23 at 12, 24-31 at 7, 32-39 at 9, 40-47 at 11.
    const std::uint64_t lba = std::uint64_t{cdb[8]} | (std::uint64_t{cdb[10]} << 8) |
                              (std::uint64_t{cdb[12]} << 16) | (std::uint64_t{cdb[7]} << 24) |
                              (std::uint64_t{cdb[9]} << 32) | (std::uint64_t{cdb[11]} << 40);
    // The sector count is 16 bits wide, and ATA defines 0 as the largest transfer, 65536 sectors.
    std::uint64_t count = Be16(cdb, 5);
    if (count == 0) count = 65536;
    const std::uint64_t size = drive->Config().logicalSectorSize;
    // Subtracting after the first test cannot go below zero. With 1000 sectors and LBA 990, a
    // count of 10 passes and 11 is refused. The full count is tested, even when the buffer holds
    // less.
    if (lba > drive->Config().sectors || count > drive->Config().sectors - lba) return SimAnswer::Reject();
    // A count of 8 with a 2048-byte buffer and 512-byte sectors moves 4 sectors. The good answer
    // tells the bytes really moved.
    const std::uint64_t sectors = std::min<std::uint64_t>(count, data.size() / size);
    const auto span = data.first(static_cast<std::size_t>(sectors * size));
    const bool ok = write ? drive->WriteSectors(lba, span) : drive->ReadSectors(lba, span);
    return ok ? SimAnswer::Good(static_cast<std::uint32_t>(span.size())) : SimAnswer::Reject();
}

}  // namespace kmp::sim
