// The firmware and EEPROM stage with its routines running as they are, on bench bridges: the
// preparation each chip family does before its routine, and what reaches the bridge.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/firmware_buffer.h"
#include "production/firmware_stage.h"
#include "production/process_settings.h"
#include "sim/disk_resident_area.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using S = StepStatus;
using Bytes = std::vector<std::uint8_t>;

class StageRoutines : public test::FlashFixture {
protected:
    ~StageRoutines() override {
        EEPROMOnly.store(0);
        MPEEPROMAtHDD.store(0);
        MPBrevikCustomer.store(0);
        EnDVR228StandbyTime.store(0);
        ClearFirmwareImage();
    }

    // The stage's context for the one port on `bridge`; the re-link of a restart sends the
    // WRITE BUFFER restart and lets the bridge come back.
    StageContext& Context(sim::SimBridge& bridge, ChipCode chip, std::uint8_t revision = 0, int flashKeeps = 1) {
        bridge_ = &bridge;
        table_.Slot(0).Update([&](PortData& r) {
            r.DiskPath = bridge.InterfacePath();
            r.ChipCode = chip;
            r.ChipRevision = revision;
        });
        context_ = std::make_unique<StageContext>(StageContext{.slot = table_.Slot(0),
                                                               .slotIndex = 0,
                                                               .settings = settings_,
                                                               .failed = failed_,
                                                               .image = image_,
                                                               .block = block_,
                                                               .flashKeepsConfig = flashKeeps,
                                                               .post = [] {},
                                                               .firmwareCopy = {},
                                                               .controls = &controls_,
                                                               .eepromOptions = {},
                                                               .runRevision = revision,
                                                               .relink = [this](bool restart) {
                                                                   relinks_.push_back(restart);
                                                                   bench().Clock().AdvanceUs(3'000'000);
                                                                   return bridge_->Present();
                                                               }});
        return *context_;
    }
    PortData Record() { return table_.Slot(0).Snapshot(); }

    PortTable table_;
    MPSetting settings_;
    RunControls controls_;
    bool failed_ = false;
    EEPROMImage image_{};
    ConfigBlock block_{};
    std::unique_ptr<StageContext> context_;
    sim::SimBridge* bridge_ = nullptr;
    std::vector<bool> relinks_;
};

// ---- The simple path's EEPROM write for the disk-resident chips ----

class SimpleEEPROMStage : public StageRoutines {
protected:
    // A chip-8 bridge of the D2 revision (or revision 65) with its disk, an EEPROM or none.
    sim::SimBridge& AddChip8(bool d2, bool eeprom) {
        sim::BridgeConfig config;
        config.model = "d784";
        config.usb.serial = "D2" + std::to_string(bench().BridgeCount());
        config.answersSat = true;
        sim::AtaDriveConfig disk;
        disk.sectors = 0x20000;
        config.master = disk;
        config.revisionBlock = sim::DiskFirmwareRevisionBlock(false, false);
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        std::array<std::uint8_t, 32> block{};
        block[8] = d2 ? 0xAB : 0xE1;
        block[18] = d2 ? 0xD2 : 0x00;
        bridge.SetRevisionBlock(block);
        if (!eeprom) {
            bridge.Faults().Add({.cdbPrefix = {0xDF, 0x00}, .kind = sim::FaultKind::CheckCondition});
        }
        return bridge;
    }
    Bytes ParameterSector(sim::SimBridge& bridge) {
        Bytes sector(512);
        EXPECT_TRUE(bridge.Master()->ReadSectors(0x1FFFF, sector));
        return sector;
    }
};

// The stage runs the one simple-path rule: the customer build's D2 sector (byte 124 bit 20h
// set), the built-in firmware after it, and the EEPROM with the same image.
TEST_F(SimpleEEPROMStage, CustomerBuildWritesTheD2SectorAndTheMarkedEEPROM) {
    struct Row {
        const char* name;
        bool d2;
        bool eeprom;
        bool customer;
        bool atHdd;
        S status;
        bool sector;
    };
    const Row rows[] = {
        {"D2, customer build, EEPROM", true, true, true, false, S::Pass, true},
        {"D2, customer build, no EEPROM", true, false, true, false, S::Pass, true},
        {"D2, no customer build, EEPROM", true, true, false, false, S::Pass, false},
        {"D2, no customer build, no EEPROM, not at HDD", true, false, false, false, S::Fail, false},
        {"revision 65, customer build, no EEPROM, at HDD", false, false, true, true, S::Pass, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimBridge& bridge = AddChip8(row.d2, row.eeprom);
        MPBrevikCustomer.store(row.customer ? 1 : 0);
        MPEEPROMAtHDD.store(row.atHdd ? 1 : 0);
        settings_.EnFWUpdate = 0;
        settings_.EnEEPROMUpdate = 1;
        failed_ = false;
        image_.fill(0x11);
        FirmwareAndEEPROMStage(Context(bridge, 8, 0, 0));
        EXPECT_EQ(Record().EEPROMStatus, row.status);
        EXPECT_EQ(failed_, row.status == S::Fail);
        const bool marked = row.d2 && row.customer;
        const Bytes sector = ParameterSector(bridge);
        EXPECT_EQ(sector[0] == kGuardPair[0], row.sector);
        if (row.sector) {
            EXPECT_EQ(sector[128 + 124] & 0x20, 0x20);
        }
        if (row.eeprom) {
            EXPECT_EQ(bridge.Flash().Eeprom()[124], marked ? 0x31 : 0x11);
        }
        EXPECT_EQ(sim::FindDiskResidentArea(*bridge.Master()).has_value(), marked) << "the built-in firmware";
    }
}

}  // namespace
}  // namespace kmp
