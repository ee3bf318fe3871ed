// Drive letters and volumes on the system drive, and the answers for a letter not in use.
#include <gtest/gtest.h>

#include "platform/win32/win32_volumes.h"

namespace kmp::platform::win32 {
namespace {

// Checks the volume queries against the live system, first on C:, then on a letter that has no
// drive. The free letter is searched from Z down to D in the mask of logical drives; C is left
// out, and 0 means that none is free, which the tests treat as a failure. The queries take
// different spellings of a drive, so the tests build the root folder, the bare root or the volume
// path as each call needs.
char UnusedLetter(DriveMask mask) {
    for (char letter = 'Z'; letter > 'C'; --letter) {
        if (!DriveInMask(mask, letter)) return letter;
    }
    return 0;
}

TEST(Win32Volumes, SystemDriveIsAFixedDriveWithAVolume) {
    Win32Volumes volumes;
    const DriveMask mask = volumes.LogicalDrives();
    ASSERT_TRUE(DriveInMask(mask, 'C'));
    EXPECT_EQ(volumes.GetDriveType("C:\\"), DriveType::Fixed);
    const std::string windows = volumes.WindowsDirectory();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.substr(0, 2), "C:");
    const VolumeInformation info = volumes.QueryVolumeInformation("C:\\");
    EXPECT_EQ(info.lastError, 0u);
    EXPECT_FALSE(info.fileSystemName.empty());
    EXPECT_TRUE(volumes.FreeBytesForCaller("C:"));
    const DiskSpace space = volumes.QueryDiskSpace("C:\\");
    EXPECT_TRUE(space.ok);
    // Exact sizes change while the system runs, so only their order is checked. A quota can leave
    // the caller less than the total free space.
    EXPECT_GE(space.totalBytes, space.totalFree);
    EXPECT_GE(space.totalFree, space.freeForCaller);
}

TEST(Win32Volumes, ProgramPathsAreTheHostsOwnNames) {
    Win32Volumes volumes;
    // The lower-case drive letter comes back in upper case. Parent steps, network shares and
    // letters without a drive give no path.
    EXPECT_EQ(volumes.HostPath("c:\\dir\\file.bin"), std::filesystem::path("C:\\dir\\file.bin"));
    EXPECT_FALSE(volumes.HostPath("C:\\..\\x"));
    EXPECT_FALSE(volumes.HostPath("\\\\server\\share\\x"));
    const char unused = UnusedLetter(volumes.LogicalDrives());
    ASSERT_NE(unused, 0);
    EXPECT_FALSE(volumes.HostPath(std::string(1, unused) + ":\\file.bin"));
}

TEST(Win32Volumes, LetterNotInUseFailsWithTheSystemsError) {
    Win32Volumes volumes;
    const char unused = UnusedLetter(volumes.LogicalDrives());
    ASSERT_NE(unused, 0);
    const std::string root = DriveRootFolder(unused);
    EXPECT_EQ(volumes.GetDriveType(root), DriveType::NoRootDirectory);
    const VolumeInformation info = volumes.QueryVolumeInformation(root);
    EXPECT_NE(info.lastError, 0u);
    EXPECT_TRUE(info.label.empty());
    const DiskSpace space = volumes.QueryDiskSpace(root);
    EXPECT_FALSE(space.ok);
    EXPECT_NE(space.lastError, 0u);
    EXPECT_FALSE(volumes.FreeBytesForCaller(DriveRoot(unused)));
    EXPECT_FALSE(volumes.Geometry(VolumePath(unused)));
    // The letter has no drive, so no real volume can be renamed by this call.
    EXPECT_FALSE(volumes.SetVolumeLabel(root, "KMP").ok);
}

}  // namespace
}  // namespace kmp::platform::win32
