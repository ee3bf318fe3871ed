// Chip 26's decisions before its driver, the ROM-state rule of the 1K-piece chips, and the
// second firmware area of a large image.
#include <gtest/gtest.h>

#include "device/write_buffer_download_chip26.h"
#include "sim/firmware_banks.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// F4h E7h in bytes 0 and 1 mark the block as filled in by the bridge. Bytes 6 and 7 are the two
// that the ROM and bank decisions read.
InfoBlock Info(std::uint8_t byte6, std::uint8_t byte7) {
    InfoBlock info;
    info.bytes[0] = 0xF4;
    info.bytes[1] = 0xE7;
    info.bytes[6] = byte6;
    info.bytes[7] = byte7;
    return info;
}

TEST(Chip26Plan, RomStateLargeImageAndSectorAddress) {
    struct Case {
        const char* name;
        std::uint8_t revision, byte6, byte7;
        std::size_t length;
        bool firmwareSwitch;
        bool rom, large;
        std::uint32_t address;
    };
    // A firmware update moves the sector to the other bank: bank 0 goes from D000h to 1D000h, bank
    // 1 the other way. Without firmware it stays where the current bank has it. Revision 1, ROM
    // state and a large image use D000h, and 10600h counts as large only for revision 2.
    const Case cases[] = {
        {"rev 2, bank 0, firmware on, C600h file", 2, 1, 0, 0xC600, true, false, false, 0x1D000},
        {"rev 2, bank 0, firmware off", 2, 1, 0, 0, false, false, false, 0xD000},
        {"rev 2, bank 1, firmware off", 2, 1, 1, 0, false, false, false, 0x1D000},
        {"rev 2, bank 1, firmware on", 2, 1, 1, 0xC600, true, false, false, 0xD000},
        {"rev 2, large image", 2, 1, 0, 0x10600, true, false, true, 0xD000},
        {"rev 2, ROM", 2, 1, 0xFF, 0xC600, true, true, false, 0xD000},
        {"rev 1, byte 6 = 0 is ROM", 1, 0, 0, 0x10600, true, true, false, 0xD000},
        {"rev 1, running", 1, 1, 0xFF, 0x10600, true, false, false, 0xD000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Chip26Plan plan = PlanChip26(Info(c.byte6, c.byte7), c.revision, c.length, c.firmwareSwitch);
        EXPECT_EQ(plan.romState, c.rom);
        EXPECT_EQ(plan.largeImage, c.large);
        EXPECT_EQ(plan.sectorAddress, c.address);
    }
}

TEST(RomState1K, ByFamily) {
    EXPECT_TRUE(RomState1K(27, std::nullopt, 0)) << "an unread info block";
    EXPECT_TRUE(RomState1K(25, Info(0, 0), 0));
    EXPECT_FALSE(RomState1K(28, Info(1, 0), 0));
    // Byte 6 = 1 alone would mean running firmware. Clearing the F4h mark must outweigh it.
    InfoBlock unmarked = Info(1, 0);
    unmarked.bytes[0] = 0;
    EXPECT_TRUE(RomState1K(29, unmarked, 0));
    // Chip 26 is judged by byte 7 = FFh in revision 2 and by byte 6 = 0 in revision 1, so Info(0,
    // 0) gives opposite answers below.
    EXPECT_TRUE(RomState1K(26, Info(1, 0xFF), 2));
    EXPECT_FALSE(RomState1K(26, Info(0, 0), 2));
    EXPECT_TRUE(RomState1K(26, Info(0, 0), 1));
}

class SecondArea : public test::FlashFixture {};

TEST_F(SecondArea, WrittenInSectorPiecesAndTheLayoutCompared) {
    const Bytes file = test::PatternBytes(0x10600, 41);
    Bytes flash(0x14000, 0xFF);
    // This is the layout the function compares with before writing: file bytes 0 to 1FFh at E00h,
    // and 400h to C3FFh from 1000h on. The second area starts at file offset C600h, and 10600h -
    // C600h = 4000h bytes go to 10000h.
    std::copy_n(file.begin(), 0x200, flash.begin() + 0xE00);
    std::copy_n(file.begin() + 0x400, 0xC000, flash.begin() + 0x1000);
    sim::BridgeConfig config;
    config.model = "d340";
    config.flash = sim::FirmwareBankFactory({.boundary = sim::DownloadBoundary::Pieces1K, .flash = flash},
                                            bench().Clock());
    sim::SimBridge& bridge = bench().AddBridge(std::move(config));
    auto& banks = *sim::FirmwareBanksOf(bridge);
    EXPECT_EQ(WriteChip26SecondArea(bridge.InterfacePath(), file, 5), 1);
    EXPECT_EQ(banks.Contents(0x10000, 0x4000), Bytes(file.begin() + 0xC600, file.end()));
    EXPECT_EQ(Logged({0xDF, 0x01}).size(), 1u) << "flash type 5 has 32 KB sectors: one piece";
    bench().Log().Clear();
    EXPECT_EQ(WriteChip26SecondArea(bridge.InterfacePath(), file, 0), 1);
    // 4000h / 1000h = 4 pieces, counted from the cleared log.
    EXPECT_EQ(Logged({0xDF, 0x01}).size(), 4u) << "4 KB sectors";
    Bytes other = file;
    // File offset 500h lies in the compared part, at flash address 1100h, where the flash still
    // has the old byte.
    other[0x500] ^= 0xFF;
    EXPECT_EQ(WriteChip26SecondArea(bridge.InterfacePath(), other, 0), 0) << "the firmware differs";
    EXPECT_EQ(WriteChip26SecondArea(bridge.InterfacePath(), std::span(file).first(0x105FF), 0), 0);
}

}  // namespace
}  // namespace kmp
