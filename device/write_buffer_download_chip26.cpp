/*
 * Decides how a chip-26 update goes and writes the part of a large image that goes to flash
 * directly. The planning code looks only at the info block, the revision and the file length, and
 * touches no device. The write sends its area one sector at a time, then checks both that area and
 * the firmware below it against the same file, so the flash must already hold the main firmware
 * when it runs.
 */
#include "device/write_buffer_download_chip26.h"

#include <algorithm>
#include <vector>

#include "device/flash_chunked.h"
#include "device/flash_commands.h"
#include "device/flash_erase_sizes.h"
#include "device/flash_waits.h"
#include "device/io_buffer.h"

namespace kmp {
namespace {

constexpr std::uint32_t kSecondAreaAt = 0x10000;
constexpr std::size_t kSecondAreaFrom = 0xC600;
constexpr std::size_t kSecondAreaSize = 0x4000;

}  // namespace

bool RomState1K(ChipCode chip, const std::optional<InfoBlock>& info, std::uint8_t revision) {
    // This test comes first because the byte checks below dereference `info`.
    if (!info || !info->HasMark()) return true;
    if (chip == 26 && revision == 2) return info->bytes[7] == 0xFF;
    return info->bytes[6] == 0;
}

Chip26Plan PlanChip26(const InfoBlock& info, std::uint8_t revision, std::size_t loadedLength, bool firmwareSwitch) {
    Chip26Plan plan;
    plan.infoByte7 = info.bytes[7];
    if (revision != 2) {
        plan.romState = info.bytes[6] == 0;
        // Other revisions keep the defaults, so a long file is no large image here and the sector
        // stays at D000h.
        return plan;
    }
    plan.romState = info.bytes[7] == 0xFF;
    plan.largeImage = loadedLength >= kChip26LargeImageLength;
    // Byte 7 of 0 with the switch on, or 1 with it off, selects 1D000h; other combinations, and
    // every large image, keep D000h.
    const bool upper = (info.bytes[7] == 0 && firmwareSwitch) || (info.bytes[7] == 1 && !firmwareSwitch);
    if (!plan.largeImage && upper) plan.sectorAddress = 0x1D000;
    return plan;
}

int WriteChip26SecondArea(const std::string& path, std::span<const std::uint8_t> firmware, FlashTypeCode flashType) {
    if (firmware.size() < kChip26LargeImageLength) return 0;
    // C600h + 4000h is 10600h, exactly the length checked above, so the subspan stays inside the
    // file.
    const auto area = firmware.subspan(kSecondAreaFrom, kSecondAreaSize);
    // The floor of 512 keeps the step above zero; with a step of 0 the loop would not advance.
    const std::uint32_t sector = std::max<std::uint32_t>(EraseSizesFor(flashType).sector, 512);
    for (std::size_t k = 0; k < area.size(); k += sector) {
        const std::size_t n = std::min<std::size_t>(sector, area.size() - k);
        (void)WaitSpiReady(path);
        if (!WriteFlash(path, kSecondAreaAt + static_cast<std::uint32_t>(k), area.subspan(k, n), erase_type::kSector)) {
            return 0;
        }
    }
    IoBuffer back = AllocIoBuffer(kSecondAreaSize, kIoAlignment);
    IoBuffer layout = AllocIoBuffer(kChip26LargeImageLength, kIoAlignment);
    if (!back || !layout) return 0;
    if (!ReadFlash(path, kSecondAreaAt, back.aligned()) || !std::equal(area.begin(), area.end(), back.aligned().begin())) {
        return 0;
    }
    const auto image = layout.aligned();
    // Rebuilds file order from flash order: flash E00h becomes file 0, flash 0 becomes 200h, and
    // flash 1000h becomes 400h-C3FFh.
    if (!ReadFlashChunked(path, 0xE00, image.first(0x200)) || !ReadFlashChunked(path, 0, image.subspan(0x200, 0x200)) ||
        !ReadFlashChunked(path, 0x1000, image.subspan(0x400, 0xC000))) {
        return 0;
    }
    for (std::size_t i = 0; i < 0xC400; ++i) {
        if (i >= 0x200 && i < 0x400) continue;
        if (image[i] != firmware[i]) return 0;
    }
    return 1;
}

}  // namespace kmp
