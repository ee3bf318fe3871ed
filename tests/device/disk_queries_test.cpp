// The per-disk queries: drive letter, geometry size, capacity from IDENTIFY, free space, file
// system and label, with their failure values.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "device/disk_queries.h"
#include "platform/services.h"
#include "platform/volumes.h"
#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using sim::SimBridge;

// Fixture for the queries that run against the simulated bench. One scratch volume is shared by
// the helpers, so a test fills in one volume, hands it to Add, and only then asks for the next.
class DiskQueriesTest : public test::BenchFixture {
protected:
    // Resets the scratch volume before setting letter, bridge and partition, so nothing set for an
    // earlier volume carries over. The returned reference is to that same object: a second call
    // also changes what an earlier reference shows, and a volume not yet passed to Add is lost.
    sim::SimVolume& Volume(char letter, SimBridge& bridge, std::uint32_t partition = 1) {
        volume_ = sim::SimVolume{};
        volume_.letter = letter;
        volume_.bridge = &bridge;
        volume_.partitionNumber = partition;
        return volume_;
    }
    void Add(const sim::SimVolume& volume) { bench().Volumes().AddVolume(volume); }
    void AddVolume(char letter, SimBridge& bridge, std::uint32_t partition = 1) { Add(Volume(letter, bridge, partition)); }

    sim::SimVolume volume_;
};

// ---- GetDiskLetter ----

TEST_F(DiskQueriesTest, DiskLetterIsTheFirstInAlphabeticalOrder) {
    // E is added after F and sits on the higher partition, so neither the order of adding nor the
    // partition order would give the expected letter.
    SimBridge& bridge = AddDiskBridge("SER0");
    AddVolume('F', bridge, 1);
    AddVolume('E', bridge, 2);
    char letter = '?';
    EXPECT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 1);
    EXPECT_EQ(letter, 'E');
}

// A result of 0 has to leave the caller's letter as it was, hence the '?' check. Once G is on the
// same disk it is reported, which shows that one letter is passed over and not the disk as a
// whole.
TEST_F(DiskQueriesTest, SystemDiskNeverReportsTheWindowsDirectoryLetter) {
    SimBridge& system = sim::AddSystemDisk(bench());
    char letter = '?';
    EXPECT_EQ(GetDiskLetter(system.InterfacePath(), letter), 0);
    EXPECT_EQ(letter, '?');
    AddVolume('G', system, 2);
    EXPECT_EQ(GetDiskLetter(system.InterfacePath(), letter), 1);
    EXPECT_EQ(letter, 'G');
}

TEST_F(DiskQueriesTest, NoLetterForAnUnknownPathOrADiskWithoutVolumes) {
    SimBridge& lettered = AddDiskBridge("SER0");
    SimBridge& bare = AddDiskBridge("SER1");
    AddVolume('D', lettered);
    // Three ways to have no letter: a disk that is present but has no volume, a path that names
    // nothing, and an empty path. Another disk holds D throughout, so a lookup that ignored which
    // disk a letter belongs to would return 1 here.
    for (const std::string& path : {bare.InterfacePath(), std::string("\\\\?\\usbstor#nothing"), std::string()}) {
        char letter = '?';
        EXPECT_EQ(GetDiskLetter(path, letter), 0) << path;
        EXPECT_EQ(letter, '?');
    }
}

TEST_F(DiskQueriesTest, LetterOfAnUnpluggedDiskIsGone) {
    SimBridge& bridge = AddDiskBridge("SER0");
    AddVolume('D', bridge);
    char letter = '?';
    ASSERT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 1);
    // The volume stays registered and just its bridge goes away, so the 0 has to come from the
    // disk's absence. The letter is set back to '?' because it still holds the answer of the first
    // call.
    bridge.Unplug();
    letter = '?';
    EXPECT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 0);
    EXPECT_EQ(letter, '?');
}

// ---- GetDiskSizeMB ----

// Volumes that answer one geometry for every path.
class GeometryVolumes final : public platform::Volumes {
public:
    // The geometry is fixed at construction and handed out for every path. An empty optional plays
    // the part of a failed request.
    explicit GeometryVolumes(std::optional<platform::DiskGeometry> geometry) : geometry_(geometry) {}
    // With no drives, no root directories and no free space on offer, the size under test can come
    // from the geometry alone.
    platform::DriveMask LogicalDrives() override { return 0; }
    platform::DriveType GetDriveType(const std::string&) override { return platform::DriveType::NoRootDirectory; }
    std::string WindowsDirectory() override { return "C:\\Windows"; }
    std::optional<platform::DiskGeometry> Geometry(const std::string&) override { return geometry_; }
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string&) override { return std::nullopt; }
    platform::VolumeInformation QueryVolumeInformation(const std::string&) override { return {3, {}, {}}; }
    std::optional<std::filesystem::path> HostPath(const std::string&) override { return std::nullopt; }

private:
    std::optional<platform::DiskGeometry> geometry_;
};

TEST(DiskSizeFromGeometry, SizeIsTheProductInMiBWithFailuresAsZero) {
    struct Case {
        const char* name;
        std::optional<platform::DiskGeometry> geometry;
        std::uint32_t mb;
    };
    // The size is cylinders x tracks x sectors x bytes, divided by 1048576 and rounded down. 30401
    // x 255 x 63 x 512 = 250056737280 bytes gives 238472, and 1 x 1 x 63 x 512 = 32256 bytes gives
    // 0. A negative count, a product too large for 64 bits and a zero sector size give 0 as well,
    // so a caller cannot tell a failure from a tiny disk.
    const Case cases[] = {
        {"Example", platform::DiskGeometry{30401, 12, 255, 63, 512}, 238472},
        {"FourKSectors", platform::DiskGeometry{1000, 12, 255, 63, 4096}, 62753},
        {"BelowOneMiB", platform::DiskGeometry{1, 12, 1, 63, 512}, 0},
        {"RequestFails", std::nullopt, 0},
        {"NegativeCylinders", platform::DiskGeometry{-5, 12, 255, 63, 512}, 0},
        {"ProductOverflows", platform::DiskGeometry{INT64_MAX, 12, 255, 63, 512}, 0},
        {"ZeroSectorSize", platform::DiskGeometry{30401, 12, 255, 63, 0}, 0},
    };
    for (const Case& c : cases) {
        GeometryVolumes volumes(c.geometry);
        platform::Services services;
        services.volumes = &volumes;
        // Declared last, so it is destroyed first in each round, while the services and the
        // volumes it was given still exist.
        const platform::ScopedServices installed(services);
        EXPECT_EQ(GetDiskSizeMB("\\\\?\\usbstor#any"), c.mb) << c.name;
    }
}

TEST_F(DiskQueriesTest, BenchDiskSizeFollowsTheSystemsCylinderRounding) {
    // 64 MiB is 131072 sectors of 512 bytes, or about 8.16 cylinders. The part cylinder is
    // dropped, which leaves 65802240 bytes, 62.75 MiB, rounded down to 62.
    SimBridge& bridge = AddDiskBridge("SER0", 64ull * 1024 * 1024 / 512);
    // 64 MiB = 8 whole cylinders of 255 x 63 x 512 bytes.
    EXPECT_EQ(GetDiskSizeMB(bridge.InterfacePath()), 62u);
    EXPECT_EQ(GetDiskSizeMB("\\\\?\\usbstor#nothing"), 0u);
    // The path still names a present bridge here; the size becomes 0 because the open fails, not
    // because the disk is unknown.
    bridge.Faults().SetOpenFails(true);
    EXPECT_EQ(GetDiskSizeMB(bridge.InterfacePath()), 0u);
}

// ---- Capacity from IDENTIFY ----

struct IdentifyFields {
    // A 16-bit word n of the IDENTIFY data starts at byte 2n, so this count goes to bytes 120 to
    // 123. Fields a case leaves out stay 0.
    std::uint32_t words60_61 = 0;
    // Three words hold 48 bits; the upper 16 bits of this field are not stored.
    std::uint64_t words100_102 = 0;
    std::uint16_t word106 = 0;
    std::uint32_t words117_118 = 0;
};

// Builds a sector that is zero except for the four fields, each stored low byte first, which is
// the byte order the parser under test has to undo.
std::array<std::uint8_t, kIdentifySize> MakeIdentify(const IdentifyFields& f) {
    std::array<std::uint8_t, kIdentifySize> id{};
    for (int i = 0; i < 4; ++i) id[120 + i] = static_cast<std::uint8_t>(f.words60_61 >> (8 * i));
    for (int i = 0; i < 6; ++i) id[200 + i] = static_cast<std::uint8_t>(f.words100_102 >> (8 * i));
    id[212] = static_cast<std::uint8_t>(f.word106);
    id[213] = static_cast<std::uint8_t>(f.word106 >> 8);
    for (int i = 0; i < 4; ++i) id[234 + i] = static_cast<std::uint8_t>(f.words117_118 >> (8 * i));
    return id;
}

TEST(CapacityFromIdentify, SectorCountAndLogicalSectorSizeGiveMB) {
    struct Case {
        const char* name;
        IdentifyFields fields;
        std::uint64_t mb;
    };
    // MB is sectors x factor / 2048, rounded down, where the factor is the logical sector size in
    // units of 512 bytes. 4095 sectors give 1. With 0x0FFFFFFF in words 60-61 the longer count is
    // used: 0x1D1C0BEB0 is 7814037168 sectors, or 3815447 MB. 2048 words are 4096 bytes, factor 8,
    // so 16384 sectors give 64; the same count with 0x5001 is taken at factor 1 and gives 8.
    const Case cases[] = {
        {"TwentyEightBit", {.words60_61 = 131072}, 64},
        {"TwentyEightBitRoundsDown", {.words60_61 = 4095}, 1},
        {"FortyEightBitWhenWords60Full", {.words60_61 = 0x0FFFFFFF, .words100_102 = 0x1D1C0BEB0ull}, 3815447},
        {"TopByteOfWord102NotUsed", {.words60_61 = 0x0FFFFFFF, .words100_102 = 0xAB0000000800ull}, 1},
        {"FortyEightBitIgnoredBelowFull", {.words60_61 = 2048, .words100_102 = 0x1D1C0BEB0ull}, 1},
        {"FourKNative5000", {.words60_61 = 16384, .word106 = 0x5000, .words117_118 = 2048}, 64},
        {"FourKNative6000", {.words60_61 = 16384, .word106 = 0x6000, .words117_118 = 2048}, 64},
        {"MaskedBitsIgnored", {.words60_61 = 16384, .word106 = 0x5FF0, .words117_118 = 2048}, 64},
        {"LowBitsCountAgainst", {.words60_61 = 16384, .word106 = 0x5001, .words117_118 = 2048}, 8},
        {"6000WithEmptyWords117CountsAsOne", {.words60_61 = 131072, .word106 = 0x6000}, 64},
        {"5000WithShortWords117CountsAsOne", {.words60_61 = 131072, .word106 = 0x5000, .words117_118 = 100}, 64},
        {"Plain512", {.words60_61 = 131072, .word106 = 0x4000, .words117_118 = 2048}, 64},
        {"AtapiDataIsZero", {}, 0},
    };
    for (const Case& c : cases) {
        const auto id = MakeIdentify(c.fields);
        EXPECT_EQ(CapacityMBFromIdentify(id), c.mb) << c.name;
        // Words 117-118 may be empty or describe less than 512 bytes, as in the cases with 0 and
        // 100 words. The factor must not fall to 0 there, or a disk with a good sector count would
        // report no capacity.
        EXPECT_GE(IdentifyLogicalSectorFactor(id), 1u) << c.name;
    }
}

TEST(CapacityFromIdentify, SatChipCodes) {
    // The loop covers the gap at 23 and 24 and runs on to 35, so a range check that is too wide
    // fails as surely as a code left out.
    for (int code = 0; code <= 35; ++code) {
        const bool expected = code == 19 || code == 20 || code == 21 || code == 22 || (code >= 25 && code <= 29);
        EXPECT_EQ(CapacityReadUsesSat(static_cast<std::uint8_t>(code)), expected) << code;
    }
}

// One bridge arrangement and the capacity it should give. The empty state of answersSat is passed
// on to the bridge configuration as it is, apart from a plain yes or no.
struct CapacityCase {
    const char* name;
    std::uint8_t chipCode;
    std::optional<bool> answersSat;
    bool refuseVendor;
    bool atapi;
    std::uint32_t sectorSize;
    bool geometryFails;
    std::uint64_t mb;
};

class BenchCapacity : public DiskQueriesTest, public ::testing::WithParamInterface<CapacityCase> {};

// The disk is 64 MiB whatever its sector size, 131072 x 512 or 16384 x 4096 bytes. The expected
// number therefore tells the source: 64 comes from IDENTIFY, 62 from the geometry with its
// cylinder rounding, and 0 means that neither gave a size.
TEST_P(BenchCapacity, ComesFromIdentifyOrElseTheGeometry) {
    const CapacityCase& c = GetParam();
    sim::BridgeConfig config;
    config.usb.serial = "CAP";
    config.answersSat = c.answersSat;
    sim::AtaDriveConfig drive;
    drive.atapi = c.atapi;
    drive.logicalSectorSize = c.sectorSize;
    drive.sectors = 64ull * 1024 * 1024 / c.sectorSize;
    config.master = drive;
    SimBridge& bridge = bench().AddBridge(config);
    if (c.refuseVendor) sim::RefuseVendorCommands(bridge);
    bench().Volumes().SetGeometryFails(c.geometryFails);
    EXPECT_EQ(GetCapacityMB(bridge.InterfacePath(), c.chipCode), c.mb);
}

// Code 6 is outside the SAT list and codes 19 and 21 are in it, so both ways of asking for
// IDENTIFY are covered, each with a fallback. In the ATAPI case the geometry request is not made
// to fail, yet 0 is expected and not 62.
INSTANTIATE_TEST_SUITE_P(
    Cases, BenchCapacity,
    ::testing::Values(CapacityCase{"TaskfileIdentify", 6, std::nullopt, false, false, 512, false, 64},
                      CapacityCase{"TaskfileIdentifyFourK", 6, std::nullopt, false, false, 4096, false, 64},
                      CapacityCase{"SatIdentify", 21, true, false, false, 512, false, 64},
                      CapacityCase{"SatChipWithoutSatFallsBackToGeometry", 19, false, false, false, 512, false, 62},
                      CapacityCase{"TaskfileRefusedFallsBackToGeometry", 6, std::nullopt, true, false, 512, false, 62},
                      CapacityCase{"BothFail", 6, std::nullopt, true, false, 512, true, 0},
                      CapacityCase{"AtapiReportsZero", 6, std::nullopt, false, true, 512, false, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(DiskQueriesTest, CapacityOfAPathThatLeadsNowhereIsZero) {
    // One code from each side of the SAT list, so both routes meet a path that cannot be opened.
    EXPECT_EQ(GetCapacityMB("\\\\?\\usbstor#nothing", 6), 0u);
    EXPECT_EQ(GetCapacityMB("", 21), 0u);
}

// ---- GetFreeSpace ----

TEST_F(DiskQueriesTest, FreeSpaceIsThatOfTheFirstLetterOnly) {
    SimBridge& bridge = AddDiskBridge("SER0");
    sim::SimVolume& e = Volume('E', bridge, 1);
    e.freeBytes = 123456789;
    // Has to run before the next call of Volume, since e and f refer to the same scratch object.
    Add(e);
    sim::SimVolume& f = Volume('F', bridge, 2);
    f.freeBytes = 1000;
    Add(f);
    // The sum of both volumes would be 123457789; F's 1000 bytes must not be counted.
    EXPECT_EQ(GetFreeSpace(bridge.InterfacePath()), 123456789u);
}

TEST_F(DiskQueriesTest, FreeSpaceFailuresGiveZero) {
    SimBridge& noLetter = AddDiskBridge("SER0");
    SimBridge& failing = AddDiskBridge("SER1");
    sim::SimVolume& volume = Volume('D', failing);
    volume.freeBytes = 5000;
    // The 5000 bytes stay set, so a result of 5000 would show that the failure flag was passed
    // over.
    volume.freeSpaceFails = true;
    Add(volume);
    EXPECT_EQ(GetFreeSpace(noLetter.InterfacePath()), 0u);
    EXPECT_EQ(GetFreeSpace(failing.InterfacePath()), 0u);
    EXPECT_EQ(GetFreeSpace("\\\\?\\usbstor#nothing"), 0u);
}

TEST_F(DiskQueriesTest, LetterThatVanishesBetweenTwoQueriesGivesTheFailureValues) {
    SimBridge& bridge = AddDiskBridge("SER0");
    sim::SimVolume& volume = Volume('D', bridge);
    volume.freeBytes = 5000;
    volume.label = "KESTRIN";
    Add(volume);
    char letter = '?';
    ASSERT_EQ(GetDiskLetter(bridge.InterfacePath(), letter), 1);
    // Each query looks at the volumes afresh, so a letter obtained a moment ago gives no promise.
    // The label and type are preset to stale values because a failing call must overwrite them
    // too, not just return an error.
    bench().Volumes().RemoveVolume(letter);
    EXPECT_EQ(GetFreeSpace(bridge.InterfacePath()), 0u);
    std::string label = "stale";
    int type = 5;
    EXPECT_NE(GetFileSystemType(std::string(1, letter), label, type), 0u);
    EXPECT_EQ(type, kFileSystemOther);
    EXPECT_EQ(label, "");
}

// ---- GetFileSystemType ----

struct FileSystemCase {
    const char* name;
    std::string drive;
    std::string fileSystem;
    std::string volumeLabel;
    // When set, the simulated volume answers its information query with this error; the separate
    // error field is what the function should return.
    std::optional<std::uint32_t> queryError;
    std::uint32_t error;
    int type;
    std::string label;
};

class FileSystemType : public DiskQueriesTest, public ::testing::WithParamInterface<FileSystemCase> {};

// The volume is at D in every case, while the drive text varies. The label and the type 7 are
// leftovers that must be gone after the call, whether it succeeds or fails.
TEST_P(FileSystemType, ReportsTypeLabelAndTheSystemsError) {
    const FileSystemCase& c = GetParam();
    SimBridge& bridge = AddDiskBridge("SER0");
    sim::SimVolume& volume = Volume('D', bridge);
    volume.fileSystemName = c.fileSystem;
    volume.label = c.volumeLabel;
    volume.queryError = c.queryError;
    Add(volume);
    std::string label = "left over from an earlier call";
    int type = 7;
    EXPECT_EQ(GetFileSystemType(c.drive, label, type), c.error);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(label, c.label);
}

// The drive text may be a bare letter in either case, or have a colon or a root behind it. Text
// that does not start with a letter is refused with 123, before it matters that D exists. An
// over-long label or file system name fails the whole query: the type becomes kFileSystemOther
// even where the name was a plain FAT32.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSystemType,
    ::testing::Values(
        FileSystemCase{"Fat32", "D", "FAT32", "KESTRIN", std::nullopt, 0, kFileSystemFat32, "KESTRIN"},
        FileSystemCase{"Ntfs", "D:\\", "NTFS", "DATA", std::nullopt, 0, kFileSystemNtfs, "DATA"},
        FileSystemCase{"ExFatIsOther", "D:", "exFAT", "X", std::nullopt, 0, kFileSystemOther, "X"},
        FileSystemCase{"Fat16IsOther", "D", "FAT", "", std::nullopt, 0, kFileSystemOther, ""},
        FileSystemCase{"LowerCaseLetter", "d", "FAT32", "K", std::nullopt, 0, kFileSystemFat32, "K"},
        FileSystemCase{"NoMedium", "D", "FAT32", "KESTRIN", 21u, 21, kFileSystemOther, ""},
        FileSystemCase{"NoSuchDrive", "Q", "FAT32", "KESTRIN", std::nullopt, platform::kErrorPathNotFound,
                       kFileSystemOther, ""},
        FileSystemCase{"EmptyText", "", "FAT32", "KESTRIN", std::nullopt, 123, kFileSystemOther, ""},
        FileSystemCase{"NotALetter", "1:", "FAT32", "KESTRIN", std::nullopt, 123, kFileSystemOther, ""},
        FileSystemCase{"OverLongLabel", "D", "FAT32", std::string(300, 'L'), std::nullopt, kErrorBadLength,
                       kFileSystemOther, ""},
        FileSystemCase{"OverLongFileSystemName", "D", "FAT32" + std::string(300, 'x'), "K", std::nullopt,
                       kErrorBadLength, kFileSystemOther, ""}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kmp
