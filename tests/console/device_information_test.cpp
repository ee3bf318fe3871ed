// The Device Information texts, read from bench bridges: chip names, flash vendor texts,
// INQUIRY trimming, the disk's firmware revision and the port record's fields.
#include <gtest/gtest.h>

#include "console/device_information.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

// The tests put simulated bridges on the bench and read the window's texts from them, either
// through one text function or through a whole DeviceInformation record. A port record supplies
// the chip code and the interface path; the path leads to the bridge that answers, while the code
// decides which commands are sent and how the answers are named. Fault rules make chosen commands
// fail, which shows that a failed read gives an empty or general text and not an error.
class DeviceInformationTest : public test::FlashFixture {
protected:
    // The chip code is given separately and not taken from the bridge, so a test can pair a code
    // with any bridge. Selected is set because the rule on the disk's firmware revision looks at
    // the selected ports.
    PortData Port(const sim::SimBridge& bridge, ChipCode code) {
        PortData port;
        port.Present = 1;
        port.Selected = 1;
        port.ChipCode = code;
        port.DiskPath = bridge.InterfacePath();
        return port;
    }
    // The rule hits commands whose first bytes equal the prefix, so one opcode such as 0x12 is
    // enough to make INQUIRY fail.
    static sim::FaultRule Fails(std::vector<std::uint8_t> prefix) {
        return sim::FaultRule{.cdbPrefix = std::move(prefix), .kind = sim::FaultKind::RequestFails};
    }
};

TEST_F(DeviceInformationTest, ChipNames) {
    struct Case {
        const char* model;
        ChipCode code;
        std::optional<std::uint8_t> byte8;  // the revision block's byte 8; nullopt: the block fails
        const char* name;
    };
    // Chip 20 is the one here whose name depends on the revision block: byte 8 of 1 gives
    // "DVR294/305 Series" and 2 gives "DVR282 Series". When the block cannot be read, the name
    // covers all three.
    const Case cases[] = {
        {"d768", 4, 0, "DV60768"},
        {"d784", 8, 0, "DV60784"},
        {"d143", 13, 0, "DVR143/186 Series"},
        {"d186", 19, 0, "DVR186B Series"},
        {"d318", 20, 1, "DVR294/305 Series"},
        {"d318", 20, 2, "DVR282 Series"},
        {"d318", 20, std::nullopt, "DVR305/294/282 Series"},
        {"d228", 21, 1, "DV60228"},
    };
    for (const Case& c : cases) {
        sim::SimBridge& bridge = AddSerialFlashBridge("W25X40", c.model);
        if (c.byte8) {
            std::array<std::uint8_t, 32> block{};
            block[8] = *c.byte8;
            bridge.SetRevisionBlock(block);
        } else {
            bridge.Faults().Add(Fails({0xFF, 0x04, 0xA0}));
        }
        EXPECT_EQ(ChipNameText(c.code, bridge.InterfacePath()), c.name) << c.model << " " << int{c.code};
    }
}

TEST_F(DeviceInformationTest, FlashVendorTexts) {
    struct Case {
        const char* model;
        const char* part;
        ChipCode code;
        const char* text;
    };
    const Case cases[] = {
        {"d768E", "W25X40", 7, "WINBOND"},
        {"d917", "MX25L4005", 18, "MXIC/KH"},
        {"d228", "XT25F04", 21, "XTX"},
        {"d768E", "ACE25C40", 7, "Unknown"},  // no type identified
        // Chips 8 and 17 are not asked: asked, this one would answer WINBOND.
        {"d784", "W25X40", 8, "Unknown"},
        {"d904", "W25X40", 17, "Unknown"},
    };
    // Each row adds a bridge of its own and reads it by its own path, so the flash parts of
    // earlier rows do not matter.
    for (const Case& c : cases) {
        sim::SimBridge& bridge = AddSerialFlashBridge(c.part, c.model);
        if (c.code == 8) engine().SetTypeWord(6);
        const DeviceInformation info = BuildDeviceInformation(Port(bridge, c.code), false);
        EXPECT_EQ(info.flashType, c.text) << c.model << " " << c.part;
    }
}

TEST_F(DeviceInformationTest, DiskNameIsTrimmedVendorAndProduct) {
    sim::BridgeConfig config;
    config.model = "nonfamily";  // vendor "ATA" and five blanks
    config.usb.serial = "ND1";
    sim::SimBridge& ata = bench().AddBridge(config);
    // Vendor and product are trimmed separately and joined by one blank, so the five padding
    // blanks after "ATA" shrink to one.
    EXPECT_EQ(DiskNameText(ata.InterfacePath()), "ATA KESTRIN SSD");
    sim::SimBridge& bridge = AddSerialFlashBridge("W25X40", "d768");
    EXPECT_EQ(DiskNameText(bridge.InterfacePath()), "Kestrin d768 Bridge");
    // The same bridge gave its name just before, so the empty text comes from the failed INQUIRY
    // alone.
    bridge.Faults().Add(Fails({0x12}));
    EXPECT_EQ(DiskNameText(bridge.InterfacePath()), "");
}

TEST_F(DeviceInformationTest, DiskFirmwareRevisionThroughSatOrTaskfile) {
    struct Case {
        const char* model;
        ChipCode code;
        const char* firmware;
        std::vector<std::uint8_t> failPrefix;  // empty: nothing fails
        const char* text;
    };
    // The code picks one route and keeps to it. Chip 25 reads through ATA pass-through, opcode
    // 0xA1, so a failing 0xDF leaves its text intact; chip 4 goes through 0xDF, and a failure
    // there empties the text.
    const Case cases[] = {
        {"d403", 25, "2.05", {}, "2.05"},
        {"d403", 25, "2.05", {0xDF}, "2.05"},       // SAT chips do not use the taskfile
        {"d403", 25, "2.05", {0xA1}, ""},           // nor fall back to it
        {"d768", 4, "ABCDEFGH", {}, "ABCDEFGH"},    // all eight characters
        {"d768", 4, "X1", {0xDF}, ""},
    };
    for (const Case& c : cases) {
        sim::BridgeConfig config;
        config.model = c.model;
        // The number of bridges already on the bench goes into the serial, so each row's bridge
        // has a different one.
        config.usb.serial = "FW" + std::to_string(bench().BridgeCount());
        sim::AtaDriveConfig drive;
        drive.firmware = c.firmware;
        config.master = drive;
        sim::SimBridge& bridge = bench().AddBridge(config);
        if (!c.failPrefix.empty()) bridge.Faults().Add(Fails(c.failPrefix));
        EXPECT_EQ(DiskFirmwareRevisionText(c.code, bridge.InterfacePath()), c.text) << c.model << " " << c.firmware;
    }
}

TEST_F(DeviceInformationTest, RecordFieldsAndTheHddRevisionRule) {
    sim::SimBridge& bridge = AddSerialFlashBridge("W25X40", "d768");
    PortTable table;
    PortData port = Port(bridge, 4);
    port.VendorId = 0x5E3;
    port.ProductId = 0xA;
    port.Manufacturer = "Maker";
    port.Product = "Box";
    port.SerialNumber = "0001";
    port.DriveLetter = 'E';
    port.CapacityMB = 476940;
    // HasFirmware decides, not the version text: "1.2.3" is set below, and "Internal code" is
    // shown all the same until the flag becomes 1.
    port.HasFirmware = 0;
    port.FirmwareVersion = "1.2.3";
    port.Uasp = 1;
    table.ReplaceSlot(2, port);

    // Slots count from 0 and port numbers from 1, so slot 2 is port 3.
    auto info = BuildDeviceInformationForPort(table, 3);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->vendorId, "0x05E3");
    EXPECT_EQ(info->productId, "0x000A");
    EXPECT_EQ(info->manufacturer, "Maker");
    EXPECT_EQ(info->product, "Box");
    EXPECT_EQ(info->serialNumber, "0001");
    EXPECT_EQ(info->diskLetter, "E");
    EXPECT_EQ(info->hddCapacity, "476940 MB");
    EXPECT_EQ(info->firmwareVersion, "Internal code");
    EXPECT_EQ(info->deviceType, "UASP");
    EXPECT_EQ(info->chipId, "DV60768");
    EXPECT_TRUE(info->hddFirmwareRevEnabled);

    port.HasFirmware = 1;
    port.Uasp = 0;
    port.DriveLetter = 0;
    table.ReplaceSlot(2, port);
    PortData other = Port(bridge, 22);  // another selected port with chip 22
    // Port 3 still has chip 4. Its revision field goes off because of the other selected port, so
    // the rule depends on the whole table and not on the port shown.
    table.ReplaceSlot(5, other);
    info = BuildDeviceInformationForPort(table, 3);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->firmwareVersion, "1.2.3");
    EXPECT_EQ(info->deviceType, "USB");
    EXPECT_EQ(info->diskLetter, "");
    EXPECT_FALSE(info->hddFirmwareRevEnabled);

    // A port that vanished, or a number outside the table: no window.
    EXPECT_FALSE(BuildDeviceInformationForPort(table, 1));
    // Port numbers start at 1, so 0 has no slot, and 17 lies past the last one.
    EXPECT_FALSE(BuildDeviceInformationForPort(table, 0));
    EXPECT_FALSE(BuildDeviceInformationForPort(table, 17));
}

TEST_F(DeviceInformationTest, AnUnpluggedDeviceGivesEmptyFieldsNotAFailure) {
    sim::SimBridge& bridge = AddSerialFlashBridge("W25X40", "d318");
    bridge.Unplug();
    const DeviceInformation info = BuildDeviceInformation(Port(bridge, 20), false);
    // The chip code comes from the record, so a name is still possible. The revision block cannot
    // be read, which leaves the general name for chip 20.
    EXPECT_EQ(info.chipId, "DVR305/294/282 Series");
    EXPECT_EQ(info.diskName, "");
    EXPECT_EQ(info.hddFirmwareRev, "");
    EXPECT_EQ(info.flashType, "Unknown");
}

}  // namespace
}  // namespace kmp
