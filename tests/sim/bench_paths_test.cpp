/*
 * Checks how the bench names, opens and logs its simulated devices. Adding a bridge gives it an
 * interface path; opening that path or a registered alias through the transport yields a handle
 * that reports the device type and number. Commands sent by path end up in the bench log with
 * their CDB, direction, lengths and result. The bench also owns a work directory that disappears
 * with it.
 */
#include <gtest/gtest.h>

#include "sim/bench.h"
#include "sim/demo_bench.h"
#include "send_helper.h"

namespace kmp::sim {
namespace {

using testing::DiskBridge;

TEST(BenchPaths, InterfacePathsAreUsbStorageAndUniquePerSerial) {
    Bench bench;
    auto& a = bench.AddBridge(DiskBridge("ABC123"));
    auto& b = bench.AddBridge(DiskBridge("ABC123"));  // same serial twice
    BridgeConfig cd = DiskBridge("CD1");
    cd.cdromInterface = true;
    auto& c = bench.AddBridge(cd);

    // The serial appears in lower case, ABC123 as abc123. The trailing GUID names the device
    // interface class, and the disk and CD-ROM classes differ only in 07 against 08.
    EXPECT_EQ(a.InterfacePath(),
              R"(\\?\usbstor#disk&ven_kestrin&prod_d768_bridge&rev_0100#abc123&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})");
    EXPECT_NE(a.InterfacePath(), b.InterfacePath());
    EXPECT_NE(c.InterfacePath().find("usbstor#cdrom"), std::string::npos);
    EXPECT_NE(c.InterfacePath().find("{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"), std::string::npos);
}

TEST(BenchPaths, AliasesReachTheSameDiskAndUnknownPathsDoNotOpen) {
    Bench bench;
    auto& disk = bench.AddBridge(DiskBridge("D1"));
    auto& other = bench.AddBridge(DiskBridge("D2"));
    BridgeConfig cd = DiskBridge("CD");
    cd.cdromInterface = true;
    auto& cdrom = bench.AddBridge(cd);
    bench.Paths().Register(R"(\\.\E:)", disk, 1);

    struct Case {
        std::string path;
        bool opens;
        std::uint32_t type;
        std::uint32_t number;
    };
    // Windows device paths ignore case, so the upper-case path and the lower-case e: alias must
    // find the same disk as the originals.
    std::string upper = disk.InterfacePath();
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Case cases[] = {
        {disk.InterfacePath(), true, kDeviceTypeDisk, disk.DiskNumber()},
        {R"(\\.\E:)", true, kDeviceTypeDisk, disk.DiskNumber()},
        {R"(\\.\e:)", true, kDeviceTypeDisk, disk.DiskNumber()},
        {upper, true, kDeviceTypeDisk, disk.DiskNumber()},
        {other.InterfacePath(), true, kDeviceTypeDisk, other.DiskNumber()},
        {cdrom.InterfacePath(), true, kDeviceTypeCdrom, cdrom.DiskNumber()},
        {R"(\\.\F:)", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Access::None is enough here, since the device number query needs neither read nor write
        // access.
        auto handle = bench.Transport().Open(c.path, platform::Access::None);
        ASSERT_EQ(handle != nullptr, c.opens);
        // For the paths that must not open there is no handle left to query.
        if (!handle) continue;
        const auto number = handle->QueryDeviceNumber();
        ASSERT_TRUE(number.has_value());
        EXPECT_EQ(number->deviceType, c.type);
        EXPECT_EQ(number->deviceNumber, c.number);
    }
    EXPECT_NE(disk.DiskNumber(), other.DiskNumber());

    bench.Paths().Unregister(R"(\\.\E:)");
    EXPECT_EQ(bench.Transport().Open(R"(\\.\E:)", platform::Access::None), nullptr);
}

TEST(BenchPaths, DemoBenchHasFourD768BridgesWith64MiBDisks) {
    auto bench = MakeDemoBench();
    int demoBridges = 0;
    for (std::size_t i = 0; i < bench->BridgeCount(); ++i) {
        auto& bridge = bench->Bridge(i);
        if (!bridge.Usb().serial.starts_with("KMP")) continue;  // the bench's other disks
        ++demoBridges;
        EXPECT_EQ(bridge.Model().name, "d768");
        ASSERT_NE(bridge.Master(), nullptr);
        EXPECT_EQ(bridge.Master()->CapacityBytes(), 64u << 20);
        std::uint8_t capacity[8] = {};
        // READ CAPACITY(10) returns the last LBA in bytes 0-3 and the block length in bytes 4-7,
        // both big-endian, so 00 00 02 00 is 512.
        const auto sent = testing::Send(*bench, bridge.InterfacePath(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                        platform::DataDirection::In, capacity);
        ASSERT_TRUE(testing::Good(sent));
        EXPECT_EQ(capacity[4] << 24 | capacity[5] << 16 | capacity[6] << 8 | capacity[7], 512);
    }
    EXPECT_EQ(demoBridges, 4);
}

TEST(BenchPaths, WorkDirectoryGoesWithTheBench) {
    // Declared outside the inner scope so that the path is still at hand once the bench is gone.
    std::filesystem::path dir;
    {
        Bench bench;
        dir = bench.WorkDir();
        bench.AddBridge(DiskBridge("W1"));
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        EXPECT_TRUE(std::filesystem::is_directory(bench.System().TempFolder()));
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(BenchPaths, UnknownModelIsRefused) {
    Bench bench;
    BridgeConfig config;
    config.model = "d000";
    EXPECT_THROW(bench.AddBridge(config), std::invalid_argument);
}

TEST(BenchPaths, CommandLogHoldsWhatWentOnTheWire) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("L1"));
    // An 8-byte mode header comes first, so the page starts at byte 8. Its length byte 0x26 counts
    // the 38 bytes after the first two: 8 + 2 + 38 = 48, which is the 0x30 in the CDB.
    std::uint8_t page[48] = {};
    page[8] = 0x1A;
    page[9] = 0x26;
    page[11] = 1;
    ASSERT_TRUE(testing::Good(testing::Send(bench, bridge.InterfacePath(), {0x55, 0x01, 0, 0, 0, 0, 0, 0, 0x30, 0},
                                            platform::DataDirection::Out, page, 50)));
    const auto entries = bench.Log().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, bridge.InterfacePath());
    EXPECT_EQ(entries[0].cdb.size(), 10u);
    EXPECT_EQ(entries[0].direction, platform::DataDirection::Out);
    EXPECT_EQ(entries[0].requestedLength, 48u);
    EXPECT_EQ(entries[0].timeoutSeconds, 50u);
    // Byte 11 is checked because it was set to 1 above; the log must hold the data sent, not just
    // its length.
    EXPECT_EQ(entries[0].dataOut[11], 1);
    EXPECT_TRUE(entries[0].result.requestOk);
    // Matching compares leading CDB bytes: two bytes are enough to find the ten-byte command.
    EXPECT_EQ(bench.Log().Matching({0x55, 0x01}).size(), 1u);
    EXPECT_TRUE(bench.Log().Matching({0x5A}).empty());
}

}  // namespace
}  // namespace kmp::sim
