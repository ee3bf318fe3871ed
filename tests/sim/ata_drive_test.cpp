/*
 * Checks the simulated ATA drive as a host sees it: the IDENTIFY block built from the config, and
 * sector reads and writes served from an image file. The parameterised suite builds one drive per
 * row and decodes the block through two small helpers. The other tests cover a packet device,
 * sparse storage and range checks. The image lives in the bench's work directory, so the bench is
 * declared before the drive and destroyed after it.
 */
#include "sim/ata_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "sim/bench.h"

namespace kmp::sim {
namespace {

// IDENTIFY words are little-endian: bytes 0x00, 0x40 at offsets 212 and 213 read as word 106 =
// 0x4000.
std::uint16_t Word(const IdentifyData& id, std::size_t w) {
    return static_cast<std::uint16_t>(id[w * 2] | (id[w * 2 + 1] << 8));
}

// Reads an ATA string field the way a host does: swap each word, cut trailing blanks.
std::string AtaText(const IdentifyData& id, std::size_t word, std::size_t words) {
    std::string s;
    for (std::size_t w = word; w < word + words; ++w) {
        s.push_back(static_cast<char>(id[w * 2 + 1]));
        s.push_back(static_cast<char>(id[w * 2]));
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// One drive setup and the words it must yield. Words 60-61 hold the 28-bit sector count; words
// 117-118 hold the logical sector size in 16-bit words, so 4096 / 2 = 2048, and 0 for 512-byte
// sectors.
struct IdentifyCase {
    const char* name;
    std::uint64_t sectors;
    std::uint32_t sectorSize;
    bool lba48;
    std::uint32_t words60_61;
    std::uint16_t word106;
    std::uint32_t words117_118;
};

void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }


class AtaIdentify : public ::testing::TestWithParam<IdentifyCase> {};

TEST_P(AtaIdentify, FieldsSitWhereTheAtaStandardPutsThem) {
    const auto& c = GetParam();
    Bench bench;  // for its work directory
    AtaDriveConfig config;
    config.model = "KESTRIN MODEL X";
    config.serial = "SER12345";
    config.firmware = "FW1.23";
    config.sectors = c.sectors;
    config.logicalSectorSize = c.sectorSize;
    config.lba48 = c.lba48;
    AtaDrive drive(config, bench.WorkDir() / "d.img");
    const IdentifyData id = drive.Identify();

    EXPECT_EQ(AtaText(id, 27, 20), "KESTRIN MODEL X");
    EXPECT_EQ(AtaText(id, 10, 10), "SER12345");
    EXPECT_EQ(AtaText(id, 23, 4), "FW1.23");
    EXPECT_EQ(id[27 * 2 + 1], 'K') << "first character in the high byte of the word";
    EXPECT_EQ(Word(id, 60) | (std::uint32_t{Word(id, 61)} << 16), c.words60_61);
    EXPECT_EQ((Word(id, 83) & 0x0400) != 0, c.lba48);
    EXPECT_EQ((Word(id, 86) & 0x0400) != 0, c.lba48);
    // Words 100-103 hold the 48-bit count, lowest word first, so the loop starts at 103 and shifts
    // the lower words in. Without 48-bit support they must read zero.
    std::uint64_t lba48 = 0;
    for (int w = 3; w >= 0; --w) lba48 = (lba48 << 16) | Word(id, 100 + static_cast<std::size_t>(w));
    EXPECT_EQ(lba48, c.lba48 ? c.sectors : 0);
    EXPECT_EQ(Word(id, 106), c.word106);
    EXPECT_EQ(Word(id, 117) | (std::uint32_t{Word(id, 118)} << 16), c.words117_118);
    // The 8-bit sum wraps modulo 256; the checksum in byte 511 is chosen to bring the whole block
    // to zero.
    std::uint8_t sum = 0;
    for (auto b : id) sum = static_cast<std::uint8_t>(sum + b);
    EXPECT_EQ(id[510], 0xA5);
    EXPECT_EQ(sum, 0) << "integrity word checksum";
}

// 4,000,000,000 sectors do not fit in 28 bits, so twoTB expects words 60-61 capped at 0x0FFFFFFF
// while words 100-103 carry the true count.
INSTANTIATE_TEST_SUITE_P(
    Drives, AtaIdentify,
    ::testing::Values(IdentifyCase{"small512", 131072, 512, true, 131072, 0x4000, 0},
                      IdentifyCase{"twoTB", 4'000'000'000ull, 512, true, 0x0FFFFFFF, 0x4000, 0},
                      IdentifyCase{"native4k", 262144, 4096, true, 262144, 0x5000, 2048},
                      IdentifyCase{"no48bit", 100000, 512, false, 100000, 0x4000, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AtaDrive, PacketDeviceIdentifiesAsAtapi) {
    Bench bench;
    AtaDriveConfig config;
    config.atapi = true;
    config.sectors = 0;
    AtaDrive drive(config, bench.WorkDir() / "cd.img");
    const IdentifyData id = drive.Identify();
    EXPECT_EQ(Word(id, 0) >> 14, 2) << "ATAPI device in word 0 bits 15-14";
    EXPECT_EQ(Word(id, 60), 0);
}

TEST(AtaDrive, TwoTerabyteDiskCostsOnlyWhatIsWritten) {
    Bench bench;
    AtaDriveConfig config;
    config.sectors = 2'000'000'000'000ull / 512;
    AtaDrive drive(config, bench.WorkDir() / "big.img");

    std::vector<std::uint8_t> sector(512, 0x5A);
    const std::uint64_t last = config.sectors - 1;
    ASSERT_TRUE(drive.WriteSectors(last, sector));
    ASSERT_TRUE(drive.WriteSectors(0, sector));

    // Two sectors from last - 1: the first was never written, and byte 512 begins the last one.
    std::vector<std::uint8_t> back(1024, 0);
    ASSERT_TRUE(drive.ReadSectors(last - 1, back));
    EXPECT_EQ(back[0], 0x00) << "never written: zeros";
    EXPECT_EQ(back[512], 0x5A);

    struct stat st {};
    ASSERT_EQ(::stat(drive.ImageFile().c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), drive.CapacityBytes());
    // st_blocks counts allocated 512-byte units, so the file must span the full 2 TB yet occupy
    // under 1 MiB, which needs a file system with sparse files.
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1u << 20);
}

TEST(AtaDrive, RefusesWhatDoesNotFitTheDisk) {
    Bench bench;
    AtaDriveConfig config;
    config.sectors = 16;
    AtaDrive drive(config, bench.WorkDir() / "small.img");
    std::vector<std::uint8_t> two(1024);
    std::vector<std::uint8_t> partial(700);
    EXPECT_TRUE(drive.WriteSectors(14, two));
    EXPECT_FALSE(drive.WriteSectors(15, two)) << "runs past the last sector";
    // ~0 + 1 wraps to 0, so a check that only compared first + count with the disk size would let
    // this through.
    EXPECT_FALSE(drive.ReadSectors(~0ull, std::span(two).first(512))) << "LBA overflow";
    EXPECT_FALSE(drive.WriteSectors(0, partial)) << "not whole sectors";
}

}  // namespace
}  // namespace kmp::sim
