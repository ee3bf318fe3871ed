// Standard SCSI commands of the bridge (SPC / SBC field positions).
#include <array>
#include <string_view>

#include "sim/cdb_fields.h"
#include "sim/sim_bridge.h"

namespace kmp::sim {
namespace {

// 36 bytes of standard INQUIRY data and the 4-byte model tag behind them.
constexpr std::size_t kStandardInquiryLength = 40;
// The serial is the last field: it starts at 64 and is 20 wide.
constexpr std::size_t kVpdC3Length = 84;
// An 8-byte mode header and a 40-byte page.
constexpr std::size_t kPowerPageListLength = 48;

// Fills exactly width bytes: longer text is cut, shorter text is padded, and no terminator is
// added. The caller makes sure that at + width lies within out.
void PutText(std::span<std::uint8_t> out, std::size_t at, std::size_t width, std::string_view text, char pad) {
    for (std::size_t i = 0; i < width; ++i) {
        out[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
    }
}

}  // namespace

// Answers either the standard data or the one vendor page, chosen by bit 0 of byte 1. The full
// answer is always built, and AnswerIn cuts it to the allocation length and the buffer, so a host
// may first ask for a few bytes.
SimAnswer SimBridge::Inquiry(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (cdb.size() < 6) return SimAnswer::Reject();
    const std::uint32_t allocation = Be16(cdb, 3);
    const std::uint8_t deviceType = config_.cdromInterface ? 0x05 : 0x00;
    if ((cdb[1] & 0x01) == 0) {
        // A page code has meaning only with the page bit set, so a nonzero one is refused here.
        if (cdb[2] != 0) return SimAnswer::Reject();
        std::array<std::uint8_t, kStandardInquiryLength> answer{};
        answer[0] = deviceType;
        // Bit 7 marks removable media.
        answer[1] = config_.cdromInterface ? 0x80 : 0x00;
        answer[2] = 0x06;
        answer[3] = 0x02;
        // Counts the bytes after this one: 40 - 5 = 35.
        answer[4] = static_cast<std::uint8_t>(kStandardInquiryLength - 5);
        PutText(answer, 8, 8, model_.inquiryVendor, ' ');
        PutText(answer, 16, 16, model_.inquiryProduct, ' ');
        PutText(answer, 32, 4, model_.inquiryRevision, ' ');
        // Padded with zeros where the texts above use spaces, so a model without a tag shows four
        // zero bytes.
        PutText(answer, 36, 4, model_.modelTag, '\0');
        return AnswerIn(answer, allocation, data);
    }
    if (cdb[2] != 0xC3) return SimAnswer::Reject();
    std::array<std::uint8_t, kVpdC3Length> page{};
    page[0] = deviceType;
    page[1] = 0xC3;
    // The bytes after the 4-byte page header, 84 - 4 = 80.
    page[3] = static_cast<std::uint8_t>(kVpdC3Length - 4);
    // High byte first, and taken from the IDs the bridge holds now and not from the model: 0x1234
    // is sent as 12 34.
    page[8] = static_cast<std::uint8_t>(usb_.vendorId >> 8);
    page[9] = static_cast<std::uint8_t>(usb_.vendorId);
    page[10] = static_cast<std::uint8_t>(usb_.productId >> 8);
    page[11] = static_cast<std::uint8_t>(usb_.productId);
    PutText(page, 64, 20, usb_.serial, ' ');
    return AnswerIn(page, allocation, data);
}

SimAnswer SimBridge::ReadCapacity10(std::span<std::uint8_t> data) {
    AtaDrive* disk = Disk();
    if (disk == nullptr) return SimAnswer::Reject();
    std::array<std::uint8_t, 8> answer{};
    // The answer is the last address, not the count; an empty disk reports 0 instead of wrapping
    // below zero.
    const std::uint64_t last = disk->Config().sectors == 0 ? 0 : disk->Config().sectors - 1;
    // The field has 32 bits. A larger disk reports all ones, the SBC sign to ask with READ
    // CAPACITY (16).
    PutBe32(answer, 0, last > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(last));
    // A configured block length replaces the real one in this answer; ReadCapacity16 reports the
    // logical sector size in any case.
    PutBe32(answer, 4, disk->Config().reportedBlockLength.value_or(disk->Config().logicalSectorSize));
    return AnswerIn(answer, static_cast<std::uint32_t>(answer.size()), data);
}

SimAnswer SimBridge::ReadCapacity16(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    AtaDrive* disk = Disk();
    if (disk == nullptr) return SimAnswer::Reject();
    std::array<std::uint8_t, 32> answer{};
    PutBe64(answer, 0, disk->Config().sectors == 0 ? 0 : disk->Config().sectors - 1);
    PutBe32(answer, 8, disk->Config().logicalSectorSize);
    return AnswerIn(answer, Be32(cdb, 10), data);
}

SimAnswer SimBridge::ReadWrite10(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                                 std::span<std::uint8_t> data) {
    const bool write = cdb[0] == 0x2A;
    AtaDrive* disk = Disk();
    if (cdb.size() < 10 || disk == nullptr) return SimAnswer::Reject();
    const auto wanted = write ? platform::DataDirection::Out : platform::DataDirection::In;
    if (!data.empty() && direction != wanted) return SimAnswer::Reject();
    const std::uint64_t lba = Be32(cdb, 2);
    const std::uint64_t count = Be16(cdb, 7);
    const std::uint64_t size = disk->Config().logicalSectorSize;
    // Both values come from fields of at most 32 bits, so the 64-bit sum cannot overflow. A count
    // of 0 means no sectors here, unlike the DMA commands, where it means 65536.
    if (lba + count > disk->Config().sectors) return SimAnswer::Reject();
    // Whole sectors only, as many as both the CDB and the buffer hold.
    const std::uint64_t sectors = std::min<std::uint64_t>(count, data.size() / size);
    const auto span = data.first(static_cast<std::size_t>(sectors * size));
    const bool ok = write ? disk->WriteSectors(lba, span) : disk->ReadSectors(lba, span);
    if (!ok) return SimAnswer::Reject();
    return SimAnswer::Good(static_cast<std::uint32_t>(span.size()));
}

SimAnswer SimBridge::ModeSense10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    // The mask drops the page control bits, so current, changeable and default values are all
    // answered with the current ones.
    if (cdb.size() < 10 || (cdb[2] & 0x3F) != 0x1A) return SimAnswer::Reject();
    std::array<std::uint8_t, kPowerPageListLength> answer{};
    // The length field does not count its own two bytes: 48 - 2 = 46.
    answer[1] = static_cast<std::uint8_t>(kPowerPageListLength - 2);
    answer[8] = 0x1A;
    // The page length leaves out the page's first two bytes: 40 - 2 = 38, or 0x26.
    answer[9] = 0x26;
    // Flag at 11 and timer at 16 are the offsets ModeSelect10 reads, so a setting written there
    // reads back unchanged. Change both together.
    answer[11] = modePageStandby_.flag;
    PutBe32(answer, 16, modePageStandby_.timer);
    return AnswerIn(answer, Be16(cdb, 7), data);
}

SimAnswer SimBridge::ModeSelect10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (cdb.size() < 10) return SimAnswer::Reject();
    const std::size_t length = std::min<std::size_t>(Be16(cdb, 7), data.size());
    const auto list = data.first(length);
    // Header (8 bytes, no block descriptors) and the power condition page up to its timer.
    if (list.size() < 20 || Be16(list, 6) != 0 || (list[8] & 0x3F) != 0x1A) return SimAnswer::Reject();
    modePageStandby_.flag = list[11];
    modePageStandby_.timer = Be32(list, 16);
    // The whole list counts as taken, including bytes past the timer that are not stored.
    return SimAnswer::Good(static_cast<std::uint32_t>(length));
}

SimAnswer SimBridge::Buffer(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                            std::span<std::uint8_t> data) {
    if (cdb.size() < 10) return SimAnswer::Reject();
    // Opcode 0x3B with mode 0x0F restarts the bridge and moves no data. The other modes and
    // opcodes that arrive here belong to the flash side.
    if (cdb[0] == 0x3B && (cdb[1] & 0x1F) == 0x0F) {
        RestartLocked(config_.restartAwayMs);
        return SimAnswer::Good(0);
    }
    return flash_->Execute(cdb, direction, data);
}

}  // namespace kmp::sim
