/*
 * Turns option flags, port settings and probed device facts into single bits and fields of one
 * port's image or block. `ApplyEEPROMPatch` settles String B first, then branches on the chip
 * code: 8, 13, 16, 17 and 18 change the image, while 19, 20 and 25-29 change only the block. The
 * block must therefore be built before the patch runs. Most steps alter selected bits and keep the
 * rest of the byte, so the result depends on what the image or block already holds.
 */
#include "device/eeprom_patch.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "device/eeprom_string_descriptor.h"

namespace kmp {
namespace {

inline constexpr std::size_t kInquiryTextOffset = 200;  // block: INQUIRY vendor (8) and product (16)
inline constexpr std::size_t kInquiryTextSize = 24;
inline constexpr std::size_t kStringCFieldStart = 14;   // block: String C text area, 14-43
inline constexpr std::size_t kStringCFieldEnd = 44;
inline constexpr std::int32_t kStringCMax = 30;

// Four big-endian bytes at a fixed offset, checked against the buffer's size when compiled.
template <std::size_t At, std::size_t N>
void PutBigEndian32(std::array<std::uint8_t, N>& bytes, std::uint32_t value) {
    // `At` is a template parameter so that a wrong offset stops the build instead of writing past
    // the array.
    static_assert(At + 4 <= N, "field outside the buffer");
    bytes[At] = static_cast<std::uint8_t>(value >> 24);
    bytes[At + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes[At + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes[At + 3] = static_cast<std::uint8_t>(value);
}

// Sectors of 512 bytes for an optical-drive size in 2048-byte sectors (kept to 32 bits).
std::uint32_t OddSectors(std::int32_t oddSize) { return static_cast<std::uint32_t>(oddSize) * 2048u; }

void PatchChip8(const EEPROMPatchFacts& facts, const EEPROMOptions& options, EEPROMImage& image) {
    const int rev = facts.chipRevision;
    const bool large = facts.largeSectorDisk;
    if (options.EnMultiSec != 0) {
        // One rule per revision, tried in this order.
        if (rev == 13) {
            // Revisions 13 and 14 are tested ahead of the 10 to 47 range that contains them, so
            // their rules apply whatever the disk's sector size.
            image[117] |= 0x04;
        } else if (rev == 14) {
            image[83] &= 0x3F;
        } else if (rev >= 49) {
            // Needs no large-sector disk, unlike revision 48 below. Revision 48 or lower without
            // such a disk changes nothing here, apart from 13 and 14.
            image[83] |= 0x10;
            image[10] |= 0x01;
        } else if (rev == 48 && large) {
            image[83] |= 0x10;
        } else if (rev >= 10 && rev <= 47 && large) {
            image[117] |= 0x04;
        }
    } else if (rev == 13) {
        image[117] &= 0xFB;
    } else {
        // Sets the two bits that revision 14 clears when `EnMultiSec` is on.
        image[83] |= 0xC0;
    }
    const bool over2TB = options.EnOver2TBMulLun != 0;
    // The flag works in opposite directions: revisions 48 and 49 get the bit when it is off,
    // revision 50 when it is on. The bit is not cleared otherwise, so the image's own value stays.
    if ((!over2TB && (rev == 48 || rev == 49)) || (over2TB && rev == 50)) image[11] |= 0x10;
}

// The bit is the inverse of the flag: set when `EnMultiSec` is off. Chip 16 uses the same bit the
// other way round.
void PatchMultiSecBit83(const EEPROMOptions& options, EEPROMImage& image) {
    if (options.EnMultiSec == 0) {
        image[83] |= 0x10;
    } else {
        image[83] &= 0xEF;
    }
}

void PatchChip13(const EEPROMOptions& options, EEPROMImage& image) {
    // Bits 1 and 2 are cleared first so that old values do not survive, then set from the flags. A
    // byte of 30h with `EnOver2TBMulLun` 0 and `DV186PWMode` 1 becomes 36h.
    image[47] &= 0xF9;
    if (options.EnOver2TBMulLun == 0) image[47] |= 0x04;
    if (options.DV186PWMode != 0) image[47] |= 0x02;
    if (options.EnMultiSec == 0) {
        image[46] &= 0x7F;
    } else if (options.EnMultiSec == 1 || options.EnMultiSec == 2) {
        // A value such as 3 matches neither branch and leaves bit 7 as it was.
        image[46] |= 0x80;
    }
}

// Both branches write the bits, so the outcome does not depend on their earlier state. Byte 10 bit
// 0 and byte 83 bit 4 change together.
void PatchChip16(const EEPROMOptions& options, EEPROMImage& image) {
    if (options.EnMultiSec != 0) {
        image[10] |= 0x01;
        image[83] |= 0x10;
    } else {
        image[10] &= 0xFE;
        image[83] &= 0xEF;
    }
    if (options.EnOver2TBMulLun != 0) {
        image[11] |= 0x10;
    } else {
        image[11] &= 0xEF;
    }
}

// Byte 6, the INQUIRY texts and the String C descriptor of a block.
void PatchBlockStrings(const EEPROMPortSettings& settings, ConfigBlock& block) {
    block[6] = 0x0A;
    // Clearing first pads a short String A with zeros; text beyond 24 bytes is cut by the copy
    // below.
    std::fill_n(block.begin() + kInquiryTextOffset, kInquiryTextSize, std::uint8_t{0});
    const std::size_t n = std::min(settings.StringA.size(), kInquiryTextSize);
    std::copy_n(settings.StringA.begin(), n, block.begin() + kInquiryTextOffset);
    std::fill(block.begin() + kStringCFieldStart, block.begin() + kStringCFieldEnd, std::uint8_t{0});
    // The clear length is the text's own length; the writer keeps it inside the field. The
    // field ends at byte 44 whatever the encoding, so two-byte text gets half the characters.
    const auto clear = static_cast<std::int32_t>(std::min<std::size_t>(settings.StringC.size(), 255));
    // The text starts after the two header bytes. With `StringAOffset` 12 it starts at 14, leaving
    // 30 bytes: 30 characters for table type 3, 15 for type 2. With offset 20 and type 1, 22 bytes
    // hold 11 characters.
    const std::size_t textAt = static_cast<std::size_t>(std::max<std::int32_t>(settings.Layout.StringAOffset, 0)) + 2;
    // Must match the width the writer picks from the table type when `eightBit` is false.
    const std::size_t width = settings.TableType == 3 ? 1 : 2;
    const std::size_t room = textAt < kStringCFieldEnd ? (kStringCFieldEnd - textAt) / width : 0;
    const auto maxChars = static_cast<std::int32_t>(std::min<std::size_t>(kStringCMax, room));
    // The span ends at byte 44, so the writer cannot reach the bytes behind the field, such as
    // standby byte 45.
    WriteStringDescriptor(settings.StringC, maxChars, std::span<std::uint8_t>(block).first(kStringCFieldEnd),
                          settings.Layout.StringAOffset, clear, false, settings.TableType);
}

void PatchBlockStandby(const EEPROMPortSettings& settings, ConfigBlock& block) {
    if (settings.StandbyTimer > 0) {
        block[45] = 0;
        block[242] |= 0x08;
        // Minutes become seconds: 10 gives 600, or 258h, stored as 00 00 02 58 in bytes 244-247.
        PutBigEndian32<244>(block, static_cast<std::uint32_t>(settings.StandbyTimer) * 60u);
    } else if (settings.StandbyTimer == 0) {
        block[242] &= 0xF7;
        PutBigEndian32<244>(block, 0);
    }
}

void PatchChip19(const EEPROMPortSettings& settings, const EEPROMOptions& snapshot, ConfigBlock& block) {
    PatchBlockStrings(settings, block);
    PatchBlockStandby(settings, block);
    // The rule is applied to the process-wide flags before the run; applying it to this copy
    // as well keeps the block right for a caller that has not.
    EEPROMOptions options = snapshot;
    ApplyChip19OptionRule(options);
    // Tests the local copy, so the two flags cannot both put their bit into byte 231.
    if (options.EnMultiSec != 0) block[231] |= 0x20;
    if (options.EnOver2TBMulLun != 0) block[231] |= 0x10;
    if (settings.ODDSize > 0) {
        block[231] |= 0x04;
        PutBigEndian32<232>(block, OddSectors(settings.ODDSize));
    }
}

// Chips 20 and 25-29.
void PatchBlockChip(const EEPROMPortSettings& settings, const EEPROMOptions& options, ConfigBlock& block) {
    PatchBlockStrings(settings, block);
    // Only the value 1 sets the bit; 2 clears it just as 0 does.
    if (options.EnMultiSec == 1) {
        block[231] |= 0x20;
    } else {
        block[231] &= 0xDF;
    }
    PatchBlockStandby(settings, block);
}

}  // namespace

bool ApplyChip19OptionRule(EEPROMOptions& options) {
    // After a switch-off both flags are 0, so a second call changes nothing and returns false.
    if (options.EnMultiSec == 0 || options.EnOver2TBMulLun == 0) return false;
    options.EnMultiSec = 0;
    options.EnOver2TBMulLun = 0;
    return true;
}

void ApplyEEPROMPatch(ChipCode chipCode, const EEPROMPatchFacts& facts, EEPROMPortSettings& settings,
                      const EEPROMOptions& options, EEPROMImage& image, ConfigBlock& block) {
    // Without a serial, as after a failed IDENTIFY, the configured String B stays.
    if (settings.StrBFromHDSN && facts.diskSerial) settings.StringB = *facts.diskSerial;

    switch (chipCode) {
        case 8:
            PatchChip8(facts, options, image);
            break;
        case 13:
            PatchChip13(options, image);
            break;
        case 16:
            PatchChip16(options, image);
            break;
        case 17:
            if (options.DVN904KWA != 0) image[117] = facts.reg703BMode;
            // Only an all-zero low six bits gets the value 1, so 80h becomes 81h while 82h stays.
            if (facts.reg70C8Bit3 == 1 && (image[45] & 0x3F) == 0) image[45] |= 0x01;
            if (options.DVN904VLHDD != 0) image[124] |= 0x01;
            PatchMultiSecBit83(options, image);
            break;
        case 18:
            if (options.DVN904KWA != 0) image[117] = facts.reg703BMode;
            PatchMultiSecBit83(options, image);
            if (settings.ODDSize > 0) PutBigEndian32<118>(image, OddSectors(settings.ODDSize));
            break;
        case 19:
            PatchChip19(settings, options, block);
            break;
        case 20:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
            PatchBlockChip(settings, options, block);
            break;
        // Other chip codes keep image and block unchanged, though String B may already have been
        // replaced.
        default:
            break;
    }
}

}  // namespace kmp
