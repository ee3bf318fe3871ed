// The image completed at START and the per-port strings, as one table of settings to bytes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/build_settings.h"
#include "production/eeprom_builder.h"

// The tables name only the fields a row changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kmp {
namespace {

using Bytes = std::vector<std::pair<std::size_t, std::uint8_t>>;

// Checks how operator settings become EEPROM bytes in two stages, each driven by a table of rows.
// The first selects a layout and template for a chip family and list entry, completes the image
// and normalises the texts; the second writes the string descriptors for one port into a copy of
// that image. Each row starts from the same base settings, changes a few fields and lists only the
// offsets it cares about. Unset optional texts are not compared, and the row's name is put into
// any failure message.
struct BuildCase {
    std::string name;
    std::int32_t family = 1;
    std::int32_t entry = 0;  // type-list index
    std::function<void(MPSetting&)> setup;
    EEPROMBuildFacts facts;
    Bytes bytes;
    std::optional<std::string> stringA;
    std::optional<std::string> string3;
    EEPROMBuildOutcome outcome = EEPROMBuildOutcome::Built;
};

// The IDs have four different bytes, so their order in the image shows: "1234" is stored as 34 12
// and "ABCD" as CD AB. The texts differ in length, which gives each descriptor in the port test
// its own length byte.
MPSetting BaseSettings() {
    MPSetting s;
    s.VenderID = "1234";
    s.ProductID = "ABCD";
    s.StringA = "Maker";
    s.StringB = "Disk";
    s.String3 = "12";
    s.StringC = "Second";
    return s;
}

// The flags for serial mapping and the standby timer stay at their defaults, which the rows take
// as off; a row that needs one sets it on a copy.
EEPROMBuildFacts Facts(std::int32_t family, std::uint16_t firstChip = 4) {
    EEPROMBuildFacts f;
    f.family = family;
    f.firstChipCodeRev = firstChip;
    return f;
}

// Splits a 16-bit ID into the two bytes the image stores, low byte first, so that a row can use
// the build's own vendor ID without repeating its value.
constexpr std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
constexpr std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }

std::vector<BuildCase> Cases() {
    // Mapping to the serial number makes String A the serial: "1A2B" is padded with zeros to 12
    // characters unless barcode mode is on, and an empty String A is left empty.
    EEPROMBuildFacts mapped = Facts(1);
    mapped.mapToSerial = true;
    // The chip code decides how the timer is stored. A setting of 9 gives 10 for codes 8 and 16
    // but stays 9 for code 4; 0 gives 1 for code 15; and 10 gives 11 when a chip 17 or 18 is
    // present. The row without the shown flag expects byte 45 to stay untouched.
    EEPROMBuildFacts standby17 = Facts(1, 17);
    standby17.chip17Or18Present = true;
    standby17.standbyTimerShown = true;
    EEPROMBuildFacts standby15 = Facts(1, 15);
    standby15.standbyTimerShown = true;
    EEPROMBuildFacts standby16 = Facts(1, 16);
    standby16.standbyTimerShown = true;
    EEPROMBuildFacts standby8 = Facts(1, 8);
    standby8.standbyTimerShown = true;
    EEPROMBuildFacts standby4 = Facts(1, 4);
    standby4.standbyTimerShown = true;
    return {
        {.name = "Type 1, texts set, no Map to S/N: indices 0A 0B 05, IDs at 8-11, serial untouched",
         .facts = Facts(1),
         .bytes = {{8, 0x34}, {9, 0x12}, {10, 0xCD}, {11, 0xAB}, {14, 0x0A}, {15, 0x0B}, {16, 0x05}},
         .stringA = "Maker", .string3 = "12"},
        {.name = "Type 1, Map to S/N: String A is the serial, padded to 12",
         .setup = [](MPSetting& s) { s.StringA = "1A2B"; }, .facts = mapped,
         .bytes = {{14, 0x01}, {16, 0x0A}}, .stringA = "000000001A2B", .string3 = "12"},
        {.name = "Type 1, Map to S/N in barcode mode: no padding",
         .setup = [](MPSetting& s) { s.StringA = "1A2B"; s.EnBarcodeMode = 1; }, .facts = mapped,
         .bytes = {{14, 0x01}, {16, 0x0A}}, .stringA = "1A2B"},
        {.name = "Type 1, Map to S/N with String A unset: S/N index 5, nothing padded",
         .setup = [](MPSetting& s) { s.StringA = ""; }, .facts = mapped,
         .bytes = {{14, 0x01}, {16, 0x05}}, .stringA = "", .string3 = "12"},
        {.name = "Type 2, one-character serial: index 3, eleven zeros in front",
         .entry = 1, .setup = [](MPSetting& s) { s.String3 = "7"; }, .facts = Facts(1),
         .bytes = {{0, 0x34}, {1, 0x12}, {2, 0xCD}, {3, 0xAB}, {6, 0x0A}, {7, 0x0B}, {8, 0x03}},
         .string3 = "000000000007"},
        {.name = "Type 2, one-character serial in barcode mode stays one character",
         .entry = 1, .setup = [](MPSetting& s) { s.String3 = "7"; s.EnBarcodeMode = 1; }, .facts = Facts(1),
         .bytes = {{8, 0x03}}, .string3 = "7"},
        {.name = "Type 2, serial from the disk: index 7, no padding",
         .entry = 1, .setup = [](MPSetting& s) { s.EnSNfromHDDSN = 1; }, .facts = Facts(1),
         .bytes = {{8, 0x07}}, .string3 = "12"},
        {.name = "Type 2, serial unset: index 5",
         .entry = 1, .setup = [](MPSetting& s) { s.String3 = "<<<< NULL >>>>"; s.StringB = ""; },
         .facts = Facts(1), .bytes = {{7, 0x02}, {8, 0x05}}, .string3 = "<<<< NULL >>>>"},
        {.name = "Type 3, Map to HDD String, blank inquiry texts: option 01h, index A 1",
         .entry = 2,
         .setup = [](MPSetting& s) {
             // The inquiry fields are filled with spaces to their full 8 and 16 characters. Spaces
             // alone count as no text, so byte 10 becomes 01h.
             s.MapToHDName = 1;
             FillBytes(s.InquiryVendor, "        ");
             FillBytes(s.InquiryProduct, "                ");
         },
         .facts = Facts(1), .bytes = {{6, 0x01}, {10, 0x01}}},
        {.name = "Type 3, Map to HDD String, a vendor text: option 0Ah",
         .entry = 2,
         .setup = [](MPSetting& s) {
             // A vendor text alone is enough to change byte 10 from 01h to 0Ah; the product field
             // is not set in this row.
             s.MapToHDName = 1;
             FillBytes(s.InquiryVendor, "ACME    ");
         },
         .facts = Facts(1), .bytes = {{6, 0x01}, {10, 0x0A}}},
        {.name = "Type 3, String A of the marker: index A 1 at START",
         .entry = 2, .setup = [](MPSetting& s) { s.StringA = "<<<< NULL >>>>"; }, .facts = Facts(1),
         .bytes = {{6, 0x01}, {10, 0x00}}, .stringA = "<<<< NULL >>>>"},
        {.name = "745 Type 3, empty PID: 2 and the model digits land in 2-3, not in the option byte",
         .family = 2, .entry = 1, .setup = [](MPSetting& s) { s.ProductID = ""; }, .facts = Facts(2, 30),
         .bytes = {{2, 0x45}, {3, 0x27}, {10, 0x00}, {8, 0x0C}}, .string3 = "000000000012"},
        {.name = "745 Normal, empty VID: the maker's vendor ID at 8-9",
         .family = 2, .entry = 0, .setup = [](MPSetting& s) { s.VenderID = ""; }, .facts = Facts(2, 30),
         .bytes = {{8, Low(build::kMakerVendorId)}, {9, High(build::kMakerVendorId)}, {16, 0x0C}}},
        {.name = "Standby 10 with a chip-17 port: low six bits 11",
         .entry = 2, .setup = [](MPSetting& s) { s.StandbyTimer = 10; }, .facts = standby17,
         .bytes = {{45, 0x0B}}},
        {.name = "Standby 0 on a chip-15 port: byte 45 is 1",
         .entry = 2, .setup = [](MPSetting& s) { s.StandbyTimer = 0; }, .facts = standby15,
         .bytes = {{45, 0x01}}},
        {.name = "Standby 9 on a chip-16 port: byte 45 is 10",
         .entry = 2, .setup = [](MPSetting& s) { s.StandbyTimer = 9; }, .facts = standby16,
         .bytes = {{45, 0x0A}}},
        {.name = "Standby 9 on a chip-8 port: byte 45 is 10",
         .entry = 2, .setup = [](MPSetting& s) { s.StandbyTimer = 9; }, .facts = standby8,
         .bytes = {{45, 0x0A}}},
        {.name = "Standby 9 on a chip-4 port: byte 45 is 9",
         .entry = 2, .setup = [](MPSetting& s) { s.StandbyTimer = 9; }, .facts = standby4,
         .bytes = {{45, 0x09}}},
        {.name = "Standby not shown: byte 45 stays as the template left it",
         .entry = 2, .setup = [](MPSetting& s) { s.StandbyTimer = 9; }, .facts = Facts(1),
         .bytes = {{45, 0x00}}},
        {.name = "A VID that is not hexadecimal stops the build before the IDs",
         .setup = [](MPSetting& s) { s.VenderID = "12G4"; }, .facts = Facts(1),
         .bytes = {{8, 0x00}, {9, 0x00}, {10, 0x00}}, .outcome = EEPROMBuildOutcome::BadVendorId},
        {.name = "A PID that is not hexadecimal stops the build too",
         .setup = [](MPSetting& s) { s.ProductID = "x1"; }, .facts = Facts(1),
         .bytes = {{8, 0x00}}, .outcome = EEPROMBuildOutcome::BadProductId},
        {.name = "Only the first four characters of an ID count",
         .setup = [](MPSetting& s) { s.VenderID = "BEEFZZ"; }, .facts = Facts(1),
         .bytes = {{8, 0xEF}, {9, 0xBE}}},
    };
}

TEST(EEPROMBuilderTest, SettingsGiveTheImageBytesAndTexts) {
    for (const BuildCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        MPSetting s = BaseSettings();
        // Rows without a change leave the function empty, and calling an empty std::function
        // throws.
        if (c.setup) c.setup(s);
        // The template has to be in place before the image is completed, because completion only
        // fills in fields on top of it.
        ASSERT_TRUE(SelectLayoutAndTemplate(s, c.family, c.entry));
        EXPECT_EQ(CompleteEEPROMImage(s, c.facts), c.outcome);
        // This runs for rejected IDs as well: those rows expect the ID bytes still at zero, which
        // shows that the build stopped before writing them.
        for (const auto& [offset, value] : c.bytes) EXPECT_EQ(s.Image[offset], value) << "byte " << offset;
        if (c.stringA) { EXPECT_EQ(s.StringA.View(), *c.stringA); }
        if (c.string3) { EXPECT_EQ(s.String3.View(), *c.string3); }
    }
}

// An empty text is replaced in the settings themselves during completion, so later users of the
// settings see the default too.
TEST(EEPROMBuilderTest, EmptySecondManufacturerTextBecomesTheDefault) {
    MPSetting s = BaseSettings();
    s.StringC = "";
    ASSERT_TRUE(SelectLayoutAndTemplate(s, 1, 2));
    ASSERT_EQ(CompleteEEPROMImage(s, Facts(1)), EEPROMBuildOutcome::Built);
    EXPECT_EQ(s.StringC.View(), "Dorvane");
}

TEST(EEPROMBuilderTest, LayoutChoiceNeedsAFamilyAndAnEntryItHas) {
    MPSetting s;
    EXPECT_FALSE(SelectLayoutAndTemplate(s, 0, 2));
    EXPECT_FALSE(SelectLayoutAndTemplate(s, 2, 2));  // the chip-745 list has two entries
    EXPECT_FALSE(SelectLayoutAndTemplate(s, 1, -1));
    // A refused choice must leave the settings exactly as they were, not half filled. The three
    // calls before this one try an unknown family, an index past the end of the list and a
    // negative index.
    EXPECT_EQ(s, MPSetting{});
    ASSERT_TRUE(SelectLayoutAndTemplate(s, 2, 1));
    EXPECT_EQ(s.TableType, 2);
    EXPECT_EQ(s.StringEncoding, 3);
    EXPECT_EQ(s.Layout.StringAMax, 31);
}

// ---- Per-port strings ----

struct PortCase {
    std::string name;
    std::int32_t family = 1;
    std::int32_t entry = 0;
    ChipCode chip = 4;
    std::function<void(MPSetting&)> setup;
    RunControls controls;
    Bytes bytes;
    // Compared with the settings, not the image, because writing the descriptors can also change
    // the text held there.
    std::optional<std::string> stringB;
};

TEST(EEPROMBuilderTest, PortStringsAreWrittenAtTheLayoutsOffsets) {
    // The mapped String A length needs both flags, checked and shown. The second set of controls
    // has only the first flag, and there the length follows the text as usual.
    RunControls diskString;
    diskString.DiskStringChecked = true;
    diskString.DiskStringShown = true;
    RunControls checkedHidden;
    checkedHidden.DiskStringChecked = true;
    // A descriptor is a length byte, the type 03h, then the text at two bytes per character, so
    // the length is 2 + 2 * characters: "AB" gives 6 and the 14-character marker 30. In the chip
    // 14 row, 21 characters give 44 bytes from offset 52, ending just before the serial number at
    // 96; one more character would overwrite it. The 745 Normal row packs one byte per character
    // but still expects a length of 6.
    const std::vector<PortCase> cases = {
        {.name = "Type 1: byte 45 lies in the String A text area and is cleared",
         .setup = [](MPSetting& s) { s.StringA = "AB"; s.Image[45] = 0x0B; },
         .bytes = {{20, 6}, {21, 0x03}, {22, 'A'}, {23, 0}, {24, 'B'}, {25, 0}, {45, 0x00}, {64, 10}}},
        {.name = "Type 3: byte 45 is outside every text area and stays",
         .entry = 2, .setup = [](MPSetting& s) { s.Image[45] = 0x0B; },
         .bytes = {{12, 12}, {14, 'M'}, {15, 'a'}, {45, 0x0B}, {48, 10}, {84, 6}, {86, '1'}}},
        {.name = "The marker in String A is written as its 14 characters",
         .entry = 1, .setup = [](MPSetting& s) { s.StringA = "<<<< NULL >>>>"; },
         .bytes = {{12, 30}, {14, '<'}, {15, 0}}},
        {.name = "Chip 14, Type 2, String B unset: the default text cut to 21, S/N at 96 intact",
         .entry = 1, .chip = 14, .setup = [](MPSetting& s) { s.StringB = ""; },
         .bytes = {{7, 0x0B}, {52, 44}, {54, 'U'}, {94, 'd'}, {96, 6}, {97, 0x03}, {98, '1'}},
         .stringB = "USB to ATA/ATAPI Brid"},
        {.name = "Chip 30 on 745 Normal: one byte per character",
         .family = 2, .chip = 30, .setup = [](MPSetting& s) { s.StringA = "AB"; },
         .bytes = {{24, 6}, {26, 'A'}, {27, 'B'}, {28, 0}}},
        {.name = "Type 3 with Map to HDD String checked and shown: String A bLength 32h",
         .entry = 2, .controls = diskString, .bytes = {{12, 0x32}}},
        {.name = "Map to HDD String checked but hidden: bLength of the text",
         .entry = 2, .controls = checkedHidden, .bytes = {{12, 12}}},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        MPSetting s = BaseSettings();
        ASSERT_TRUE(SelectLayoutAndTemplate(s, c.family, c.entry));
        // Here the change comes after the layout choice, unlike in the build test, because some
        // rows set byte 45 of the image and loading the template would replace it.
        if (c.setup) c.setup(s);
        // The writer works on a copy, as it would for one port among several, so the image in the
        // settings stays as the common starting point.
        EEPROMImage image = s.Image;
        WritePortStringDescriptors(image, s, c.chip, c.controls);
        for (const auto& [offset, value] : c.bytes) EXPECT_EQ(image[offset], value) << "byte " << offset;
        if (c.stringB) { EXPECT_EQ(s.StringB.View(), *c.stringB); }
    }
}

}  // namespace
}  // namespace kmp
