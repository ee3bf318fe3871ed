// What the updates' read-back compares cover: one flash cell that keeps a written byte wrong
// fails every update whose compare reaches it and no update whose compare leaves it out.
#include <gtest/gtest.h>

#include <functional>

#include "device/firmware_buffer.h"
#include "device/flash_update.h"
#include "device/iup0.h"
#include "device/two_bank_image.h"
#include "device/write_buffer_download.h"
#include "device/write_buffer_download_chip26.h"
#include "sim/firmware_banks.h"
#include "support/firmware_files.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ReadBackCompare : public test::FlashFixture {
protected:
    ~ReadBackCompare() override { ClearFirmwareImage(); }

    sim::FirmwareBankFlash& AddBanks(sim::FirmwareBankConfig config, std::string model) {
        sim::BridgeConfig bridge;
        bridge.model = std::move(model);
        bridge.usb.serial = "RB" + std::to_string(bench().BridgeCount());
        bridge.flash = sim::FirmwareBankFactory(std::move(config), bench().Clock());
        sim::SimBridge& b = bench().AddBridge(std::move(bridge));
        bankPath_ = b.InterfacePath();
        return *sim::FirmwareBanksOf(b);
    }
    static void ChangeAfterWrite(sim::BridgeFlashEngine& engine, std::uint32_t at) {
        engine.WithFlash([at](sim::SerialNorFlash& nor) {
            nor.SetChangedAfterWrite(at);
            return 0;
        });
    }

    std::string bankPath_;
};

Iup0Block StandbyBlock() {
    Iup0Block block{};
    BuildIup0Block(block, 5, true);
    return block;
}

TEST_F(ReadBackCompare, TwoBankDownload) {
    struct Row {
        const char* name;
        bool rom;
        std::uint32_t at;
        int expected;
        bool modeUnreadable = false;  // the info block fails after the manufacturing image's start
    };
    const Row rows[] = {
        {"bank 2 after ROM state: the whole 40000h is compared", true, 0x30000, 0},
        {"bank 2 after ROM state, whatever the mode reads", true, 0x30000, 0, true},
        {"bank 2 of running firmware: only bank 1 is compared", false, 0x30000, 1},
        {"the sealed header of bank 1 is left out", false, 0x300, 1},
        {"the sealed header of bank 2 is left out", true, 0x20300, 1},
        {"400h, the first byte after the header", false, 0x400, 0},
        {"9FFh, inside the configuration", false, 0x9FF, 0},
        {"400h after ROM state", true, 0x400, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& banks = row.rom ? AddBanks({.romImage = "DVR228_ROM0_MFG"}, "d228")
                              : AddBanks({.flash = test::MakeTwoBankFile(60)}, "d228");
        ChangeAfterWrite(banks.Engine(), row.at);
        if (row.modeUnreadable) {
            // The first read picks the manufacturing image; the two after the download fail.
            for (const std::uint32_t nth : {2u, 3u}) {
                bench().Bridge(bench().BridgeCount() - 1)
                    .Faults()
                    .Add({.cdbPrefix = {0xE0, 0xF4, 0xE7}, .when = sim::FaultWhen::Nth, .nth = nth,
                          .kind = sim::FaultKind::CheckCondition});
            }
        }
        Bytes image = test::MakeTwoBankFile(61);
        if (row.rom) SealTwoBankImage(image);
        EXPECT_EQ(UpdateFirmwareTwoBank(bankPath_, 0, image, row.rom, StandbyBlock()), row.expected);
        const Bytes flash = banks.Contents(row.at, 1);
        EXPECT_EQ(flash[0], static_cast<std::uint8_t>(~image[row.at])) << "the fault took effect";
    }
}

TEST_F(ReadBackCompare, PiecesOf1K) {
    struct Row {
        ChipCode chip;
        const char* model;
        std::uint32_t at;
        int expected;
    };
    const Row rows[] = {
        {25, "d403", 0x300, 1},  {25, "d403", 0x400, 0}, {25, "d403", 0x5FF, 0},
        {27, "d466", 0x400, 0},  {27, "d466", 0x5FF, 0}, {27, "d466", 0x103FF, 0},
        {27, "d466", 0x200, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.chip) + " at " + std::to_string(row.at));
        const std::uint32_t size = row.chip == 25 ? 0xC400 : 0x10400;
        auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K, .flash = test::PatternBytes(0x12000, 62),
                                .firmwareByte6 = 1, .downloadCapacity = size, .runningCapacity = size},
                               row.model);
        ChangeAfterWrite(banks.Engine(), row.at);
        const Bytes file = test::PatternBytes(0x10600, 63);
        const Update1KRequest request{.chip = row.chip, .size = size, .sectorAddress = row.chip == 25 ? 0xD000u : 0x11000u,
                                      .firmwareSwitch = true, .firmware = file};
        EXPECT_EQ(UpdateFirmware1K(bankPath_, request), row.expected);
    }
}

TEST_F(ReadBackCompare, Chip26SecondArea) {
    for (const std::uint32_t at : {0x10000u, 0x11234u, 0x13FFFu}) {
        SCOPED_TRACE(at);
        auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K, .flash = Bytes(0x14000, 0xFF),
                                .firmwareByte6 = 1, .downloadCapacity = 0xC400, .runningCapacity = 0xC400},
                               "d340");
        const Bytes file = test::PatternBytes(0x10600, 64);
        // The first area as the bridge keeps it: its header at E00h, then 0-1FFh, then the rest.
        Bytes layout(0xD000, 0xFF);
        std::copy_n(file.begin(), 0x200, layout.begin() + 0xE00);
        std::copy_n(file.begin() + 0x200, 0x200, layout.begin());
        std::copy_n(file.begin() + 0x400, 0xC000, layout.begin() + 0x1000);
        banks.Fill(0, layout);
        EXPECT_EQ(WriteChip26SecondArea(bankPath_, file, 0), 1) << "without the fault";
        ChangeAfterWrite(banks.Engine(), at);
        EXPECT_EQ(WriteChip26SecondArea(bankPath_, file, 0), 0);
    }
}

TEST_F(ReadBackCompare, SecondHalfOfAnSpiImage) {
    struct Row {
        const char* name;
        std::function<int(const std::string&)> update;
        std::uint32_t at;
    };
    EEPROMImage config{};
    config.fill(0x3C);
    const Row rows[] = {
        {"firmware from 0, second 16 KB", [](const std::string& p) { return UpdateSpiFirmware(p); }, 0x4000},
        {"firmware from 0, last byte", [](const std::string& p) { return UpdateSpiFirmware(p); }, 0x7FFF},
        {"48 KB image, second piece", [&](const std::string& p) { return UpdateSpi48K(p, true, true, config, false); },
         0x7FFF},
        {"48 KB image, configuration piece", [&](const std::string& p) { return UpdateSpi48K(p, true, true, config, false); },
         0x8010},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AddSerialFlashBridge("PM25LV040", "d768");
        ASSERT_EQ(LoadFirmwareImage(test::PatternBytes(0x8000, 65)), 1);
        EXPECT_EQ(row.update(path()), 1) << "without the fault";
        ChangeAfterWrite(engine(), row.at);
        EXPECT_EQ(row.update(path()), 0);
    }
}

}  // namespace
}  // namespace kmp
