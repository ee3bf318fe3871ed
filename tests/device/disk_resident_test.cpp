// The disk-resident firmware area of chip codes 7 and 8 and its parameter sector: where the
// area lands (checked by the bench's own reading of the disk), the marker an earlier write
// leaves and its re-use, the refusals, and the parameter sector's layout.
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "device/disk_resident.h"
#include "device/eeprom_image.h"
#include "device/firmware_buffer.h"
#include "device/parameter_sector.h"
#include "sim/disk_resident_area.h"
#include "sim/placeholder_images.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Address of the last sector, so a disk that ends here has kLastLba + 1 sectors.
constexpr std::uint64_t kLastLba = 0x1D1C5970;

// Test data whose bytes show where they came from. The low bit is set in each byte, so file data
// cannot be mistaken for zero padding, and the sector number is mixed in because i * 7 alone
// repeats every 256 bytes: bytes 1 and 513 are 7 and 9. A byte depends on its offset and not on n,
// so a longer file begins with the whole of a shorter one.
Bytes FirmwareFile(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + (i >> 9)) | 1);
    return out;
}

EEPROMImage SampleImage() {
    EEPROMImage image{};
    std::iota(image.begin(), image.end(), std::uint8_t{0x10});
    // Bit 0x20 is clear in this byte at the start, so a test can see the parameter sector write
    // set it: 0x01 becomes 0x21.
    image[124] = 0x01;
    return image;
}

class DiskResident : public test::BenchFixture {
protected:
    // The loaded firmware lives outside the fixture and would otherwise reach the next test.
    // Clearing it in the destructor also covers tests that stop early at a failed ASSERT.
    ~DiskResident() override { ClearFirmwareImage(); }

    // Adds a bridge with one disk and makes path() point to it. A test with two bridges must copy
    // path() before the second call, or it loses the first path.
    sim::SimBridge& AddBridge(std::string model, std::uint64_t sectors, std::uint32_t sectorSize = 512,
                              bool stored = false, bool byte17 = false) {
        sim::BridgeConfig config;
        config.model = std::move(model);
        // The count grows with each bridge added, so bridges in one test get different serials.
        config.usb.serial = "DR" + std::to_string(bench().BridgeCount());
        config.answersSat = true;
        config.flash = {};
        sim::AtaDriveConfig disk;
        disk.sectors = sectors;
        disk.logicalSectorSize = sectorSize;
        config.master = disk;
        config.revisionBlock = sim::DiskFirmwareRevisionBlock(stored, byte17);
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        path_ = bridge.InterfacePath();
        return bridge;
    }
    const std::string& path() const { return path_; }
    // Counts the logged commands that begin with these bytes, since the start of the test or the
    // last Clear of the log.
    std::size_t Count(const Bytes& prefix) { return bench().Log().Matching(prefix).size(); }
    std::size_t DiskWrites() { return Count({0x85, 0x17}); }  // ATA PASS-THROUGH(16) WRITE DMA EXT

private:
    std::string path_;
};

TEST(DiskResidentPlace, EndLbaAndImageStart) {
    struct Case {
        const char* name;
        std::uint64_t end;
        bool f;
        std::optional<std::uint64_t> image;
    };
    // The results fit one rule: take end - 1 + F, round down to a multiple of 0x100 and go back
    // another 0x100. For 0x1D1C5A00 with F = 0 that is 0x1D1C59FF, then 0x1D1C5900, then
    // 0x1D1C5800; with F = 1 the address stays on the boundary and the image starts at 0x1D1C5900.
    // Where the last step would pass below 0 there is no place, and the result is empty instead of
    // a wrapped address.
    const Case cases[] = {
        {"512-byte disk, F = 0", 0x1D1C5970, false, 0x1D1C5800},
        {"F = 1 adds the sector back", 0x1D1C5971, true, 0x1D1C5800},
        {"end on a boundary, F = 0", 0x1D1C5A00, false, 0x1D1C5800},
        {"end on a boundary, F = 1", 0x1D1C5A00, true, 0x1D1C5900},
        {"above 2^32", 0x1'2345'6789ull, false, 0x1'2345'6600ull},
        {"the smallest disk", 0x201, false, 0x100},
        {"image at LBA 0", 0x1FF, true, 0x0},
        {"no room before LBA 0", 0x100, false, std::nullopt},
        {"end LBA 0", 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiskImageLba(c.end, c.f), c.image);
    }
}

TEST(DiskResidentPlace, MarkerRules) {
    // Puts the six marker bytes at offset 150 of otherwise blank sectors: 0x55, the end address
    // with its high byte first, then 0xAA.
    auto read = [](std::array<std::uint8_t, 6> marker) {
        Bytes sectors(4 * 512, 0x00);
        std::copy(marker.begin(), marker.end(), sectors.begin() + 150);
        return sectors;
    };
    constexpr std::uint64_t c = 0x1D1C5800;
    struct Case {
        const char* name;
        std::uint64_t capacity;
        std::array<std::uint8_t, 6> marker;
        std::optional<std::uint64_t> end;
    };
    // A framed address counts if it lies above C and no more than 512 past it. With no address the
    // end is taken as C + 257, the nearest end that leads back to C with F = 0: 0x1D1C5901 gives
    // an image at 0x1D1C5800. The marker holds 32 bits, so the rest comes from the capacity: 0x10
    // after 0x1FFFFFF00 means 0x200000010, which is 272 sectors on.
    const Case cases[] = {
        {"an earlier write's marker", c, {0x55, 0x1D, 0x1C, 0x59, 0x70, 0xAA}, 0x1D1C5970},
        {"value 0: C + 257", c, {0x55, 0, 0, 0, 0, 0xAA}, c + 257},
        {"blank sectors: C + 257", c, {0, 0, 0, 0, 0, 0}, c + 257},
        {"unframed head", c, {0x54, 0x1D, 0x1C, 0x59, 0x70, 0xAA}, std::nullopt},
        {"unframed tail", c, {0x55, 0x1D, 0x1C, 0x59, 0x70, 0xAB}, std::nullopt},
        {"address at C", c, {0x55, 0x1D, 0x1C, 0x58, 0x00, 0xAA}, std::nullopt},
        {"address at C + 512", c, {0x55, 0x1D, 0x1C, 0x5A, 0x00, 0xAA}, c + 512},
        {"address past C + 512", c, {0x55, 0x1D, 0x1C, 0x5A, 0x01, 0xAA}, std::nullopt},
        {"far away", c, {0x55, 0x00, 0x00, 0x10, 0x00, 0xAA}, std::nullopt},
        {"low 32 bits wrap above 2^32", 0x1'FFFF'FF00ull, {0x55, 0x00, 0x00, 0x00, 0x10, 0xAA}, 0x2'0000'0010ull},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        EXPECT_EQ(EndLbaFromMarker(cs.capacity, read(cs.marker)), cs.end);
    }
}

TEST(DiskResidentPlace, SectorSizes) {
    // Fills just the fields the size depends on: word 106 at byte 212 and words 117-118 at byte
    // 234, low byte first.
    auto identify = [](std::uint16_t w106, std::uint32_t words) {
        Bytes id(512, 0);
        id[212] = static_cast<std::uint8_t>(w106);
        id[213] = static_cast<std::uint8_t>(w106 >> 8);
        id[234] = static_cast<std::uint8_t>(words);
        id[235] = static_cast<std::uint8_t>(words >> 8);
        id[236] = static_cast<std::uint8_t>(words >> 16);
        id[237] = static_cast<std::uint8_t>(words >> 24);
        return id;
    };
    // The size is given in 16-bit words, so 2048 of them are 4096 bytes.
    EXPECT_EQ(IdentifySectorSize(identify(0x5000, 2048)), 4096u);
    EXPECT_EQ(IdentifySectorSize(identify(0x6000, 512)), 1024u);
    EXPECT_EQ(IdentifySectorSize(identify(0x4000, 2048)), 512u);  // the size bit not set
    EXPECT_EQ(IdentifySectorSize(identify(0x5001, 2048)), 512u);  // not exactly 5000h
    // An empty size field yields 0 here and no default of 512, and IsUsableSectorSize then has to
    // turn that 0 down.
    EXPECT_EQ(IdentifySectorSize(identify(0x5000, 0)), 0u);
    for (std::uint32_t s : {512u, 1024u, 4096u, 65536u}) EXPECT_TRUE(IsUsableSectorSize(s)) << s;
    // 520 is no multiple of 512, and 3072 is one but not a power of two; the other values lie
    // outside the range from 512 to 65536.
    for (std::uint32_t s : {0u, 256u, 520u, 3072u, 131072u}) EXPECT_FALSE(IsUsableSectorSize(s)) << s;
}

TEST_F(DiskResident, FileLandsAtTheEndOfA512ByteDisk) {
    sim::SimBridge& bridge = AddBridge("d768E", kLastLba + 1);
    const Bytes file = FirmwareFile(40 * 1024);
    ASSERT_EQ(LoadFirmwareImage(file), 1);
    // The value returned is the end address, where the parameter sector goes, and not the start of
    // the image.
    EXPECT_EQ(GetDiskFirmwareLba(path(), 512, 7), 0x1D1C5970u);
    ASSERT_EQ(WriteDiskFirmwareFile(path(), 7), 1);

    const auto area = sim::FindDiskResidentArea(*bridge.Master());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->imageLba, 0x1D1C5800u);
    EXPECT_EQ(area->endLba, kLastLba);
    // The area holds a full 64K whatever the file's length, so the 24K behind this 40K file must
    // be zero. The marker is copied in after the file because it replaces the file's own bytes 150
    // to 155.
    Bytes expected(0x10000, 0);
    std::copy(file.begin(), file.end(), expected.begin());
    const std::uint8_t marker[] = {0x55, 0x1D, 0x1C, 0x59, 0x70, 0xAA};
    std::copy(std::begin(marker), std::end(marker), expected.begin() + 150);
    EXPECT_EQ(area->image, expected);
}

// F = 1: the bridge keeps one sector past the last LBA READ CAPACITY(16) reports.
TEST_F(DiskResident, CapacityFlagMovesTheEnd) {
    sim::SimBridge& bridge = AddBridge("d768E", kLastLba + 1, 512, false, true);
    ASSERT_EQ(LoadFirmwareImage(FirmwareFile(0x8000)), 1);
    const DiskAreaPlace place = LocateDiskFirmwareArea(path(), 512, 7);
    // One sector further than with F = 0, yet the image start is unchanged, since 0x1D1C5971
    // rounds down to the same 0x1D1C5900 before 0x100 is taken off. The marker records the moved
    // end, hence its 0x71.
    EXPECT_EQ(place.endLba, 0x1D1C5971u);
    EXPECT_EQ(place.imageLba, 0x1D1C5800u);
    ASSERT_EQ(WriteDiskFirmwareFile(path(), 7), 1);
    Bytes first(512);
    ASSERT_TRUE(bridge.Master()->ReadSectors(0x1D1C5800, first));
    EXPECT_EQ(Bytes(first.begin() + 150, first.begin() + 156), (Bytes{0x55, 0x1D, 0x1C, 0x59, 0x71, 0xAA}));
}

TEST_F(DiskResident, OnlyTheFirst64KOfALargeFile) {
    sim::SimBridge& bridge = AddBridge("d768E", 0x200000);
    const Bytes file = FirmwareFile(256 * 1024);
    ASSERT_EQ(LoadFirmwareImage(file), 1);
    ASSERT_EQ(WriteDiskFirmwareFile(path(), 7), 1);
    const auto area = sim::FindDiskResidentArea(*bridge.Master());
    ASSERT_TRUE(area);
    // Compared in two parts around bytes 150 to 155, which hold the marker and not the file's
    // data.
    EXPECT_TRUE(std::equal(area->image.begin(), area->image.begin() + 150, file.begin()));
    EXPECT_TRUE(std::equal(area->image.begin() + 156, area->image.end(), file.begin() + 156));
}

TEST_F(DiskResident, BuiltInImageForChip8) {
    sim::SimBridge& bridge = AddBridge("d784", 0x200000);
    // No file is loaded first: this call brings its own image, unlike WriteDiskFirmwareFile.
    ASSERT_EQ(WriteDiskFirmwareImage(path(), 8), 1);
    const auto area = sim::FindDiskResidentArea(*bridge.Master());
    ASSERT_TRUE(area);
    Bytes head(area->image.begin(), area->image.begin() + 32768);
    // The marker bytes are blanked on both sides, since the copy on the disk carries an end
    // address that the plain image lacks.
    std::fill(head.begin() + 150, head.begin() + 156, 0);
    Bytes placeholder = sim::MakePlaceholderImage("DVN784FW", 32768);
    std::fill(placeholder.begin() + 150, placeholder.begin() + 156, 0);
    EXPECT_EQ(head, placeholder);
    EXPECT_TRUE(std::all_of(area->image.begin() + 32768, area->image.end(), [](std::uint8_t b) { return b == 0; }));
}

// A second write on a bridge that runs from the area (and hides it from IDENTIFY) finds the
// place by the marker and lands where the first did.
TEST_F(DiskResident, RewriteFindsTheEarlierPlaceByItsMarker) {
    sim::SimBridge& bridge = AddBridge("d768E", kLastLba + 1);
    ASSERT_EQ(LoadFirmwareImage(FirmwareFile(0x8000)), 1);
    ASSERT_EQ(WriteDiskFirmwareFile(path(), 7), 1);
    const auto first = sim::FindDiskResidentArea(*bridge.Master());
    ASSERT_TRUE(first);

    // From here the bridge looks as if it runs from the area: the revision block says firmware is
    // stored, and the disk reports its end where the image begins. The capacity C is then
    // 0x1D1C5800, and the marker in the sector at C leads back to 0x1D1C5970. Without it the end
    // would be taken as 0x1D1C5901, and the parameter sector would move.
    bridge.SetRevisionBlock(sim::DiskFirmwareRevisionBlock(true, false));
    bridge.Master()->SetReportedSectors(first->imageLba);
    ASSERT_EQ(LoadFirmwareImage(FirmwareFile(0x9000)), 1);
    const DiskAreaPlace place = LocateDiskFirmwareArea(path(), 512, 7);
    EXPECT_EQ(place.status, DiskAreaStatus::Placed);
    EXPECT_EQ(place.endLba, first->endLba);
    ASSERT_EQ(WriteDiskFirmwareFile(path(), 7), 1);
    EEPROMImage image = SampleImage();
    ASSERT_EQ(WriteParameterSector(path(), image, 7), 1);
    const auto second = sim::FindDiskResidentArea(*bridge.Master());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->imageLba, first->imageLba);
    // Byte 0x8000 is the first one the longer file adds. The bytes before it are the same in both
    // files and could not show that the second write took place.
    EXPECT_EQ(second->image[0x8000], FirmwareFile(0x9000)[0x8000]);
    // The parameter sector starts with 128 guard bytes, so the first image byte is at 128.
    EXPECT_EQ(second->parameter[128], image[0]);
}

// Each case breaks one thing the placement depends on. The status names the cause, while both
// writers just return 0 and must not have sent any write to the disk.
TEST_F(DiskResident, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        std::function<void(sim::SimBridge&)> arrange;
        DiskAreaStatus status;
    };
    const Case cases[] = {
        {"stored firmware, foreign data at C",
         [](sim::SimBridge& b) {
             b.SetRevisionBlock(sim::DiskFirmwareRevisionBlock(true, false));
             b.Master()->SetReportedSectors(0x10000);
             // The frame bytes are right, but the address 0x00008000 is not in the window of 512
             // sectors that follows C = 0x10000, so the data is not taken for a marker.
             Bytes junk(512, 0);
             junk[150] = 0x55;
             junk[151] = 0x00;
             junk[152] = 0x00;
             junk[153] = 0x80;
             junk[154] = 0x00;
             junk[155] = 0xAA;  // framed, but 32K sectors past C
             ASSERT_TRUE(b.Master()->WriteSectors(0x10000, junk));
         },
         DiskAreaStatus::MarkerUnusable},
        {"stored firmware, IDENTIFY fails",
         [](sim::SimBridge& b) {
             b.SetRevisionBlock(sim::DiskFirmwareRevisionBlock(true, false));
             // With firmware stored, the place is worked out from the capacity in IDENTIFY;
             // without it, from READ CAPACITY(16). That is why each fault is paired with the
             // revision block that makes its command matter.
             b.Faults().Add({.cdbPrefix = {0xA1}, .kind = sim::FaultKind::CheckCondition});
         },
         DiskAreaStatus::NoIdentifyCapacity},
        {"READ CAPACITY(16) fails",
         [](sim::SimBridge& b) { b.Faults().Add({.cdbPrefix = {0x9E}, .kind = sim::FaultKind::CheckCondition}); },
         DiskAreaStatus::NoLastLba},
        {"READ CAPACITY(16) fails with F = 1",
         [](sim::SimBridge& b) {
             b.SetRevisionBlock(sim::DiskFirmwareRevisionBlock(false, true));
             b.Faults().Add({.cdbPrefix = {0x9E}, .kind = sim::FaultKind::CheckCondition});
         },
         DiskAreaStatus::NoLastLba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddBridge("d768E", 0x20000);
        c.arrange(bridge);
        // Firmware is loaded so that the 0 from the write below is due to the placement and not to
        // an empty buffer.
        ASSERT_EQ(LoadFirmwareImage(FirmwareFile(0x8000)), 1);
        EXPECT_EQ(LocateDiskFirmwareArea(path(), GetLogicalSectorSize(path()), 7).status, c.status);
        bench().Log().Clear();
        EEPROMImage image = SampleImage();
        EXPECT_EQ(WriteDiskFirmwareFile(path(), 7), 0);
        EXPECT_EQ(WriteParameterSector(path(), image, 7), 0);
        EXPECT_EQ(DiskWrites(), 0u);
        EXPECT_EQ(GetDiskFirmwareLba(path(), 512, 7), 0u);
    }
}

TEST_F(DiskResident, StoredFirmwareTestPerChip) {
    sim::SimBridge& seven = AddBridge("d768E", 0x20000, 512, true, false);
    // Copied because the next AddBridge changes path().
    const std::string sevenPath = path();
    sim::SimBridge& eight = AddBridge("d784", 0x20000, 512, true, false);
    // Both bridges have the same stored flag in the revision block, and it counts for chip 7
    // alone. Chip 8 answers 1 once the four mark bytes are at 0xC000.
    EXPECT_EQ(HasDiskFirmware(sevenPath, 7), 1);
    EXPECT_EQ(HasDiskFirmware(path(), 8), 0);  // chip 8 asks the bridge memory, not byte 16
    const std::uint8_t mark[] = {0x55, 0xAA, 0x00, 0x00};
    eight.PokeRegisters(0xC000, mark);
    EXPECT_EQ(HasDiskFirmware(path(), 8), 1);
    seven.SetRevisionBlock(std::array<std::uint8_t, 32>{});  // byte 8 = 0: nothing counts
    EXPECT_EQ(HasDiskFirmware(sevenPath, 7), 0);
}

TEST_F(DiskResident, NothingLoadedWritesNothing) {
    AddBridge("d768E", 0x20000);
    // Depends on the fixture's destructor having cleared the image that earlier tests loaded.
    EXPECT_EQ(WriteDiskFirmwareFile(path(), 7), 0);
    EXPECT_EQ(DiskWrites(), 0u);
}

TEST(ParameterSector, Layout) {
    const EEPROMImage image = SampleImage();
    for (std::size_t size : {512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(size);
        // The fill value makes a byte that the builder leaves untouched show up, since the unused
        // rest of the sector must be zero.
        Bytes sector(size, 0xEE);
        ASSERT_TRUE(BuildParameterSector(sector, image));
        // The first 512 bytes are four blocks of 128: guard pattern, image, guard pattern, image.
        Bytes frame(512, 0);
        for (std::size_t i = 0; i < 128; ++i) {
            frame[i] = frame[256 + i] = kGuardPair[i % 2];
            frame[128 + i] = frame[384 + i] = image[i];
        }
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), sector.begin()));
        Bytes rest(sector.begin() + 512, sector.end());
        // A second copy of the frame depends on the sector size: at offset 512 for 1024 bytes, at
        // 3072 + 512 = 3584, the last 512 bytes, for 4096, and none for 2048.
        Bytes expectedRest(size - 512, 0);
        if (size == 1024) std::copy(frame.begin(), frame.end(), expectedRest.begin());
        if (size == 4096) std::copy(frame.begin(), frame.end(), expectedRest.begin() + 3072);
        EXPECT_EQ(rest, expectedRest);
    }
    Bytes tooSmall(256);
    EXPECT_FALSE(BuildParameterSector(tooSmall, image));
}

TEST_F(DiskResident, ParameterSectorOn4096ByteDisk) {
    // Places are counted in sectors, not bytes, so the rule is the same as for 512-byte disks: end
    // 0xFFFFF gives 0xFFF00 and then 0xFFE00.
    sim::SimBridge& bridge = AddBridge("d768E", 0x100000, 4096);
    ASSERT_EQ(LoadFirmwareImage(FirmwareFile(0x8000)), 1);
    ASSERT_EQ(WriteDiskFirmwareFile(path(), 7), 1);
    EEPROMImage image = SampleImage();
    ASSERT_EQ(WriteParameterSector(path(), image, 7), 1);
    EXPECT_EQ(image[124], 0x21);  // the caller's copy keeps the bit
    const auto area = sim::FindDiskResidentArea(*bridge.Master());
    ASSERT_TRUE(area);
    EXPECT_EQ(area->endLba, 0xFFFFFu);
    EXPECT_EQ(area->imageLba, 0xFFE00u);
    Bytes expected(4096);
    // The expected sector is built from the image after the write, because the write itself
    // changed byte 124.
    ASSERT_TRUE(BuildParameterSector(expected, image));
    EXPECT_EQ(area->parameter, expected);
    // The count spans both writes above. The next test sees the same three with the parameter
    // sector alone.
    EXPECT_EQ(Count({0xA1, 0x06}), 3u);  // FLUSH CACHE EXT
}

TEST_F(DiskResident, ParameterSectorReadBackFailsButStillFlushes) {
    sim::SimBridge& bridge = AddBridge("d768E", 0x20000);
    // The fault hits the read-back and not the write, so the data may be on the disk although the
    // result is 0. The flushes must still run for that reason.
    bridge.Faults().Add({.cdbPrefix = {0x85, 0x15}, .kind = sim::FaultKind::ShortTransfer, .bytes = 0});
    EEPROMImage image = SampleImage();
    EXPECT_EQ(WriteParameterSector(path(), image, 7), 0);
    EXPECT_EQ(Count({0xA1, 0x06}), 3u);
}

TEST_F(DiskResident, ImageReadBackDifferenceFails) {
    sim::SimBridge& bridge = AddBridge("d768E", 0x20000);
    ASSERT_EQ(LoadFirmwareImage(FirmwareFile(0x8000)), 1);
    // The read-back moves only part of the image.
    bridge.Faults().Add({.cdbPrefix = {0x85, 0x15}, .kind = sim::FaultKind::ShortTransfer, .bytes = 0x8000});
    EXPECT_EQ(WriteDiskFirmwareFile(path(), 7), 0);
}

}  // namespace
}  // namespace kmp

namespace kmp {
namespace {

// The simple path's EEPROM write for the disk-resident chips: which writes run and how their
// results combine.
class SimpleEEPROM : public DiskResident {
protected:
    // Replaces the revision block set by AddBridge with one that is zero except for the two bytes
    // that decide between D2 and revision 65.
    sim::SimBridge& AddChip8(bool d2, bool eepromAnswers) {
        sim::SimBridge& bridge = AddBridge("d784", 0x20000);
        std::array<std::uint8_t, 32> block{};
        block[8] = d2 ? 0xAB : 0xE1;  // revision 50 (D2) or 65
        block[18] = d2 ? 0xD2 : 0x00;
        bridge.SetRevisionBlock(block);
        if (!eepromAnswers) NoEEPROM(bridge);
        return bridge;
    }
    // Makes the commands that begin with DF 00 fail, so that to the code under test the bridge has
    // no EEPROM that answers.
    static void NoEEPROM(sim::SimBridge& bridge) {
        bridge.Faults().Add({.cdbPrefix = {0xDF, 0x00}, .kind = sim::FaultKind::CheckCondition});
    }
};

TEST_F(SimpleEEPROM, WritesThatRunAndTheirVerdict) {
    struct Case {
        const char* name;
        ChipCode chip;
        bool d2;
        bool eepromAnswers;
        SimpleEEPROMOptions options;
        bool failParameterSector;
        int expected;
        bool parameterWritten;
    };
    const Case cases[] = {
        {"chip 7 without EEPROM, at HDD", 7, false, false, {.eepromAtHdd = true}, false, 1, true},
        {"chip 7 without EEPROM, at HDD off", 7, false, false, {}, false, 0, false},
        {"chip 7 with EEPROM", 7, false, true, {.eepromAtHdd = true}, false, 1, false},
        {"chip 8 D2 customer, no EEPROM, at HDD off: the D2 write carries it", 8, true, false,
         {.customerBuild = true}, false, 1, true},
        {"chip 8 D2 customer with EEPROM: both must succeed", 8, true, true, {.customerBuild = true}, false, 1, true},
        {"chip 8 D2 customer, its sector fails: an EEPROM success does not hide it", 8, true, true,
         {.customerBuild = true}, true, 0, true},
        {"chip 8 D2 without the customer build, no EEPROM", 8, true, false, {}, false, 0, false},
        {"chip 8 revision 65 without EEPROM, at HDD", 8, false, false, {.eepromAtHdd = true}, false, 1, true},
        {"chip 8 revision 65 with EEPROM, customer build: only the EEPROM", 8, false, true, {.customerBuild = true},
         false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge* bridge = nullptr;
        if (c.chip == 8) {
            bridge = &AddChip8(c.d2, c.eepromAnswers);
        } else {
            bridge = &AddBridge("d768E", 0x20000, 512, false, false);
            if (!c.eepromAnswers) NoEEPROM(*bridge);
        }
        if (c.failParameterSector) {
            bridge->Faults().Add({.cdbPrefix = {0x85, 0x15}, .kind = sim::FaultKind::CheckCondition});
        }
        EEPROMImage image = SampleImage();
        EXPECT_EQ(WriteEEPROMSimplePath(path(), c.chip, image, c.options), c.expected);
        const auto area = sim::FindDiskResidentArea(*bridge->Master());
        Bytes parameter(512);
        ASSERT_TRUE(bridge->Master()->ReadSectors(0x1FFFF, parameter));
        EXPECT_EQ(parameter[0] == kGuardPair[0], c.parameterWritten);
        if (c.chip == 8 && c.d2 && c.options.customerBuild && !c.failParameterSector) {
            EXPECT_TRUE(area) << "the built-in firmware follows the D2 sector";
        }
        // Bit 20h of byte 124 marks a configuration that went to the disk: set in the caller's
        // image, in the sector's image copy and in the EEPROM written after it; never without
        // a sector.
        const bool d2Bit = c.parameterWritten;
        EXPECT_EQ(image[124], d2Bit ? 0x21 : 0x01);
        if (c.parameterWritten && !c.failParameterSector) {
            EXPECT_EQ(parameter[128 + 124], 0x21);
        }
        if (c.eepromAnswers && c.expected == 1) {
            EXPECT_EQ(bridge->Flash().Eeprom()[124], d2Bit ? 0x21 : 0x01);
        }
    }
}

}  // namespace
}  // namespace kmp
