// Where no backend is installed, the disk tools start nothing and a handle without the disk
// requests refuses them, so a step on such a host fails instead of touching anything.
#include <gtest/gtest.h>

#include "platform/services.h"
#include "platform/system_tools.h"
#include "platform/volume_files.h"
#include "platform/volumes.h"

namespace kmp::platform {
namespace {

// Overrides just these two calls, so the disk requests tested below run the defaults of
// DeviceHandle itself.
class CdbOnlyHandle final : public DeviceHandle {
public:
    CommandResult Execute(const CommandRequest&) override { return {}; }
    std::optional<DeviceNumber> QueryDeviceNumber() override { return std::nullopt; }
};

TEST(DiskSeamDefaults, ToolsStartNothingAndTheLibraryDoesNotLoad) {
    // Installs an empty set for this scope, so GetSystemTools has no backend to return and must
    // give its default.
    ScopedServices none(Services{});
    SystemTools& tools = GetSystemTools();
    EXPECT_FALSE(tools.RunDiskpart("/nonexistent/script.txt", kDiskpartTimeLimit).started);
    EXPECT_FALSE(tools.RunFormatBatch("/nonexistent/dvfmt.bat", true, kFormatTimeLimit).started);
    EXPECT_FALSE(tools.LoadFormatLibrary());
    // Set from inside the callback, to show that FormatEx returns without reporting anything, not
    // even a failed end. A caller cannot count on a done report here.
    bool called = false;
    tools.FormatEx(FormatExRequest{}, [&](std::uint32_t, std::uint32_t, const FormatArgument&) {
        called = true;
        return true;
    });
    EXPECT_FALSE(called);
}

TEST(DiskSeamDefaults, HandleWithoutDiskRequestsRefusesEach) {
    CdbOnlyHandle handle;
    std::uint8_t sector[512] = {};
    EXPECT_FALSE(handle.DriveGeometry());
    EXPECT_FALSE(handle.GetPartitionInfo());
    EXPECT_FALSE(handle.GetDriveLayout(LayoutForm::Extended, kLayoutBufferEntries));
    // The calls are all made, left to right, while the list is built; the loop then checks that
    // each refusal carries an error code and not just a false result.
    for (const RequestResult r : {handle.CreateDisk({}), handle.SetDriveLayout(LayoutForm::Extended, {}),
                                  handle.SetPartitionInfo({}), handle.UpdateProperties(), handle.LockVolume(),
                                  handle.DismountVolume(), handle.UnlockVolume(), handle.VerifyRange(0, 512)}) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.lastError, kErrorInvalidFunction);
    }
    // A real buffer is passed, so the refusal is not due to an empty one.
    EXPECT_FALSE(handle.ReadAt(0, sector).ok);
    EXPECT_FALSE(handle.WriteAt(0, sector).ok);
}

TEST(DiskSeamDefaults, NoVolumesAnswerNoSpaceAndTakeNoLabel) {
    // Used directly rather than through the services, so this holds whatever is installed.
    NoVolumes volumes;
    EXPECT_FALSE(volumes.QueryDiskSpace("E:\\").ok);
    EXPECT_EQ(volumes.QueryDiskSpace("E:\\").lastError, kErrorPathNotFound);
    EXPECT_FALSE(volumes.SetVolumeLabel("E:\\", "USB Disk").ok);
}

}  // namespace
}  // namespace kmp::platform
