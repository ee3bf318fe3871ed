// The bench's view of a disk-resident firmware area: a disk whose end IDENTIFY hides while its
// sectors stay reachable, and the area found again from the marker alone.
#include "sim/disk_resident_area.h"

#include <gtest/gtest.h>

#include "sim/bench.h"

namespace kmp::sim {
namespace {

// Reads the 48-bit sector count from IDENTIFY words 100 to 103, lowest word first, each word
// stored low byte first. For 0x3FE00, word 100 is 0xFE00 and word 101 is 0x0003. The helper
// returns 64 bits so that the shift by 48 keeps its bits.
std::uint64_t Capacity(const IdentifyData& id) {
    auto word = [&](std::size_t w) { return std::uint64_t{id[w * 2]} | std::uint64_t{id[w * 2 + 1]} << 8; };
    return word(100) | word(101) << 16 | word(102) << 32 | word(103) << 48;
}

// The drive has 0x40000 sectors, so the last one is 0x3FFFF. Its image file lives in the bench's
// work directory; bench_ is declared first so that it is built before the drive and destroyed
// after it.
class DiskResidentArea : public ::testing::Test {
protected:
    DiskResidentArea() {
        AtaDriveConfig config;
        config.sectors = 0x40000;
        drive_ = std::make_unique<AtaDrive>(config, bench_.WorkDir() / "disk.img");
    }
    AtaDrive& drive() { return *drive_; }

private:
    Bench bench_;
    std::unique_ptr<AtaDrive> drive_;
};

// Sector 0x3FFFF lies past the reported 0x3FE00 but within the real size, so the write must
// succeed. Setting nullopt brings the full size back.
TEST_F(DiskResidentArea, HiddenEndStaysReachable) {
    drive().SetReportedSectors(0x3FE00);
    EXPECT_EQ(Capacity(drive().Identify()), 0x3FE00u);
    std::vector<std::uint8_t> sector(512, 0x5A);
    EXPECT_TRUE(drive().WriteSectors(0x3FFFF, sector));
    drive().SetReportedSectors(std::nullopt);
    EXPECT_EQ(Capacity(drive().Identify()), 0x40000u);
}

// The marker sits at byte 150 of the image. Its middle bytes 00 03 FF FF, high byte first, give
// 0x3FFFF, the sector expected as endLba and the one that holds the parameter data. The first
// search runs on a blank drive and must find nothing.
TEST_F(DiskResidentArea, FoundByItsMarker) {
    EXPECT_FALSE(FindDiskResidentArea(drive()));
    std::vector<std::uint8_t> image(0x10000, 0x11);
    const std::uint8_t marker[] = {0x55, 0x00, 0x03, 0xFF, 0xFF, 0xAA};
    std::copy(std::begin(marker), std::end(marker), image.begin() + 150);
    ASSERT_TRUE(drive().WriteSectors(0x3FE00, image));
    std::vector<std::uint8_t> parameter(512, 0x77);
    ASSERT_TRUE(drive().WriteSectors(0x3FFFF, parameter));
    const auto area = FindDiskResidentArea(drive());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->imageLba, 0x3FE00u);
    EXPECT_EQ(area->endLba, 0x3FFFFu);
    EXPECT_EQ(area->image, image);
    EXPECT_EQ(area->parameter, parameter);
}

// An address that names the last sector does not make an area by itself; the closing byte of the
// frame has to match too.
TEST_F(DiskResidentArea, UnframedDataIsNoArea) {
    std::vector<std::uint8_t> image(0x10000, 0x11);
    const std::uint8_t marker[] = {0x55, 0x00, 0x03, 0xFF, 0xFF, 0xAB};  // a good address, no AAh at 155
    std::copy(std::begin(marker), std::end(marker), image.begin() + 150);
    ASSERT_TRUE(drive().WriteSectors(0x3FE00, image));
    EXPECT_FALSE(FindDiskResidentArea(drive()));
}

}  // namespace
}  // namespace kmp::sim
