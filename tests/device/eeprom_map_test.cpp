// The chip's fixed bytes and the 256-byte block, from the firmware file and from a device
// read-back.
#include <gtest/gtest.h>

#include <vector>

#include "device/eeprom_map.h"
#include "device/firmware_buffer.h"
#include "eeprom_test_bytes.h"

namespace kmp {
namespace {

using test::Differences;

// Fixed bytes of the chips' tables as offset/value pairs, written out from the chip rows.
struct FixedByte {
    // Offset in the 128-byte image. The same offset, added to the start of the area, finds the
    // byte in a firmware file or read-back.
    int at;
    std::uint8_t value;
};
// The values matter only when the table is the source; when a file or read-back supplies the
// bytes, just the offsets are used.
const std::vector<FixedByte> kChip19Fixed = {
    {4, 0x00},   {5, 0x01},   {9, 0x01},   {11, 0x00},  {13, 0x03},  {47, 0x30},  {49, 0x03},  {81, 0x00},
    {82, 0x7B},  {83, 0x02},  {85, 0x03},  {117, 0x00}, {118, 0x00}, {119, 0x00}, {120, 0x00}, {121, 0x00},
    {122, 0x00}, {123, 0x00}, {124, 0x00}, {125, 0x00}, {126, 0x00}, {127, 0x00}};
// Unlike chip 19, this chip fixes 45 and 46 and leaves 4 and 5 to the caller. Offsets 47, 82 and
// 83 are fixed for both, but are zero here.
const std::vector<FixedByte> kChip20Fixed = {
    {9, 0x01},   {11, 0x00},  {13, 0x03},  {45, 0x00},  {46, 0x00},  {47, 0x00},  {49, 0x03},  {81, 0x00},
    {82, 0x00},  {83, 0x00},  {85, 0x03},  {117, 0x00}, {118, 0x00}, {119, 0x00}, {120, 0x00}, {121, 0x00},
    {122, 0x00}, {123, 0x00}, {124, 0x00}, {125, 0x00}, {126, 0x00}, {127, 0x00}};
const std::vector<FixedByte> kChip25To29Fixed = {
    {9, 0x01},   {11, 0x00},  {13, 0x03},  {49, 0x03},  {85, 0x03},  {117, 0x00}, {118, 0x00}, {119, 0x00},
    {120, 0x00}, {121, 0x00}, {122, 0x00}, {123, 0x00}, {124, 0x00}, {125, 0x00}, {126, 0x00}, {127, 0x00}};
// Fixes the same offsets as chip 19, with values that part only from 118 on. The guard pair sits
// in the image itself at 126 and 127, where the other tables have zeros.
const std::vector<FixedByte> kChip13Fixed = {
    {4, 0x00},   {5, 0x01},   {9, 0x01},   {11, 0x00},  {13, 0x03},  {47, 0x30},  {49, 0x03},  {81, 0x00},
    {82, 0x7B},  {83, 0x02},  {85, 0x03},  {117, 0x00}, {118, 0xFF}, {119, 0x41}, {120, 0xFF}, {121, 0xFF},
    {122, 0x00}, {123, 0x01}, {124, 0x31}, {125, 0xB0}, {126, static_cast<std::uint8_t>(GuardBytes2[0])},
    {127, static_cast<std::uint8_t>(GuardBytes2[1])}};

EEPROMImage Filled(std::uint8_t value) {
    EEPROMImage image{};
    image.fill(value);
    return image;
}

// The image with each fixed byte taken from `source` at base + offset, or with the table's value.
EEPROMImage ExpectedImage(const std::vector<FixedByte>& fixed, const std::vector<std::uint8_t>* source,
                          std::size_t base) {
    // Starts from the same 0xEE fill as the images under test, so a change at an offset outside
    // the fixed list shows up as a difference.
    EEPROMImage image = Filled(0xEE);
    for (const FixedByte& f : fixed) {
        // With base 0xC400, offset 9 is read from source index 0xC409. Without a source the base
        // plays no part.
        image[static_cast<std::size_t>(f.at)] = source ? (*source)[base + static_cast<std::size_t>(f.at)] : f.value;
    }
    return image;
}

// Expected block when no file supplies the tail: the finished image in the lower half, then zeros
// except for three marked pairs at 224, 240 and 254. The image has to be complete before this is
// called, since it is copied as it stands.
ConfigBlock BlockWithoutSource(const EEPROMImage& image) {
    ConfigBlock block{};
    std::copy(image.begin(), image.end(), block.begin());
    block[224] = 0x48;
    block[225] = 0x44;
    block[240] = 0x42;
    block[241] = 0x43;
    block[254] = static_cast<std::uint8_t>(GuardBytes2[0]);
    block[255] = static_cast<std::uint8_t>(GuardBytes2[1]);
    return block;
}

// `tail` is an absolute index into the source, not relative to the area: with 0xC080, block[128]
// is source[0xC080] and block[255] is source[0xC0FF]. The source must reach at least tail + 128
// bytes.
ConfigBlock BlockWithTail(const EEPROMImage& image, const std::vector<std::uint8_t>& source, std::size_t tail) {
    ConfigBlock block{};
    std::copy(image.begin(), image.end(), block.begin());
    for (std::size_t i = 0; i < 128; ++i) block[128 + i] = source[tail + i];
    return block;
}

// A firmware file whose bytes are all different near the area, with the guard bytes placed.
std::vector<std::uint8_t> FirmwareWithArea(std::size_t size, std::size_t guardAt, bool guardOk) {
    std::vector<std::uint8_t> fw(size);
    // Mixing in `i >> 8` makes equal offsets in nearby pages differ: byte 0xC000 is 0xC3 and byte
    // 0xC400 is 0xC7, so reading the area of another chip gives wrong bytes.
    for (std::size_t i = 0; i < size; ++i) fw[i] = static_cast<std::uint8_t>((i * 7 + 3) ^ (i >> 8));
    fw[guardAt] = static_cast<std::uint8_t>(GuardBytes2[0]);
    // A bad guard has just one bit wrong, in its second byte, so code that compares only the first
    // byte would still accept the file. guardAt + 1 must lie inside the file.
    fw[guardAt + 1] = static_cast<std::uint8_t>(guardOk ? GuardBytes2[1] : GuardBytes2[1] ^ 0x01);
    return fw;
}

struct BuildCase {
    const char* name;
    std::uint8_t chip;
    const std::vector<FixedByte>* fixed;
    std::size_t area;        // where the file's area starts
    std::size_t guardAt;     // absolute guard position in the file
    std::size_t fileSize;    // 0: no file loaded
    bool guardOk;
    bool useFirmware;
    // True in just those rows where a file is loaded, its guard is right and the update is on. The
    // chip 19 rows take these conditions away one at a time, and each time the table's values are
    // expected.
    bool expectFromFile;
    // False for chip 13, whose rows expect the caller's block to come back unchanged.
    bool hasBlock;
};

// The guard ends the area: at area + 254 for chips with a 256-byte block, as in 0xC400 + 0xFE =
// 0xC4FE, and at 126 for chip 13. Chips 27 and 29 need the 0x20000 file because their area starts
// beyond 64 KB.
const BuildCase kBuildCases[] = {
    {"chip 19 without firmware update", 19, &kChip19Fixed, 0xC000, 0xC0FE, 0x10000, true, false, false, true},
    {"chip 19 with no file loaded", 19, &kChip19Fixed, 0xC000, 0xC0FE, 0, true, true, false, true},
    {"chip 19 file with a wrong guard", 19, &kChip19Fixed, 0xC000, 0xC0FE, 0x10000, false, true, false, true},
    {"chip 19 file with its area", 19, &kChip19Fixed, 0xC000, 0xC0FE, 0x10000, true, true, true, true},
    {"chip 20 file with its area", 20, &kChip20Fixed, 0xC000, 0xC0FE, 0x10000, true, true, true, true},
    {"chip 25 file with its area", 25, &kChip25To29Fixed, 0xC400, 0xC4FE, 0x10000, true, true, true, true},
    {"chip 26 without firmware update", 26, &kChip25To29Fixed, 0xC400, 0xC4FE, 0x10000, true, false, false, true},
    {"chip 27 file with its area", 27, &kChip25To29Fixed, 0x10400, 0x104FE, 0x20000, true, true, true, true},
    {"chip 29 file with its area", 29, &kChip25To29Fixed, 0x10400, 0x104FE, 0x20000, true, true, true, true},
    {"chip 13 file with its area", 13, &kChip13Fixed, 0, 126, 0x8000, true, true, true, false},
    {"chip 13 without firmware update", 13, &kChip13Fixed, 0, 126, 0x8000, true, false, false, false},
};

class BuildMap : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildMap, FixedBytesAndBlock) {
    const BuildCase& c = GetParam();
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> fw;
    if (c.fileSize != 0) fw = FirmwareWithArea(c.fileSize, c.guardAt, c.guardOk);
    EEPROMImage image = Filled(0xEE);
    ConfigBlock block{};
    block.fill(0x77);

    // The result is 1 in every row: falling back to the table counts as success, so only the
    // contents tell which source was used.
    EXPECT_EQ(BuildEEPROMMap(c.chip, image, block, c.useFirmware, fw), 1);

    const EEPROMImage want = ExpectedImage(*c.fixed, c.expectFromFile ? &fw : nullptr, c.area);
    EXPECT_EQ(image, want) << Differences(image, want);
    if (!c.hasBlock) {
        ConfigBlock untouched{};
        untouched.fill(0x77);
        EXPECT_EQ(block, untouched);
        return;
    }
    // The tail follows the area's first 128 bytes, so for chip 27 it starts at 0x10400 + 0x80 =
    // 0x10480.
    const ConfigBlock wantBlock = c.expectFromFile ? BlockWithTail(want, fw, c.area + 128) : BlockWithoutSource(want);
    EXPECT_EQ(block, wantBlock) << Differences(block, wantBlock);
}

INSTANTIATE_TEST_SUITE_P(Chips, BuildMap, ::testing::ValuesIn(kBuildCases), test::CaseName<BuildCase>);

TEST(BuildMapOtherChips, ChangeNothing) {
    // The file has a valid guard for the area at 0xC000 and the update is on, so it is the chip
    // code alone that keeps the image and block unchanged. Several codes are direct neighbours of
    // handled ones, such as 12 and 14 around 13.
    std::vector<std::uint8_t> fw = FirmwareWithArea(0x20000, 0xC0FE, true);
    for (std::uint8_t chip : {0, 1, 8, 11, 12, 14, 17, 18, 21, 24, 30, 35, 36, 255}) {
        EEPROMImage image = Filled(0xEE);
        ConfigBlock block{};
        block.fill(0x77);
        EXPECT_EQ(BuildEEPROMMap(chip, image, block, true, fw), 1);
        EXPECT_EQ(image, Filled(0xEE)) << int(chip);
        EXPECT_EQ(block[0], 0x77);
        EXPECT_EQ(block[255], 0x77);
    }
}

// A file that ends before its area is not an area: the guard reads as zero, and nothing is
// read past the file (the sanitizer watches the exact-size vector).
TEST(BuildMapShortFile, FileEndingBeforeTheAreaUsesTheTable) {
    std::vector<std::uint8_t> fw(0x100, 0x44);
    EEPROMImage image = Filled(0xEE);
    ConfigBlock block{};
    // Chip 27's guard would be at 0x104FE, far beyond these 0x100 bytes.
    EXPECT_EQ(BuildEEPROMMap(27, image, block, true, fw), 1);
    EXPECT_EQ(image, ExpectedImage(kChip25To29Fixed, nullptr, 0));
    EXPECT_EQ(block, BlockWithoutSource(image));
}

struct MergeCase {
    const char* name;
    int (*merge)(std::uint8_t, EEPROMImage&, ConfigBlock&, std::span<const std::uint8_t>);
    std::uint8_t chip;
    const std::vector<FixedByte>* fixed;
    std::size_t sourceSize;
    // Added to each fixed offset to index the source: 0xC000 when the source is the whole flash, 0
    // when it is just the configuration area.
    std::size_t positions;
    std::size_t tail;
};

const MergeCase kMergeCases[] = {
    {"20 from 64 KB of flash", MergeEEPROMMap20, 20, &kChip20Fixed, 0x10000, 0xC000, 0xC080},
    {"25 from its 512 bytes", MergeEEPROMMap25, 25, &kChip25To29Fixed, 512, 0, 128},
    {"26 from its 512 bytes", MergeEEPROMMap26, 26, &kChip25To29Fixed, 512, 0, 128},
    {"27 from its 512 bytes", MergeEEPROMMap27, 27, &kChip25To29Fixed, 512, 0, 128},
    {"28 from its 512 bytes", MergeEEPROMMap28, 28, &kChip25To29Fixed, 512, 0, 128},
    {"29 merges as 28", MergeEEPROMMap29, 29, &kChip25To29Fixed, 512, 0, 128},
    {"28 also serves chip 29", MergeEEPROMMap28, 29, &kChip25To29Fixed, 512, 0, 128},
};

class MergeMap : public ::testing::TestWithParam<MergeCase> {};

// A merge takes the fixed positions from the source whatever the table's values are: source[9] is
// 9 * 13 + 5 = 0x7A, so chip 25 gets 0x7A at offset 9 and not the table's 0x01.
TEST_P(MergeMap, PositionsAndTailFromTheReadBack) {
    const MergeCase& c = GetParam();
    SCOPED_TRACE(c.name);
    // The read-back carries no guard bytes: a merge does not look for them.
    std::vector<std::uint8_t> source(c.sourceSize);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 13 + 5);
    EEPROMImage image = Filled(0xEE);
    ConfigBlock block{};
    block.fill(0x77);
    EXPECT_EQ(c.merge(c.chip, image, block, source), 1);
    const EEPROMImage want = ExpectedImage(*c.fixed, &source, c.positions);
    EXPECT_EQ(image, want) << Differences(image, want);
    const ConfigBlock wantBlock = BlockWithTail(want, source, c.tail);
    EXPECT_EQ(block, wantBlock) << Differences(block, wantBlock);
}

INSTANTIATE_TEST_SUITE_P(Sources, MergeMap, ::testing::ValuesIn(kMergeCases), test::CaseName<MergeCase>);

// The two refusals return different results: a chip code the function does not serve gives 1, a
// source that is too short gives 0. Neither may touch the image or the block.
TEST(MergeMapGuards, WrongChipCodeOrShortSourceChangesNothing) {
    struct Case {
        const char* name;
        int (*merge)(std::uint8_t, EEPROMImage&, ConfigBlock&, std::span<const std::uint8_t>);
        std::uint8_t chip;
        std::size_t sourceSize;
        int result;
    };
    // Two sizes sit one byte below the limit: chip 20's tail ends at index 0xC0FF, so it needs
    // 0xC100 bytes, and chip 25 is given 255 where the positions and tail take 256.
    const Case cases[] = {
        {"20 given chip 19", MergeEEPROMMap20, 19, 0x10000, 1},
        {"25 given chip 26", MergeEEPROMMap25, 26, 512, 1},
        {"26 given chip 25", MergeEEPROMMap26, 25, 512, 1},
        {"20 with a short flash read", MergeEEPROMMap20, 20, 0xC0FF, 0},
        {"25 with 255 bytes", MergeEEPROMMap25, 25, 255, 0},
        {"27 with nothing", MergeEEPROMMap27, 27, 0, 0},
        {"28 with 100 bytes", MergeEEPROMMap28, 28, 100, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> source(c.sourceSize, 0x31);
        EEPROMImage image = Filled(0xEE);
        ConfigBlock block{};
        block.fill(0x77);
        EXPECT_EQ(c.merge(c.chip, image, block, source), c.result) << c.name;
        EXPECT_EQ(image, Filled(0xEE)) << c.name;
        EXPECT_EQ(block[0], 0x77) << c.name;
        // Index 0 probes the image half of the block and index 200 the tail half.
        EXPECT_EQ(block[200], 0x77) << c.name;
    }
}

// The overload without a file reads the process-wide firmware buffer.
TEST(BuildMapLoadedFirmware, UsesTheLoadedFile) {
    // This is the smallest file that still holds the whole area: 0xC500 bytes, whose last index,
    // 0xC4FF, is the end of the tail.
    const std::vector<std::uint8_t> fw = FirmwareWithArea(0xC400 + 0x100, 0xC4FE, true);
    ASSERT_EQ(LoadFirmwareImage(fw), 1);
    EEPROMImage image = Filled(0xEE);
    ConfigBlock block{};
    EXPECT_EQ(BuildEEPROMMap(25, image, block, true), 1);
    // The buffer is shared by the whole process, so it is emptied before the comparisons, which
    // need only the local copy, and later tests do not find this file loaded.
    ClearFirmwareImage();
    const EEPROMImage want = ExpectedImage(kChip25To29Fixed, &fw, 0xC400);
    EXPECT_EQ(image, want) << Differences(image, want);
    EXPECT_EQ(block, BlockWithTail(want, fw, 0xC480));

    EEPROMImage again = Filled(0xEE);
    EXPECT_EQ(BuildEEPROMMap(25, again, block, true), 1);
    EXPECT_EQ(again, ExpectedImage(kChip25To29Fixed, nullptr, 0)) << "no file once the buffer is cleared";
}

}  // namespace
}  // namespace kmp
