// The per-port patch from a worker's settings copy: what the patch takes from the disk for
// String B reaches the copy.
#include <gtest/gtest.h>

#include "production/port_eeprom_patch.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

// Runs the port patch on a simulated bridge with a disk behind it and looks at the settings
// afterwards. AddBridge gives the disk a chosen serial; PatchPortEEPROM then gets the bridge's
// path and may change the settings passed to it.
class PortEEPROMPatchTest : public test::BenchFixture {
protected:
    sim::SimBridge& AddBridge(const std::string& diskSerial) {
        sim::BridgeConfig config;
        // The count is taken before this bridge is added, so bridges made one after another get
        // different USB serials.
        config.usb.serial = "PE" + std::to_string(bench().BridgeCount());
        sim::AtaDriveConfig disk;
        disk.serial = diskSerial;
        disk.sectors = 65536;
        config.master = disk;
        return bench().AddBridge(std::move(config));
    }
};

TEST_F(PortEEPROMPatchTest, TheDiskSerialGoesBackIntoTheSettingsCopy) {
    struct Case {
        const char* name;
        std::uint8_t fromDisk;
        const char* stringB;
    };
    const Case cases[] = {{"with the option", 1, "WX-42 A"}, {"without it", 0, "USB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddBridge("WX-42 A");
        MPSetting settings;
        settings.StrBFromHDSN = c.fromDisk;
        settings.StringB = "USB";
        EEPROMImage image{};
        ConfigBlock block{};
        // Settings are built anew for each case, so the serial taken in the first cannot leak into
        // the second, where StringB must stay "USB".
        EXPECT_EQ(PatchPortEEPROM(bridge.InterfacePath(), 14, settings, {}, image, block), 0);
        EXPECT_EQ(settings.StringB.Str(), c.stringB);
    }
}

}  // namespace
}  // namespace kmp
