// One port's configuration block for chip 19, in the order the worker runs the steps: patch on
// a zeroed block, the chip's fixed bytes and block, then the patch again; against a block
// written by hand.
#include <gtest/gtest.h>

#include "device/eeprom_layout.h"
#include "device/eeprom_map.h"
#include "device/eeprom_patch.h"
#include "device/eeprom_string_descriptor.h"
#include "device/eeprom_templates.h"
#include "eeprom_test_bytes.h"

namespace kmp {
namespace {

using test::Differences;
using test::HexArray;

TEST(PortSequence, Chip19BlockWithoutFirmwareFile) {
    const EEPROMLayoutRow& row = EEPROMLayoutFor(EEPROMLayoutKind::Type3);
    EEPROMImage image{};
    ApplyEEPROMTemplate(image, row.templateKind);
    image[0] = 0x9B;  // VID 3A9Bh, PID 5A01h, little-endian
    image[1] = 0x3A;
    image[2] = 0x01;
    image[3] = 0x5A;
    const EEPROMLayout& l = row.layout;
    WriteStringDescriptor("Kestrin", l.StringAMax, image, l.StringAOffset, l.StringAMax, false, 3);
    WriteStringDescriptor("Disk", l.StringBMax, image, l.StringBOffset, l.StringBMax, false, 3);
    WriteStringDescriptor("000000000001", l.SNMax, image, l.SNOffset, l.SNMax, false, 3);

    EEPROMPortSettings settings;
    settings.StringA = "Kestrin";
    settings.StringC = "Dorvane";
    settings.StandbyTimer = 5;
    settings.TableType = 3;
    settings.Layout = l;
    const EEPROMOptions options{.EnMultiSec = 1};

    ConfigBlock block{};
    ApplyEEPROMPatch(19, {}, settings, options, image, block);
    ASSERT_EQ(BuildEEPROMMap(19, image, block, false, {}), 1);
    ApplyEEPROMPatch(19, {}, settings, options, image, block);

    const auto expected = HexArray<256>(
        "9B 3A 01 5A 00 01 0A 0B 03 01 00 00 10 03 44 6F "
        "72 76 61 6E 65 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 30 "
        "0A 03 44 69 73 6B 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 7B 02 1A 03 30 30 30 30 30 30 30 30 30 30 "
        "30 31 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 00 00 4B 65 73 74 72 69 6E 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "48 44 00 00 00 00 00 20 00 00 00 00 00 00 00 00 "
        "42 43 08 00 00 00 01 2C 00 00 00 00 00 00 G0 G1");
    EXPECT_EQ(block, expected) << Differences(block, expected);

    // The image keeps String A; only the block carries String C.
    EXPECT_EQ(image[12], 0x10);
    EXPECT_EQ(image[14], 'K');
    EXPECT_EQ(image[47], 0x30);
    EXPECT_EQ(image[126], 0x00);
}

}  // namespace
}  // namespace kmp
