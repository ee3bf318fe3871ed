// The bench's drive letters: the mask, volume paths that reach their bridge, geometry, free
// space and volume information.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "send_helper.h"
#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"

namespace kmp::sim {
namespace {

class SimVolumesTest : public test::BenchFixture {
protected:
    SimVolumes& Volumes() { return bench().Volumes(); }
    // Places a volume on a bridge's partition without formatting anything. Label and free space
    // are derived from the letter, so an answer taken from the wrong volume shows up: D, code 68,
    // has 68,000 bytes free and the label "VOLD".
    void Add(char letter, SimBridge& bridge, std::uint32_t partition = 1) {
        SimVolume volume;
        volume.letter = letter;
        // A plain pointer to a bridge the bench holds; the volume does not own it.
        volume.bridge = &bridge;
        volume.partitionNumber = partition;
        volume.label = "VOL" + std::string(1, letter);
        volume.freeBytes = 1000u * static_cast<unsigned>(letter);
        Volumes().AddVolume(volume);
    }
};

// Bit 0 stands for A, so D gives 8. The letter must be upper case.
constexpr platform::DriveMask Bit(char letter) { return platform::DriveMask{1} << (letter - 'A'); }

TEST_F(SimVolumesTest, VolumePathReachesTheBridgeBehindIt) {
    // This bridge gets no letter. It is there so that code which simply picks the first disk would
    // report the wrong device number.
    AddDiskBridge("SER0");
    SimBridge& second = AddDiskBridge("SER1");
    Add('E', second, 2);

    std::array<std::uint8_t, 36> inquiry{};
    // A 36-byte INQUIRY, which any SCSI device answers, is enough to show that the volume path
    // carries commands.
    const auto sent = testing::Send(bench(), "\\\\.\\E:", {0x12, 0, 0, 0, 36, 0}, platform::DataDirection::In, inquiry);
    ASSERT_TRUE(sent.opened);
    EXPECT_TRUE(sent.result.requestOk);
    // The log records the path the caller opened, not the interface path of the bridge behind it.
    EXPECT_EQ(bench().Log().Entries().back().path, "\\\\.\\E:");

    // The lower-case letter must reach the same volume, and a handle opened without access rights
    // can still ask for the device number.
    auto handle = bench().Transport().Open("\\\\.\\e:", platform::Access::None);
    ASSERT_NE(handle, nullptr);
    const auto number = handle->QueryDeviceNumber();
    ASSERT_TRUE(number.has_value());
    EXPECT_EQ(number->deviceNumber, second.DiskNumber());
    EXPECT_EQ(number->partitionNumber, 2u);
}

TEST_F(SimVolumesTest, MaskHoldsPresentLettersAndNetworkDrives) {
    SimBridge& bridge = AddDiskBridge("SER0");
    Add('D', bridge);
    Volumes().AddNetworkDrive('Z');
    EXPECT_EQ(Volumes().LogicalDrives(), Bit('D') | Bit('Z'));
    EXPECT_EQ(Volumes().GetDriveType("Z:\\"), platform::DriveType::Remote);
    EXPECT_EQ(Volumes().GetDriveType("D:\\"), platform::DriveType::Removable);
    EXPECT_EQ(Volumes().GetDriveType("Q:\\"), platform::DriveType::NoRootDirectory);
    // A network drive has its bit in the mask but no device behind it, so opening it fails.
    EXPECT_EQ(bench().Transport().Open("\\\\.\\Z:", platform::Access::None), nullptr);

    // Unplugging hides the letter while the volume entry stays. The replug before RemoveVolume
    // matters: otherwise the letter would be missing anyway and the removal would prove nothing.
    bridge.Unplug();
    EXPECT_EQ(Volumes().LogicalDrives(), Bit('Z'));
    bridge.Replug();
    Volumes().RemoveVolume('D');
    EXPECT_EQ(Volumes().LogicalDrives(), Bit('Z'));
    EXPECT_EQ(bench().Transport().Open("\\\\.\\D:", platform::Access::None), nullptr);
}

TEST_F(SimVolumesTest, MaskHookSeesEachReadInTurn) {
    std::vector<int> reads;
    // The hook receives the number of the read, counted from 1, so a test can react at a chosen
    // read.
    Volumes().SetMaskReadHook([&](int read) { reads.push_back(read); });
    Volumes().LogicalDrives();
    Volumes().LogicalDrives();
    EXPECT_EQ(reads, (std::vector<int>{1, 2}));
    EXPECT_EQ(Volumes().MaskReads(), 2);
}

TEST_F(SimVolumesTest, GeometryFollowsTheSystemsLayout) {
    // 64 MiB is 131,072 sectors. One cylinder is 255 x 63 = 16,065 sectors, which gives 8.16, and
    // the partial cylinder is dropped.
    SimBridge& bridge = AddDiskBridge("SER0", 64ull * 1024 * 1024 / 512);
    const auto geometry = Volumes().Geometry(bridge.InterfacePath());
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->cylinders, 8);
    EXPECT_EQ(geometry->tracksPerCylinder, 255u);
    EXPECT_EQ(geometry->sectorsPerTrack, 63u);
    EXPECT_EQ(geometry->bytesPerSector, 512u);
    EXPECT_EQ(Volumes().Geometry("\\\\?\\usbstor#nothing"), std::nullopt);

    BridgeConfig cd;
    cd.usb.serial = "CD0";
    cd.cdromInterface = true;
    cd.master = AtaDriveConfig{.atapi = true};
    EXPECT_EQ(Volumes().Geometry(bench().AddBridge(cd).InterfacePath()), std::nullopt);

    Volumes().SetGeometryFails(true);
    EXPECT_EQ(Volumes().Geometry(bridge.InterfacePath()), std::nullopt);
}

TEST_F(SimVolumesTest, FreeSpaceAndVolumeInformationByRoot) {
    SimBridge& bridge = AddDiskBridge("SER0");
    Add('D', bridge);
    struct Case {
        const char* root;
        bool found;
    };
    // A root is a letter and a colon, with or without one backslash, in either case. A bare
    // letter, a longer path, a letter without a volume, an empty string and a digit are all
    // refused.
    const Case cases[] = {{"D:", true}, {"D:\\", true}, {"d:\\", true}, {"D", false},
                          {"D:\\x", false}, {"E:\\", false}, {"", false}, {"1:", false}};
    for (const Case& c : cases) {
        const auto free = Volumes().FreeBytesForCaller(c.root);
        const auto info = Volumes().QueryVolumeInformation(c.root);
        EXPECT_EQ(free.has_value(), c.found) << c.root;
        // The error code must be 0 exactly when the root is found, so both queries have to agree
        // on every form.
        EXPECT_EQ(info.lastError == 0, c.found) << c.root;
        if (c.found) {
            EXPECT_EQ(*free, 1000u * 'D');
            EXPECT_EQ(info.label, "VOLD");
            EXPECT_EQ(info.fileSystemName, "FAT32");
        } else {
            EXPECT_EQ(info.label, "");
        }
    }

    // Works on a copy: adding a volume with a letter already in use replaces the earlier entry.
    SimVolume broken = *Volumes().Volume('D');
    broken.queryError = 21;
    broken.freeSpaceFails = true;
    Volumes().AddVolume(broken);
    // The configured error comes back unchanged, and the label must stay empty although the volume
    // still has one.
    EXPECT_EQ(Volumes().QueryVolumeInformation("D:\\").lastError, 21u);
    EXPECT_EQ(Volumes().QueryVolumeInformation("D:\\").label, "");
    EXPECT_EQ(Volumes().FreeBytesForCaller("D:"), std::nullopt);
}

TEST_F(SimVolumesTest, SystemDiskHoldsTheWindowsDirectorysDrive) {
    SimBridge& system = AddSystemDisk(bench());
    EXPECT_EQ(Volumes().WindowsDirectory(), "C:\\Windows");
    EXPECT_EQ(Volumes().Volume('C')->bridge, &system);
    EXPECT_EQ(Volumes().GetDriveType("C:\\"), platform::DriveType::Fixed);
    // Another maker's disk: the family's vendor commands are refused.
    std::array<std::uint8_t, 2> reg{};
    const auto sent = testing::Send(bench(), "\\\\.\\C:", {0xDF, 0x10, 0, 0, 1, 0, 0x72, 0x0F, 0, 0, 0, 0xFD},
                                    platform::DataDirection::In, reg);
    ASSERT_TRUE(sent.opened);
    // The path opens and the command is delivered; the refusal is the drive's own, reported as
    // CHECK CONDITION.
    EXPECT_EQ(sent.result.scsiStatus, 0x02);
}

TEST_F(SimVolumesTest, LetterPerBridgeDiskSkipsCdromsInternalDisksAndLettersInUse) {
    SimBridge& first = AddDiskBridge("SER0");
    BridgeConfig cd;
    cd.usb.serial = "CD0";
    cd.cdromInterface = true;
    cd.master = AtaDriveConfig{.atapi = true};
    bench().AddBridge(cd);
    AddInternalDisk(bench());
    SimBridge& second = AddDiskBridge("SER1");
    // E is taken before letters are handed out. Starting at D, the first bridge disk gets D and
    // the second skips to F, while the CD-ROM and the internal disk get none.
    Volumes().AddNetworkDrive('E');
    AddLetterPerBridgeDisk(bench(), 'D');
    EXPECT_EQ(Volumes().Volume('D')->bridge, &first);
    EXPECT_EQ(Volumes().Volume('F')->bridge, &second);
    EXPECT_EQ(Volumes().LogicalDrives(), Bit('D') | Bit('E') | Bit('F'));
}

// A host path needs two things at once: a present volume on the letter and a folder set for it.
// The test takes each away in turn.
TEST_F(SimVolumesTest, HostPathLeadsBelowTheFolderOfAPresentVolume) {
    AddSystemDisk(bench());
    const std::filesystem::path driveC = bench().WorkDir() / "drive_c";
    EXPECT_TRUE(std::filesystem::is_directory(driveC));
    EXPECT_EQ(Volumes().HostPath("C:\\fw\\image.bin"), driveC / "fw" / "image.bin");
    EXPECT_EQ(Volumes().HostPath("c:\\"), driveC);
    // Climbing above the drive's folder is refused, and so is the next path, which names no drive.
    EXPECT_EQ(Volumes().HostPath("C:\\..\\outside.bin"), std::nullopt);
    EXPECT_EQ(Volumes().HostPath("fw\\image.bin"), std::nullopt);

    // A letter with a volume but no folder, and a folder whose volume is unplugged.
    SimBridge& bridge = AddDiskBridge("SER0");
    Add('D', bridge);
    EXPECT_EQ(Volumes().HostPath("D:\\a.bin"), std::nullopt);
    // The folder is set with a lower-case letter and found under the upper-case one.
    Volumes().SetVolumeFolder('d', bench().WorkDir() / "drive_d");
    EXPECT_EQ(Volumes().HostPath("D:\\a.bin"), bench().WorkDir() / "drive_d" / "a.bin");
    bridge.Unplug();
    EXPECT_EQ(Volumes().HostPath("D:\\a.bin"), std::nullopt);
    bridge.Replug();
    Volumes().RemoveVolume('D');
    EXPECT_EQ(Volumes().HostPath("D:\\a.bin"), std::nullopt);
    // The folder belongs to the letter and outlives the volume, so adding D again below brings the
    // same host path back without setting the folder anew.
    EXPECT_EQ(Volumes().VolumeFolder('D'), bench().WorkDir() / "drive_d");
    Add('D', bridge);
    EXPECT_EQ(Volumes().HostPath("D:\\a.bin"), bench().WorkDir() / "drive_d" / "a.bin");
}

}  // namespace
}  // namespace kmp::sim
