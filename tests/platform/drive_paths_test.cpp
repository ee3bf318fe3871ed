// The lexical rule for drive-form paths and its use by the bench's volumes.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/drive_paths.h"
#include "platform/host_file_names.h"
#include "platform/services.h"
#include "platform/volumes.h"
#include "support/host_skips.h"

namespace kmp::platform {
namespace {

// Walks one table of spellings: a path either gives the drive letter, its components and a
// wildcard flag, or is refused as a whole with nullopt. There is no half-parsed result, so a
// caller needs to test only the optional.
TEST(ParseDrivePath, AcceptsWindowsFormAndRefusesWhatWouldLeaveTheRoot) {
    struct Case {
        const char* path;
        std::optional<DrivePath> expected;
    };
    using V = std::vector<std::string>;
    // The letter is folded to upper case while the components keep theirs: c:\Dir\File.BIN gives
    // 'C' with Dir and File.BIN. In C:\a\b\..\c the ".." takes back b, which leaves a and c. In
    // C:\a\..\..\x the first ".." takes back a and the second has nothing left to take, so the
    // path is refused and not clamped to the root.
    const Case cases[] = {
        {"C:\\dir\\file.bin", DrivePath{'C', V{"dir", "file.bin"}, false}},
        {"c:\\Dir\\File.BIN", DrivePath{'C', V{"Dir", "File.BIN"}, false}},
        {"C:\\", DrivePath{'C', V{}, false}},
        {"C:/dir/file.bin", DrivePath{'C', V{"dir", "file.bin"}, false}},
        {"C:\\a\\\\b\\.\\c\\", DrivePath{'C', V{"a", "b", "c"}, false}},
        {"C:\\a\\b\\..\\c", DrivePath{'C', V{"a", "c"}, false}},
        {"C:\\a\\..", DrivePath{'C', V{}, false}},
        {"D:\\image\\*.*", DrivePath{'D', V{"image", "*.*"}, true}},
        {"D:\\image\\fw?.bin", DrivePath{'D', V{"image", "fw?.bin"}, true}},
        {"C:\\\xB5\xE9.bin", DrivePath{'C', V{"\xB5\xE9.bin"}, false}},
        // Climbing above the root, in any spelling.
        {"C:\\..", std::nullopt},
        {"C:\\..\\x", std::nullopt},
        {"C:\\a\\..\\..\\x", std::nullopt},
        {"C:/../x", std::nullopt},
        {"C:\\a/../../x", std::nullopt},
        // No drive, or not a letter.
        {"", std::nullopt},
        {"file.bin", std::nullopt},
        {"\\dir\\file.bin", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"1:\\x", std::nullopt},
        {":\\x", std::nullopt},
        {"\xC3:\\x", std::nullopt},
        {"C:", std::nullopt},
        {"C:dir\\file.bin", std::nullopt},
        {"\\\\server\\share\\file", std::nullopt},
        {"\\\\.\\C:", std::nullopt},
        {"\\\\?\\C:\\file", std::nullopt},
        // Components Windows would read otherwise than this host.
        {"C:\\*.*\\file", std::nullopt},
        {"C:\\*.*\\", std::nullopt},
        {"C:\\file.bin:stream", std::nullopt},
        {"C:\\a|b", std::nullopt},
        {"C:\\a\nb", std::nullopt},
        {"C:\\dir.\\file", std::nullopt},
        {"C:\\file ", std::nullopt},
        {"C:\\...\\file", std::nullopt},
        {"C:\\NUL", std::nullopt},
        {"C:\\dir\\con.txt", std::nullopt},
        {"C:\\COM1", std::nullopt},
    };
    for (const Case& c : cases) {
        // All rows share the assertion below, so the trace is what tells which path failed.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ParseDrivePath(c.path), c.expected);
    }
}

// The device-name rule has to compare the whole stem. A prefix match that refuses C:\COM1 and
// con.txt would also lose console.bin and LPT10, which are ordinary file names.
TEST(ParseDrivePath, NamesCloseToDeviceNamesStayNames) {
    for (const char* path : {"C:\\console.bin", "C:\\COM0", "C:\\LPT10", "C:\\nul2.hex", "C:\\AUXI"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(ParseDrivePath(path).has_value());
    }
}

TEST(JoinBelow, StaysBelowTheDriveFolder) {
    const auto parsed = ParseDrivePath("C:\\fw\\..\\fw2\\*.*");
    // An ASSERT, because dereferencing an empty optional below would be undefined behaviour.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(JoinBelow("/bench/drive_c", *parsed), std::filesystem::path("/bench/drive_c/fw2/*.*"));
    // With no components the folder comes back without a trailing slash. The comparison would
    // notice one, since a path with a final separator has an extra empty element.
    EXPECT_EQ(JoinBelow("/bench/drive_c", DrivePath{'C', {}, false}), std::filesystem::path("/bench/drive_c"));
}

// Volumes that serve every letter from one folder and count the questions.
class OneFolderVolumes final : public Volumes {
public:
    DriveMask LogicalDrives() override { return (1u << 26) - 1; }
    DriveType GetDriveType(const std::string&) override { return DriveType::NoRootDirectory; }
    std::string WindowsDirectory() override { return {}; }
    std::optional<DiskGeometry> Geometry(const std::string&) override { return std::nullopt; }
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string&) override { return std::nullopt; }
    VolumeInformation QueryVolumeInformation(const std::string&) override { return {kErrorPathNotFound, {}, {}}; }
    std::optional<std::filesystem::path> HostPath(const std::string& path) override {
        asked.push_back(path);
        const auto parsed = ParseDrivePath(path);
        if (!parsed) return std::nullopt;
        return JoinBelow("/drive", *parsed);
    }
    std::vector<std::string> asked;
};

TEST(HostFileName, DriveFormThroughTheVolumesHostAbsoluteAsItIsTheRestRefused) {
    OneFolderVolumes volumes;
    Services services;
    services.volumes = &volumes;
    ScopedServices scope(services);

    EXPECT_EQ(HostFileName("C:\\fw\\a.bin"), std::filesystem::path("/drive/fw/a.bin"));
    // A POSIX absolute name is the host's own there; on Windows it names no drive.
    const std::filesystem::path posixAbsolute("/opt/kmp/program/pattern.hex");
    EXPECT_EQ(HostFileName("/opt/kmp/program/pattern.hex"),
              test::kWindowsHost ? std::nullopt : std::optional(posixAbsolute));
    EXPECT_EQ(volumes.asked, (std::vector<std::string>{"C:\\fw\\a.bin"}));

    for (const char* name : {"", "a.bin", "fw\\a.bin", "\\fw\\a.bin", "C:a.bin", "C:\\..\\a.bin", "C:/../a.bin",
                             "\\\\server\\share\\a.bin", "/opt\\a.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HostFileName(name), std::nullopt);
    }
    EXPECT_EQ(volumes.asked.size(), 1u);
}

TEST(HostFileName, NothingInstalledOpensNoDriveOnPosixAndTheHostsOwnOnWindows) {
    const std::filesystem::path windowsName("C:\\fw\\a.bin");
    EXPECT_EQ(HostFileName("C:\\fw\\a.bin"), test::kWindowsHost ? std::optional(windowsName) : std::nullopt);
}

}  // namespace
}  // namespace kmp::platform
