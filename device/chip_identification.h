#pragma once
// What a device answers, turned into its chip code, revision, flash type, firmware version
// text and firmware presence; and the verification compares of the port worker.
// The decisions are pure functions over what was read, so they can be tested on bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/chip_codes.h"
#include "device/flash_type_codes.h"

namespace kmp {

// ---- Pure decisions ----
// INQUIRY bytes 36-39 against the model tags; nullopt when none matches (or fewer than 40 bytes).
[[nodiscard]] std::optional<ChipCode> ChipCodeFromModelTag(std::span<const std::uint8_t> inquiry);
// Info-block digits (bytes 8-10) against the model digits; nullopt when none matches.
[[nodiscard]] std::optional<ChipCode> ChipCodeFromInfoDigits(std::string_view digits);
// Codes 31-34 from bits 5-6 of the chip ID register's first byte.
[[nodiscard]] ChipCode ChipCodeFromRegister(std::uint8_t firstByte);
// The sub-model a revision tag names for codes 4 and 14; the code itself when none.
[[nodiscard]] ChipCode RefineByRevisionTag(ChipCode code, std::string_view tag);

struct ChipCodeAndRevision {
    ChipCode code = kNoChip;
    std::uint8_t revision = 0;
    // Code in the low byte, revision in the high byte.
    [[nodiscard]] std::uint16_t Packed() const { return static_cast<std::uint16_t>(code | revision << 8); }
};
// Codes 1, 4 and 14 by the first five characters of the revision tag, with the revision
// from its sixth; the input unchanged when the tag names nothing.
[[nodiscard]] ChipCodeAndRevision RefineRevByRevisionTag(ChipCodeAndRevision in, std::string_view tag);
// Revision number from revision-block bytes 8 and 18.
[[nodiscard]] std::uint8_t RevisionFromBlock(std::uint8_t byte8, std::uint8_t byte18);

// ---- Device operations ----
// Chip code 0-35 (0 = not of the family or nothing answered).
[[nodiscard]] ChipCode GetChipCode(const std::string& path);
// Chip code in the low byte, chip revision in the high byte.
[[nodiscard]] std::uint16_t GetChipCodeRev(const std::string& path);
// Revision number from the revision block; 0 when the command fails.
[[nodiscard]] std::uint8_t GetChipRevision(const std::string& path);
// Flash type of a chip code; 255 when not identified (and without a command for codes
// outside 1-29). A probe that identifies no part leaves the type word's code.
[[nodiscard]] FlashTypeCode GetFlashTypeCode(ChipCode chipCode, const std::string& path);
// 1 when the info block was read (text written only when the block carries its mark), 0
// when the command failed. The text has its true length.
int GetFirmwareVersionText(ChipCode chipCode, const std::string& path, std::string& text);
// 1 when the bridge runs a firmware from its flash, 0 when it runs its internal code.
int HasFlashFirmware(const std::string& path, ChipCode chipCode, std::string_view versionText);

// The four characters after "vid_" / "pid_" in a lower-case USB device ID. Always 1; `out`
// is left as it is when the text does not occur, and gets only characters that exist.
int GetVidFromId(std::string_view deviceId, std::string& out);
int GetPidFromId(std::string_view deviceId, std::string& out);

// 1 when the INQUIRY vendor and product texts (each trimmed, one blank between) equal the name.
int CompareInquiryText(const std::string& path, std::string_view diskName);
// 1 when `text` begins with the disk's firmware revision (IDENTIFY words 23-26).
int CompareDiskFirmwareRev(const std::string& path, std::string_view text, bool useSat);

}  // namespace kmp
