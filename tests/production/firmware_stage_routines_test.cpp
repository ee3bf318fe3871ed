// The firmware and EEPROM stage with its routines running as they are, on bench bridges: the
// preparation each chip family does before its routine, and what reaches the bridge.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/firmware_buffer.h"
#include "device/process_values.h"
#include "device/standard_commands.h"
#include "device/vendor_commands.h"
#include "production/firmware_stage.h"
#include "production/process_settings.h"
#include "sim/disk_resident_area.h"
#include "sim/firmware_banks.h"
#include "support/two_bank_files.h"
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
                                                                   const std::string path = Record().DiskPath;
                                                                   if (restart) {
                                                                       (void)WriteBuffer(path, 0, 0x0F, 0, {});
                                                                   } else {
                                                                       (void)ResetBridge(path);
                                                                   }
                                                                   bench().Clock().AdvanceUs(3'000'000);
                                                                   return bridge_->Present();
                                                               }});
        return *context_;
    }
    PortData Record() { return table_.Slot(0).Snapshot(); }
    sim::FirmwareBankFlash& AddBanks(sim::FirmwareBankConfig config, std::string model, std::uint8_t flashInfo = 0) {
        sim::BridgeConfig bridge;
        bridge.model = std::move(model);
        bridge.usb.serial = "SR" + std::to_string(bench().BridgeCount());
        bridge.flashInfoByte = flashInfo;
        bridge.flash = sim::FirmwareBankFactory(std::move(config), bench().Clock());
        sim::SimBridge& b = bench().AddBridge(std::move(bridge));
        bridge_ = &b;
        return *sim::FirmwareBanksOf(b);
    }
    // Where the first command starting with `prefix` stands in the log; SIZE_MAX when none.
    std::size_t FirstAt(const Bytes& prefix) {
        const auto& log = bench().Log().Entries();
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].cdb.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), log[i].cdb.begin())) return i;
        }
        return SIZE_MAX;
    }
    std::size_t LastAt(const Bytes& prefix) {
        const auto& log = bench().Log().Entries();
        for (std::size_t i = log.size(); i-- > 0;) {
            if (log[i].cdb.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), log[i].cdb.begin())) return i;
        }
        return SIZE_MAX;
    }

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

// ---- The combined path's preparation per family ----

// A bridge of 25 or 27-29 in ROM state (info byte 6 = 0) takes its manufacturing image first.
TEST_F(StageRoutines, RomStateOf25And27To29SendsTheManufacturingImage) {
    struct Row {
        ChipCode chip;
        const char* model;
        const char* image;
        std::uint32_t romCapacity;
    };
    const Row rows[] = {
        {25, "d403", "DVR381_ROM0_MFG", 0xC400},
        {27, "d466", "DVR466_ROM0_MFG", 0x10000},
        {28, "d479", "DVR479_ROM0_MFG", 0x10000},
        {29, "d688", "DVR479_ROM0_MFG", 0x10000},
    };
    const Bytes file = test::PatternBytes(0x10600, 70);
    ASSERT_EQ(LoadFirmwareImage(file), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(int{row.chip});
        const std::uint32_t size = row.chip == 25 ? 0xC400 : 0x10400;
        auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K,
                                .romByte6 = 0,
                                .romImage = row.image,
                                .romCapacity = row.romCapacity,
                                .firmwareByte6 = 1,
                                .downloadCapacity = size,
                                .runningCapacity = size},
                               row.model);
        ASSERT_EQ(banks.State(), sim::RunState::Rom);
        settings_.EnFWUpdate = 1;
        settings_.EnEEPROMUpdate = 0;
        failed_ = false;
        bench().Log().Clear();
        FirmwareAndEEPROMStage(Context(*bridge_, row.chip));
        EXPECT_EQ(Record().FirmwareStatus, S::Pass);
        ASSERT_EQ(banks.ManufacturingImages().size(), 1u);
        EXPECT_TRUE(banks.ManufacturingImages()[0].started);
        EXPECT_EQ(banks.Contents(0x400, size - 0x400), Bytes(file.begin() + 0x400, file.begin() + size));
    }
}

// Chip 26 revision 2 with a large image: the chip operation before the first WRITE BUFFER,
// then the file's C600h-105FFh in flash 10000h-13FFFh. A file of the plain size gets neither.
TEST_F(StageRoutines, Chip26LargeImageRunsTheChipOperationAndWritesTheSecondArea) {
    for (const std::size_t length : {std::size_t{0x10600}, std::size_t{0xC600}}) {
        SCOPED_TRACE(length);
        const bool large = length == 0x10600;
        auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K,
                                .flash = test::PatternBytes(0x1000, 75),
                                .firmwareByte6 = 1,
                                .downloadCapacity = 0xC400,
                                .runningCapacity = 0xC400,
                                .largeLayout = true},
                               "d340", 0x10);
        const Bytes file = test::PatternBytes(length, 76);
        ASSERT_EQ(LoadFirmwareImage(file), 1);
        settings_.EnFWUpdate = 1;
        settings_.EnEEPROMUpdate = 0;
        failed_ = false;
        bench().Log().Clear();
        FirmwareAndEEPROMStage(Context(*bridge_, 26, 2));
        const std::size_t chipOp = FirstAt({0xFF, 0x04, 0xC8, 0x02});
        const std::size_t finish = FirstAt({0xFF, 0x04, 0xC8, 0x01});
        if (!large) {
            EXPECT_EQ(chipOp, SIZE_MAX);
            EXPECT_EQ(banks.Contents(0x10000, 0x4000), Bytes(0x4000, 0xFF));
            continue;
        }
        EXPECT_EQ(Record().FirmwareStatus, S::Pass);
        ASSERT_NE(chipOp, SIZE_MAX);
        EXPECT_LT(finish, FirstAt({0x3B})) << "finished before the first WRITE BUFFER";
        EXPECT_EQ(banks.Contents(0x10000, 0x4000), Bytes(file.begin() + 0xC600, file.begin() + 0x10600));
    }
}

// Chip 13, and only chip 13, gets FF 04 25h before its update touches the flash.
TEST_F(StageRoutines, Chip13SendsCommand25BeforeItsUpdate) {
    struct Row {
        ChipCode chip;
        const char* model;
    };
    ASSERT_EQ(LoadFirmwareImage(test::PatternBytes(0x8000, 71)), 1);
    for (const Row row : {Row{13, "d143"}, Row{12, "d143"}}) {
        SCOPED_TRACE(int{row.chip});
        sim::SimBridge& bridge = AddSerialFlashBridge("W25X40", row.model);
        settings_.EnFWUpdate = 1;
        settings_.EnEEPROMUpdate = 1;
        failed_ = false;
        bench().Log().Clear();
        FirmwareAndEEPROMStage(Context(bridge, row.chip));
        const std::size_t command25 = FirstAt({0xFF, 0x04, 0x25});
        if (row.chip != 13) {
            EXPECT_EQ(command25, SIZE_MAX);
            continue;
        }
        ASSERT_NE(command25, SIZE_MAX);
        // Before the first erase or write of either engine.
        for (const Bytes& write : {Bytes{0xFF, 0x04, 0x14}, Bytes{0xFF, 0x04, 0x11}, Bytes{0xDF, 0x00}}) {
            EXPECT_LT(command25, FirstAt(write)) << int{write[2]};
        }
        EXPECT_NE(FirstAt({0xFF, 0x04, 0x11}) + FirstAt({0xDF, 0x00}), 2 * SIZE_MAX) << "the update wrote";
    }
}

// The SST write runs for flash kind 4 only when the ID answers BFh 25h.
TEST_F(StageRoutines, SstProbeNeedsBothIdBytes) {
    struct Row {
        const char* name;
        std::int8_t kind;
        std::vector<std::uint8_t> id;  // empty: the part's own
        bool sst;
    };
    const Row rows[] = {
        {"SST part of kind 4", 4, {}, true},
        {"kind 4 answering BEh 25h", 4, {0xBE, 0x25, 0x8D}, false},
        {"kind 4 answering BFh 26h", 4, {0xBF, 0x26, 0x8D}, false},
        {"SST part of another kind", 3, {}, false},
    };
    ASSERT_EQ(LoadFirmwareImage(test::PatternBytes(0x8000, 72)), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimBridge& bridge = AddSerialFlashBridge("SST25VF040B", "d768");
        if (!row.id.empty()) {
            engine().WithFlash([&](sim::SerialNorFlash& nor) {
                nor.SetIdSequence({row.id});
                return 0;
            });
        }
        settings_.EnFWUpdate = 1;
        settings_.EnEEPROMUpdate = 1;
        failed_ = false;
        StageContext& context = Context(bridge, 4);
        table_.Slot(0).Update([&](PortData& r) { r.FlashKind = row.kind; });
        bench().Log().Clear();
        FirmwareAndEEPROMStage(context);
        // The SST word program goes over the raw SPI commands; the page program over FF 04 11h.
        EXPECT_EQ(FirstAt({0xFF, 0x04, 0x11}) == SIZE_MAX, row.sst);
    }
}

// A clone product's follow-up: after the WRITE BUFFER restart, the standby timer of the
// settings (EnDVR228StandbyTime on) or the state the update saved goes back to the bridge.
TEST_F(StageRoutines, CloneFollowUpSendsTheStandbyAfterTheRestart) {
    struct Row {
        const char* name;
        bool ee;
        bool dvrStandby;
        std::uint8_t flag;
        std::uint32_t timer;  // 100 ms units
    };
    const Row rows[] = {
        {"configuration with the DVR standby on: the settings' timer", true, true, 1, 7 * 600},
        {"firmware only: the saved state", false, false, 1, 5 * 600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes present = test::TwoBankFileBytes(73, false);
        auto& banks = AddBanks({.flash = present, .romLetter = 'b', .romImage = "DVR247_ROM0_MFG"}, "d247");
        (void)banks;
        EnDVR228StandbyTime.store(1);
        ASSERT_EQ(SetStandbyTimer(bridge_->InterfacePath(), 5), 1);
        EnDVR228StandbyTime.store(row.dvrStandby ? 1 : 0);
        ASSERT_EQ(LoadFirmwareImage(test::TwoBankFileBytes(74, true)), 1);
        settings_.EnFWUpdate = 1;
        settings_.EnEEPROMUpdate = row.ee ? 1 : 0;
        settings_.EnCloneProduct = 1;
        settings_.StandbyTimer = 7;
        failed_ = false;
        relinks_.clear();
        bench().Log().Clear();
        FirmwareAndEEPROMStage(Context(*bridge_, 22));
        EXPECT_EQ(Record().FirmwareStatus, S::Pass);
        ASSERT_FALSE(relinks_.empty());
        EXPECT_TRUE(relinks_.back()) << "the WRITE BUFFER restart comes last";
        const std::size_t restart = LastAt({0x3B, 0x0F});
        const std::size_t standby = LastAt({0x55});
        ASSERT_NE(restart, SIZE_MAX);
        ASSERT_NE(standby, SIZE_MAX);
        EXPECT_GT(standby, restart);
        EXPECT_EQ(bridge_->ModePageStandby().flag, row.flag);
        EXPECT_EQ(bridge_->ModePageStandby().timer, row.timer);
    }
}

}  // namespace
}  // namespace kmp
