/*
 * Turns a bridge's answers into a chip code and, through a second entry point, a revision packed
 * beside it. GetChipCode and GetChipCodeRev both start from ProbeBaseCode, which tries the INQUIRY
 * model tag first and falls back to the chip ID register and the info block. The base code then
 * decides whether the revision tag or the revision block is read too, so the probe has to come
 * first. The decisions on text and bytes send no commands themselves.
 */
#include "device/chip_identification.h"

#include <array>

#include "device/standard_commands.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

struct CodeByText {
    std::string_view text;
    ChipCode code;
};

// Order of the compares; each is exact, so the order only matters for readers.
constexpr std::array<CodeByText, 22> kModelTags{{
    {"d712", 1},  {"d745", 30}, {"d790", 14}, {"d768", 4},  {"d784", 8},  {"d823", 9},
    {"d904", 17}, {"d917", 18}, {"d143", 13}, {"d186", 19}, {"d318", 20}, {"d846", 11},
    {"d871", 12}, {"d228", 21}, {"d247", 22}, {"d261", 23}, {"d275", 24}, {"d403", 25},
    {"d466", 27}, {"d340", 26}, {"d479", 28}, {"d688", 29},
}};

// Same models without the leading "d". 768 and 790 map to the base codes 4 and 14, which the
// callers look for before they read the revision tag.
constexpr std::array<CodeByText, 22> kInfoDigits{{
    {"712", 1},  {"745", 30}, {"790", 14}, {"768", 4},  {"784", 8},  {"823", 9},
    {"904", 17}, {"917", 18}, {"846", 11}, {"871", 12}, {"143", 13}, {"186", 19},
    {"318", 20}, {"228", 21}, {"247", 22}, {"261", 23}, {"275", 24}, {"403", 25},
    {"466", 27}, {"340", 26}, {"479", 28}, {"688", 29},
}};

// Every tag names the model whose digits follow its "d".
constexpr bool TagsAgreeWithModelDigits() {
    for (const CodeByText& row : kModelTags)
        if (row.text.substr(1) != ModelDigitsTable[row.code]) return false;
    for (const CodeByText& row : kInfoDigits)
        if (row.text != ModelDigitsTable[row.code]) return false;
    return true;
}
static_assert(TagsAgreeWithModelDigits());

constexpr std::size_t kInquirySize = 40;

struct ProbeResult {
    ChipCode code = kNoChip;
    std::optional<InfoBlock> info;  // set when the info-block path ran and found the mark
};

// Steps shared by both entry points: model tag, then chip ID register with the info block.
std::optional<ProbeResult> ProbeBaseCode(const std::string& path) {
    // Nullopt means INQUIRY itself failed; a device that answered but was not recognised gives a
    // result holding kNoChip.
    std::array<std::uint8_t, kInquirySize> inquiry{};
    if (!Inquiry(path, inquiry)) return std::nullopt;
    if (auto code = ChipCodeFromModelTag(inquiry)) return ProbeResult{*code, std::nullopt};
    std::array<std::uint8_t, 2> chipId{};
    if (!ReadChipIdRegister(path, chipId)) return ProbeResult{};
    std::array<std::uint8_t, kInfoBlockSize> raw{};
    // The register's code counts only when the info block cannot be read. A block that was read
    // without its mark gives kNoChip, not a code from 31 to 34.
    if (!ReadInfoBlock(path, raw)) return ProbeResult{ChipCodeFromRegister(chipId[0]), std::nullopt};
    InfoBlock info{raw};
    if (!info.HasMark()) return ProbeResult{};
    return ProbeResult{ChipCodeFromInfoDigits(info.ModelDigits()).value_or(kNoChip), info};
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<ChipCode> ChipCodeFromModelTag(std::span<const std::uint8_t> inquiry) {
    // The tag occupies bytes 36-39, so a shorter span would be read past its end.
    if (inquiry.size() < kInquirySize) return std::nullopt;
    const std::string_view tag(reinterpret_cast<const char*>(inquiry.data() + 36), 4);
    for (const CodeByText& row : kModelTags)
        if (row.text == tag) return row.code;
    return std::nullopt;
}

std::optional<ChipCode> ChipCodeFromInfoDigits(std::string_view digits) {
    for (const CodeByText& row : kInfoDigits)
        if (row.text == digits) return row.code;
    return std::nullopt;
}

// Two bits give 0 to 3: 40h shifted right by 5 is 2, so the code is 33.
ChipCode ChipCodeFromRegister(std::uint8_t firstByte) { return static_cast<ChipCode>(((firstByte >> 5) & 3) + 31); }

ChipCode RefineByRevisionTag(ChipCode code, std::string_view tag) {
    constexpr std::array<CodeByText, 6> kSubModels{{
        {"d712C1", 3}, {"d768C0", 5}, {"d768E", 7}, {"d768C3", 6}, {"d790A1", 15}, {"d790A3", 16},
    }};
    for (const CodeByText& row : kSubModels)
        if (StartsWith(tag.substr(0, kRevisionTagTextSize), row.text)) return row.code;
    return code;
}

// Not the same numbering as RefineByRevisionTag: "d768C3" is code 4 with revision 4 here, but code
// 6 there.
ChipCodeAndRevision RefineRevByRevisionTag(ChipCodeAndRevision in, std::string_view tag) {
    const std::string_view head = tag.substr(0, 5);
    const auto c = static_cast<std::uint8_t>(tag.size() > 5 ? tag[5] : '\0');
    const auto digitRevision = static_cast<std::uint8_t>(c - '0' + 1);
    if (head == "d712C") return {1, digitRevision};
    if (head == "d768C") return {4, digitRevision};
    if (head == "d768E") return {7, static_cast<std::uint8_t>(c + 1)};
    // "d790A3" gives code 16, revision 4; "d790A1" gives code 15, revision 2.
    if (head == "d790A") return {static_cast<ChipCode>(StartsWith(tag, "d790A3") ? 16 : 15), digitRevision};
    return in;
}

std::uint8_t RevisionFromBlock(std::uint8_t byte8, std::uint8_t byte18) {
    switch (byte8) {
        case 0xA8: return 8;
        case 0xA9: return 9;
        case 0xAA: return 10;
        case 0xAB: return byte18 == 0xD2 ? 50 : 11;
        case 0xAC: return 12;
        case 0xC2: return 13;
        case 0xC4: return 14;
        // A1h gives 1. C2h and C4h have their own cases because the subtraction would make them 34
        // and 36. Values below A0h wrap: 00h gives 96.
        default: return static_cast<std::uint8_t>(byte8 - 0xA0);
    }
}

ChipCode GetChipCode(const std::string& path) {
    const auto probe = ProbeBaseCode(path);
    if (!probe) return kNoChip;
    ChipCode code = probe->code;
    if (code == 4 || code == 14) {
        // When the tag cannot be read, the base code 4 or 14 stands.
        if (const auto tag = ReadRevisionTagText(path)) code = RefineByRevisionTag(code, *tag);
    }
    return code;
}

std::uint16_t GetChipCodeRev(const std::string& path) {
    const auto probe = ProbeBaseCode(path);
    if (!probe) return 0;
    ChipCodeAndRevision result{probe->code, 0};
    // Set only when the probe went through the info block; after a model tag match the revision is
    // still 0 here.
    if (probe->info) result.revision = static_cast<std::uint8_t>(probe->info->RevisionDigit() - '0');
    if (result.code == 1 || result.code == 4 || result.code == 14) {
        if (const auto tag = ReadRevisionTagText(path)) {
            result = RefineRevByRevisionTag(result, *tag);
        } else if (result.code == 1) {
            result.revision = 1;
        }
    }
    // Replaces a revision taken from the info block, even with 0 when the revision block cannot be
    // read.
    if (result.code == 8 || result.code == 17) result.revision = GetChipRevision(path);
    // Code 16 with revision 4 packs to 0410h.
    return result.Packed();
}

std::uint8_t GetChipRevision(const std::string& path) {
    std::array<std::uint8_t, 20> block{};
    if (!ReadRevisionBlock(path, block)) return 0;
    return RevisionFromBlock(block[8], block[18]);
}

}  // namespace kmp
