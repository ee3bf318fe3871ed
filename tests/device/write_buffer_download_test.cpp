// WRITE BUFFER downloads on the bench: the manufacturing image a ROM takes, the two-bank
// engine with its IUP0 block and retries, and the 1K-piece drivers of chip codes 25-29.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "device/firmware_check_readback.h"
#include "device/iup0.h"
#include "device/two_bank_image.h"
#include "device/vendor_commands.h"
#include "device/write_buffer_download.h"
#include "resources/firmware_resources.h"
#include "sim/firmware_banks.h"
#include "sim/placeholder_images.h"
#include "support/firmware_files.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts a simulated bridge with firmware banks on the bench, so that a test can run a driver and
// then look at the flash contents, the bridge state and the command log.
class Download : public test::FlashFixture {
protected:
    // Each call adds another bridge and points path_ and bridge_ at it, so tests that loop work on
    // the newest one. The returned banks belong to the bridge, not to the caller.
    sim::FirmwareBankFlash& AddBanks(sim::FirmwareBankConfig config, std::string model = "d228") {
        sim::BridgeConfig bridge;
        bridge.model = std::move(model);
        // The number of bridges so far makes the serial differ for each one added: DL0, DL1 and so
        // on.
        bridge.usb.serial = "DL" + std::to_string(bench().BridgeCount());
        bridge.flash = sim::FirmwareBankFactory(std::move(config), bench().Clock());
        sim::SimBridge& b = bench().AddBridge(std::move(bridge));
        path_ = b.InterfacePath();
        bridge_ = &b;
        return *sim::FirmwareBanksOf(b);
    }
    // Counts WRITE BUFFER commands, opcode 3Bh, with the given mode in byte 1: 06h activates a
    // manufacturing image, 0Eh carries a firmware piece. The size test comes first so that a
    // shorter CDB is not read past its end.
    std::size_t Sent(std::uint8_t mode) {
        std::size_t n = 0;
        for (const auto& c : bench().Log().Entries()) n += c.cdb.size() >= 2 && c.cdb[0] == 0x3B && c.cdb[1] == mode;
        return n;
    }
    std::string path_;
    // Not owned, and null until AddBanks runs. Tests use it to add faults to the bridge.
    sim::SimBridge* bridge_ = nullptr;
};

TEST(MfgImage, SelectionByRomNumberLetterAndRevision) {
    struct Case {
        // In the order chip code, ROM number, ROM letter, revision. For chips 21 to 24 the number
        // and letter decide, for 26 the revision does, and chips 28 and 29 share one image.
        MfgSelector selector;
        const char* name;  // nullptr: none
    };
    const Case cases[] = {
        {{21, 0, 'a', 0}, "DVR228_ROM0_MFG"}, {{22, 0, 'b', 0}, "DVR247_ROM0_MFG"},
        {{23, 1, 'a', 0}, "DVR228_ROM1_MFG"}, {{24, 1, 'b', 0}, "DVR247_ROM1_MFG"},
        {{21, 1, 'c', 0}, "DVR261_ROM1_MFG"}, {{21, 1, 'e', 0}, "DVR275_ROM1_MFG"},
        {{21, 1, 'd', 0}, nullptr},           {{21, 2, 'a', 0}, nullptr},
        {{21, 0, 'c', 0}, nullptr},           {{25, 0, 0, 0}, "DVR381_ROM0_MFG"},
        {{26, 0, 0, 1}, "DVR340_ROM_MFG_A0"}, {{26, 0, 0, 2}, "DVR340_ROM_MFG_A1"},
        {{26, 0, 0, 3}, nullptr},             {{27, 0, 0, 0}, "DVR466_ROM0_MFG"},
        {{28, 0, 0, 0}, "DVR479_ROM0_MFG"},   {{29, 0, 0, 0}, "DVR479_ROM0_MFG"},
        {{20, 0, 'a', 0}, nullptr},
    };
    for (const Case& c : cases) {
        const auto name = MfgImageName(c.selector);
        SCOPED_TRACE(c.name ? c.name : "none");
        if (c.name == nullptr) {
            EXPECT_FALSE(name);
        } else {
            ASSERT_TRUE(name);
            EXPECT_EQ(*name, c.name);
            // The size listed for the name must equal the size expected for the chip, since an
            // image of another size is not loaded.
            EXPECT_EQ(resources::FirmwareResourceSize(*name), MfgImageSize(c.selector.chip));
        }
    }
}

// Answers each request, whatever the name, with a placeholder of one fixed size, so a test can
// make the size wrong by a single byte.
class OneImage final : public platform::Resources {
public:
    explicit OneImage(std::size_t size) : size_(size) {}
    std::optional<std::vector<std::uint8_t>> Load(std::string_view, std::string_view name) override {
        // The placeholder is made from the requested name, which lets the test below tell which
        // image LoadMfgImage asked for.
        return sim::MakePlaceholderImage(name, size_);
    }
    std::size_t size_;
};

TEST(MfgImage, LoadedOnlyAtItsExactSize) {
    // The EEh fill makes a copy visible: it must survive a refused load.
    Bytes destination(0x10000, 0xEE);
    {
        OneImage wrong(0x10001);
        // The provider is declared before the scope that points to it, so the scope ends first and
        // does not outlive it.
        platform::ScopedServices scope({.resources = &wrong});
        EXPECT_EQ(LoadMfgImage(destination, {21, 0, 'a', 0}), 0u);
        EXPECT_EQ(destination[0], 0xEE) << "nothing copied";
    }
    {
        OneImage right(0x10000);
        platform::ScopedServices scope({.resources = &right});
        EXPECT_EQ(LoadMfgImage(destination, {21, 0, 'a', 0}), 0x10000u);
        EXPECT_TRUE(sim::IsPlaceholderFor(destination, "DVR228_ROM0_MFG"));
        // One byte too small for the 10000h image, so the load must return 0 and not copy a part.
        Bytes small(0xFFFF);
        EXPECT_EQ(LoadMfgImage(small, {21, 0, 'a', 0}), 0u) << "never past the destination";
    }
    platform::ScopedServices none({});
    EXPECT_EQ(LoadMfgImage(destination, {21, 0, 'a', 0}), 0u) << "no built-in images";
}

TEST(FolderResources, ExactNameAndSize) {
    // The process id keeps test runs that overlap in time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("kmp-res-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto write = [&](const std::string& name, std::size_t size) {
        // The temporary stream closes at the end of the statement, so the file has its full size
        // before the provider reads it.
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'z');
    };
    write("DVR228_ROM0_MFG.bin", 65536);
    write("DVR247_ROM0_MFG.bin", 65535);
    write("DVN784FW.bin", 32768);
    write("OTHER.bin", 16);
    resources::FolderResources provider(folder);
    EXPECT_EQ(provider.Load("FW", "DVR228_ROM0_MFG").value_or(Bytes{}).size(), 65536u);
    EXPECT_FALSE(provider.Load("FW", "DVR247_ROM0_MFG")) << "a size other than the table's is missing";
    EXPECT_EQ(provider.Load("FW", "DVN784FW").value_or(Bytes{}).size(), 32768u);
    EXPECT_FALSE(provider.Load("FW", "OTHER")) << "only names of the table";
    EXPECT_FALSE(provider.Load("FW", "dvr228_rom0_mfg")) << "exact names";
    // The right name under another resource type finds nothing.
    EXPECT_FALSE(provider.Load("ICON", "DVR228_ROM0_MFG"));
    // This name is in the table, but the folder has no such file.
    EXPECT_FALSE(provider.Load("FW", "DVR466_ROM0_MFG"));
    std::filesystem::remove_all(folder);
}

// One valid IUP0 block for the tests that need one: the strict bridge accepts it as built and
// refuses it with a single bit changed.
Iup0Block StandbyBlock() {
    Iup0Block block{};
    BuildIup0Block(block, 5, true);
    return block;
}

TEST_F(Download, RomStateTakesItsManufacturingImageThenTheSealedImage) {
    auto& banks = AddBanks({.romNumber = 1, .romImage = "DVR228_ROM1_MFG", .strict = true});
    // The rest only means something from ROM state, which the bridge is in because no flash
    // contents were given.
    ASSERT_EQ(banks.State(), sim::RunState::Rom);
    Bytes image = test::MakeTwoBankFile(3);
    // Sealing changes the image, so it has to come before the update and before the comparison
    // with the flash.
    SealTwoBankImage(image);
    const Iup0Block iup0 = StandbyBlock();
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, iup0), 1);
    EXPECT_EQ(banks.Contents(0, kTwoBankSize), image);
    // The IUP0 block is the last 4 KB of the 46000h download: 45000h / 1000h = 69, which makes it
    // the 70th piece.
    EXPECT_EQ(banks.Contents(0x45000, 4096), Bytes(iup0.begin(), iup0.end()));
    ASSERT_EQ(banks.ManufacturingImages().size(), 1u);
    // Receiving the image is not enough; the bridge must also have started it, or it could not
    // take the firmware pieces.
    EXPECT_TRUE(banks.ManufacturingImages()[0].started);
    EXPECT_EQ(Sent(0x0E), 0x46000u / 4096u) << "46000h in 70 pieces";
}

TEST_F(Download, RomWithoutAnImageSendsNothing) {
    // ROM number 1 with letter 'd' has no manufacturing image, as the selection table above shows.
    // The driver must find that out before it sends or erases anything.
    AddBanks({.romLetter = 'd', .romNumber = 1});
    Bytes image = test::MakeTwoBankFile(4);
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, StandbyBlock()), 0);
    EXPECT_EQ(Sent(0x06) + Sent(0x0E), 0u);
    EXPECT_EQ(Logged({0xDF}).size(), 0u) << "no erase";
}

TEST_F(Download, ARomThatIsNotStartedStaysInRomState) {
    // The bridge's ROM wants the 'b' image, but its info block says 'a'.
    auto& banks = AddBanks({.romImage = "DVR247_ROM0_MFG"});
    Bytes image = test::MakeTwoBankFile(5);
    SealTwoBankImage(image);
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, StandbyBlock()), 0);
    EXPECT_EQ(banks.State(), sim::RunState::Rom);
    EXPECT_EQ(Sent(0x0E), 0u);
}

TEST_F(Download, ARetryInRomStateDoesNotResendTheManufacturingImage) {
    auto& banks = AddBanks({.strict = true});
    Bytes image = test::MakeTwoBankFile(6);
    SealTwoBankImage(image);
    // The first read-back fails, so the driver tries again with the manufacturing image running.
    bridge_->Faults().Add({.cdbPrefix = {0x3C, 0x01, 0x00}, .when = sim::FaultWhen::Nth, .nth = 1,
                           .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, StandbyBlock()), 1);
    // One image for two attempts: the retry must look at the current state and not at the state
    // the update started from.
    EXPECT_EQ(banks.ManufacturingImages().size(), 1u);
    EXPECT_EQ(banks.Contents(0, kTwoBankSize), image);
}

// A bridge taken for ROM state that answers with its running firmware's descriptor (its info
// block failed to read) on the first attempt is left untouched: no erase, no download.
TEST_F(Download, RunningFirmwareTakenForRomStateIsNotErased) {
    struct Row {
        ChipCode chip;
        const char* model;
    };
    for (const Row row : {Row{22, "d228"}, Row{25, "d403"}, Row{27, "d466"}}) {
        SCOPED_TRACE(int{row.chip});
        const bool twoBank = row.chip < 25;
        const Bytes old = twoBank ? test::MakeTwoBankFile(30) : test::PatternBytes(0x12000, 31);
        auto& banks = twoBank ? AddBanks({.flash = old})
                              : AddBanks({.boundary = sim::DownloadBoundary::Pieces1K, .flash = old, .firmwareByte6 = 1,
                                          .downloadCapacity = row.chip == 25 ? 0xC400u : 0x10400u,
                                          .runningCapacity = row.chip == 25 ? 0xC400u : 0x10400u},
                                         row.model);
        bench().Log().Clear();
        if (twoBank) {
            Bytes image = test::MakeTwoBankFile(32);
            SealTwoBankImage(image);
            EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, StandbyBlock()), 0);
        } else {
            const Bytes file = test::PatternBytes(0x10600, 33);
            const std::size_t size = row.chip == 25 ? 0xC400 : 0x10400;
            EXPECT_EQ(UpdateFirmware1K(path_, {.chip = row.chip, .size = size, .romState = true,
                                               .sectorAddress = row.chip == 25 ? 0xD000u : 0x11000u,
                                               .firmwareSwitch = true, .firmware = file}),
                      0);
        }
        EXPECT_EQ(Sent(0x06) + Sent(0x0E), 0u);
        EXPECT_EQ(Logged({0xDF, 0x03}).size(), 0u) << "no chip erase";
        EXPECT_EQ(banks.Contents(0, old.size()), old);
    }
}

// The ROM path has three attempts: the first two read back wrong, the third passes. The
// manufacturing image goes once; each attempt erases and downloads again.
TEST_F(Download, RomPathPassesOnItsThirdAttempt) {
    auto& banks = AddBanks({.strict = true});
    Bytes image = test::MakeTwoBankFile(34);
    SealTwoBankImage(image);
    for (const std::uint32_t nth : {1u, 2u}) {
        bridge_->Faults().Add({.cdbPrefix = {0x3C, 0x01, 0x00, 0x00, 0x00, 0x00}, .when = sim::FaultWhen::Nth,
                               .nth = nth, .kind = sim::FaultKind::CheckCondition});
    }
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, StandbyBlock()), 1);
    EXPECT_EQ(banks.ManufacturingImages().size(), 1u);
    EXPECT_EQ(Logged({0xDF, 0x03}).size(), 3u) << "an erase per attempt";
    EXPECT_EQ(Sent(0x0E), 3u * 0x46000u / 4096u);
    EXPECT_EQ(banks.Contents(0, kTwoBankSize), image);
}

TEST_F(Download, StrictBridgeRefusesABadSignatureOrIup0) {
    AddBanks({.strict = true});
    Bytes image = test::MakeTwoBankFile(7);
    SealTwoBankImage(image);
    Bytes badSignature = image;
    badSignature[0x20201] ^= 0x01;
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, badSignature, true, StandbyBlock()), 0);
    // The manufacturing image sent by that update still runs: the next updates find the bridge
    // in manufacturing mode, not in ROM state.
    ASSERT_EQ(CheckInfoBlockMode(path_), 1);
    Iup0Block badIup0 = StandbyBlock();
    badIup0[20] ^= 0x01;
    bench().Log().Clear();
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, false, badIup0), 0);
    EXPECT_GT(Sent(0x0E), 0u) << "refused by the bridge, not before sending";
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, false, StandbyBlock()), 1);
}

TEST_F(Download, RunningFirmwareComparesBank1OnlyAndTakesNoIup0) {
    // With flash contents given, the bridge starts with running firmware and not in ROM state.
    const Bytes old = test::MakeTwoBankFile(8);
    auto& banks = AddBanks({.flash = old, .strict = true});
    Bytes image = test::MakeTwoBankFile(9);
    PatchTwoBankConfig(image, {"V", "P", "M", "S"}, false, false, false);
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, false, StandbyBlock()), 1);
    // The whole image must be in the flash, although the driver itself reads back only one bank in
    // this state. The simulator can show both.
    EXPECT_EQ(banks.Contents(0, kTwoBankSize), image);
    EXPECT_EQ(banks.Contents(0x45000, 4), (Bytes{0, 0, 0, 0})) << "no IUP0 outside manufacturing mode";
    EXPECT_EQ(Logged({0xDF, 0x03}).size(), 0u) << "no chip erase";
}

TEST_F(Download, ManufacturingModeErasesAndPlacesTheIup0) {
    // The update below gets false for ROM state, as in the test before. The chip erase and the
    // IUP0 block follow from the bridge being in manufacturing mode.
    auto& banks = AddBanks({.flash = test::MakeTwoBankFile(10), .manufacturingMode = true, .strict = true});
    Bytes image = test::MakeTwoBankFile(11);
    SealTwoBankImage(image);
    const Iup0Block iup0 = StandbyBlock();
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, false, iup0), 1);
    EXPECT_EQ(Logged({0xDF, 0x03}).size(), 1u);
    EXPECT_EQ(banks.Contents(0x45000, 4096), Bytes(iup0.begin(), iup0.end()));
}

TEST_F(Download, NoIup0WhereTheBufferIsTooSmall) {
    // A capacity of 40000h ends before 45000h, where the IUP0 block would go. The download shrinks
    // to 40000h / 1000h = 64 pieces, still succeeds, and leaves the erased FFh at 45000h.
    auto& banks = AddBanks({.downloadCapacity = 0x40000});
    Bytes image = test::MakeTwoBankFile(12);
    SealTwoBankImage(image);
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, StandbyBlock()), 1);
    EXPECT_EQ(Sent(0x0E), 64u);
    EXPECT_EQ(banks.Contents(0x45000, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(Download, AFailedLastPieceIsSentAgainAfterAnotherErase) {
    auto& banks = AddBanks({});
    Bytes image = test::MakeTwoBankFile(15);
    SealTwoBankImage(image);
    // Bytes 3 to 5 of the prefix are the offset 045000h, so the fault hits the last piece, after
    // 69 good ones.
    bridge_->Faults().Add({.cdbPrefix = {0x3B, 0x0E, 0x00, 0x04, 0x50, 0x00}, .when = sim::FaultWhen::Nth, .nth = 1,
                           .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, true, StandbyBlock()), 1);
    // One chip erase for each attempt: the retry starts over from an erased flash and does not
    // resume at the failed piece.
    EXPECT_EQ(Logged({0xDF, 0x03}).size(), 2u);
    EXPECT_EQ(banks.Contents(0, kTwoBankSize), image);
}

TEST_F(Download, ReadBackMismatchFailsAfterThreeAttempts) {
    AddBanks({.flash = test::MakeTwoBankFile(13)});
    Bytes image = test::MakeTwoBankFile(14);
    // No count is given, so every read-back fails and the driver uses up its attempts.
    bridge_->Faults().Add({.cdbPrefix = {0x3C, 0x01, 0x00}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(UpdateFirmwareTwoBank(path_, 0, image, false, StandbyBlock()), 0);
    // Each attempt sends the full 46000h bytes in 70 pieces, so three attempts make 210.
    EXPECT_EQ(Sent(0x0E), 3u * 0x46000u / 4096u);
}

// A chip 27 bridge without firmware. Byte 6 is 0 in ROM state and 1 once firmware runs, the rule
// that RomState1K applies. The ROM takes a 10000h image, and the download after it is 10400h
// bytes, 65 pieces of 1 KB.
sim::FirmwareBankConfig Chip27Rom() {
    return {.boundary = sim::DownloadBoundary::Pieces1K,
            .romByte6 = 0,
            .romImage = "DVR466_ROM0_MFG",
            .romCapacity = 0x10000,
            .firmwareByte6 = 1,
            .downloadCapacity = 0x10400,
            .runningCapacity = 0x10400};
}

TEST_F(Download, OneKPieceReadsTakeTheirOwnBufferUpToItsCapacity) {
    const Bytes flash = test::PatternBytes(0x2000, 18);
    // The two capacities differ so that a read limited by the wrong one gives a wrong length: 800h
    // belongs to buffer 0, C00h to buffer 1.
    AddBanks({.boundary = sim::DownloadBoundary::Pieces1K, .flash = flash, .firmwareByte6 = 1,
              .downloadCapacity = 0x800, .runningCapacity = 0xC00},
             "d466");
    struct Case {
        const char* name;
        std::function<int(const std::string&, std::uint32_t, std::span<std::uint8_t>)> read;
        std::uint8_t id;
        std::size_t capacity;
    };
    // Both functions have the same signature and differ in the buffer they read, which is what the
    // id and capacity columns check.
    const Case cases[] = {{"read-back after a download", ReadBackImage, 0, 0x800},
                          {"firmware check", ReadFirmwareForCheck, 1, 0xC00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench().Log().Clear();
        // Larger than both capacities and filled with EEh, so bytes that the read leaves alone
        // cannot pass for zeroed ones.
        Bytes image(0x1000, 0xEE);
        ASSERT_EQ(c.read(path_, 0, image), 1);
        EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.capacity)),
                  Bytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(c.capacity)));
        EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(c.capacity), image.end()),
                  Bytes(0x1000 - c.capacity, 0x00))
            << "past the capacity the destination is zeroed";
        std::size_t pieces = 0;
        for (const auto& command : bench().Log().Matching({0x3C, 0x01})) {
            EXPECT_EQ(command.cdb[2], c.id);
            ++pieces;
        }
        // 800h / 400h = 2 pieces for the read-back and C00h / 400h = 3 for the check. No piece
        // past the capacity may be asked for.
        EXPECT_EQ(pieces, c.capacity / 1024);
    }
}

TEST_F(Download, Chip27FromRomStateWithItsConfigurationSector) {
    auto& banks = AddBanks(Chip27Rom(), "d466");
    const Bytes file = test::PatternBytes(0x10600, 15);
    // The size covers only the firmware part of the 10600h file. The last 100h bytes belong to the
    // configuration sector and are not part of the download.
    Update1KRequest request{.size = 0x10400, .romState = true, .configSwitch = true, .firmwareSwitch = true,
                            .firmware = file};
    request.config.fill(0x42);
    EXPECT_EQ(UpdateFirmwareD466(path_, request), 1);
    EXPECT_EQ(banks.Contents(0, 0x10400), Bytes(file.begin(), file.begin() + 0x10400));
    // The sector at 11000h has two halves: 100h bytes from the request's config, then file bytes
    // 10500h to 105FFh.
    Bytes sector(0x200, 0x42);
    std::copy(file.begin() + 0x10500, file.begin() + 0x10600, sector.begin() + 0x100);
    EXPECT_EQ(banks.Contents(0x11000, 0x200), sector);
    EXPECT_EQ(Sent(0x0E), 0x10400u / 1024u);
    EXPECT_EQ(UpdateFirmwareD466(path_, {.size = 0x10400, .firmwareSwitch = true,
                                         .firmware = std::span(file).first(0x105FF)}),
              0)
        << "a file short of 10600h erases nothing";
}

TEST_F(Download, Chip27ConfigurationOnlyKeepsTheSectorTail) {
    Bytes flash = test::PatternBytes(0x12000, 16);
    auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K, .flash = flash, .firmwareByte6 = 1,
                            .downloadCapacity = 0x10400, .runningCapacity = 0x10400},
                           "d466");
    // With the firmware switch off no file is needed, so the driver has to take the second half of
    // the sector from the flash.
    Update1KRequest request{.size = 0x10400, .configSwitch = true};
    request.config.fill(0x24);
    EXPECT_EQ(UpdateFirmwareD466(path_, request), 1);
    // The expected sector starts as the old flash contents, and only its first 100h bytes change.
    // Losing the tail in the sector rewrite would show here.
    Bytes sector(flash.begin() + 0x11000, flash.begin() + 0x11200);
    std::fill_n(sector.begin(), 0x100, 0x24);
    EXPECT_EQ(banks.Contents(0x11000, 0x200), sector);
    EXPECT_EQ(Sent(0x0E), 0u);
    bridge_->Faults().Add({.cdbPrefix = {0xDF, 0x01}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(UpdateFirmwareD466(path_, request), 0) << "a failed sector write";
    request.romState = true;
    // Without the fault, the 0 below can only come from ROM state, where there is no earlier
    // sector tail to read and keep.
    bridge_->Faults().Clear();
    EXPECT_EQ(UpdateFirmwareD466(path_, request), 0) << "nothing to keep in ROM state";
}

TEST_F(Download, Chip26Revision2FromRomStateWithPdAndTheUpperSector) {
    // Byte 7 = FFh is what marks ROM state for revision 2. The ROM starts only the A1 image, which
    // the selection table gives for that revision.
    auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K,
                            .romByte6 = 0,
                            .romByte7 = 0xFF,
                            .romImage = "DVR340_ROM_MFG_A1",
                            .romCapacity = 0xC400,
                            .firmwareByte6 = 1,
                            .downloadCapacity = 0xC400,
                            .runningCapacity = 0xC400},
                           "d340");
    const Bytes file = test::PatternBytes(0xC600, 17);
    Update1KRequest request{.revision = 2, .enPd = true, .size = 0xC400, .romState = true,
                            .sectorAddress = 0x1D000, .configSwitch = true, .firmwareSwitch = true, .firmware = file};
    request.config.fill(0x5C);
    EXPECT_EQ(UpdateFirmwareD340(path_, request), 1);
    // Exactly one value reaches C805, and it is 1 because enPd is set.
    EXPECT_EQ(banks.Engine().ValuesC805(), (Bytes{1}));
    // The configuration goes to the sector address in the request, not to a fixed place.
    EXPECT_EQ(banks.Contents(0x1D000, 2), (Bytes{0x5C, 0x5C}));
    EXPECT_EQ(banks.Contents(0, 0xC400), Bytes(file.begin(), file.begin() + 0xC400));
    bench().Log().Clear();
    request.revision = 1;
    // The update above left firmware running, so the bridge is put back into ROM state. Otherwise
    // the driver would not need a manufacturing image, and the wrong choice for revision 1 would
    // not show.
    banks.SetState(sim::RunState::Rom);
    EXPECT_EQ(UpdateFirmwareD340(path_, request), 0) << "the A0 image does not start this ROM";
    EXPECT_EQ(Sent(0x0E), 0u);
    bench().Log().Clear();
    request.revision = 2;
    // The revision is right for this ROM again, so the refusal comes only from the difference to
    // runRevision, and it must come before the first command.
    request.runRevision = 1;
    EXPECT_EQ(UpdateFirmwareD340(path_, request), 0) << "a port of another revision than the run's";
    EXPECT_TRUE(bench().Log().Entries().empty());
}

TEST_F(Download, Chip26MovesTheSectorWhenOnlyTheFirmwareIsUpdated) {
    Bytes flash(0x1E000, 0xFF);
    std::fill_n(flash.begin(), 0x1000, 0x10);
    // A recognisable configuration sector at D000h, the place that goes with bank 0.
    std::fill_n(flash.begin() + 0xD000, 0x200, 0x77);
    auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K, .flash = flash, .firmwareByte6 = 1,
                            .downloadCapacity = 0xC400, .runningCapacity = 0xC400},
                           "d340");
    const Bytes file = test::PatternBytes(0xC600, 18);
    // Byte 7 = 0 is bank 0, and with a firmware update the sector belongs at 1D000h, as PlanChip26
    // works it out. With the config switch off, the driver has to copy the 200h bytes from D000h
    // and not write new ones.
    const Update1KRequest request{.revision = 2, .size = 0xC400, .sectorAddress = 0x1D000, .infoByte7 = 0,
                                  .firmwareSwitch = true, .firmware = file};
    EXPECT_EQ(UpdateFirmwareD340(path_, request), 1);
    EXPECT_EQ(banks.Contents(0x1D000, 0x200), Bytes(0x200, 0x77));
}

// In ROM state only the family's own descriptor is taken: FFh with capacity 10000h (21-24,
// 27-29) or C400h (25, 26); any other capacity sends no manufacturing image.
TEST_F(Download, RomDescriptorCapacityPerFamily) {
    struct Row {
        ChipCode chip;
        const char* model;
        const char* image;
        std::uint32_t romCapacity;
        std::size_t activations;  // mode 06h commands sent
    };
    const Row rows[] = {
        {21, "d228", "DVR228_ROM0_MFG", 0xC400, 0},  {25, "d403", "DVR381_ROM0_MFG", 0xC400, 1},
        {25, "d403", "DVR381_ROM0_MFG", 0x10000, 0}, {27, "d466", "DVR466_ROM0_MFG", 0x10000, 1},
        {27, "d466", "DVR466_ROM0_MFG", 0xC400, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.chip) + " " + std::to_string(row.romCapacity));
        const bool twoBank = row.chip < 25;
        AddBanks({.boundary = twoBank ? sim::DownloadBoundary::Pieces4K : sim::DownloadBoundary::Pieces1K,
                  .romByte6 = static_cast<std::uint8_t>(twoBank ? 1 : 0),
                  .romImage = row.image,
                  .romCapacity = row.romCapacity,
                  .firmwareByte6 = static_cast<std::uint8_t>(twoBank ? 0 : 1),
                  .downloadCapacity = twoBank ? 0x46000u : 0x10400u,
                  .runningCapacity = twoBank ? 0x20000u : 0x10400u},
                 row.model);
        bench().Log().Clear();
        if (twoBank) {
            Bytes image = test::MakeTwoBankFile(40);
            bool mfgSent = false;
            EXPECT_EQ(DownloadFirmwareTwoBank(path_, 0, image, true, StandbyBlock(), mfgSent), 0);
        } else {
            const Bytes file = test::PatternBytes(0x10600, 41);
            bool mfgSent = false;
            (void)DownloadFirmwareMfg(path_, 0, file, row.chip == 25 ? 0xC400 : 0x10400, true, {.chip = row.chip},
                                      mfgSent);
        }
        EXPECT_EQ(Sent(0x06), row.activations);
    }
}

// A chip erase of 25-29 that fails is tried once more, 500 ms later.
TEST_F(Download, SecondChipEraseOf1KFamilyAfter500Ms) {
    struct Row {
        const char* name;
        std::vector<std::uint32_t> failing;  // which chip erases fail
        int expected;
        std::size_t erases;
    };
    const Row rows[] = {
        {"the first fails", {1}, 1, 2},
        {"none fails", {}, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& banks = AddBanks(Chip27Rom(), "d466");
        for (const std::uint32_t nth : row.failing) {
            bridge_->Faults().Add({.cdbPrefix = {0xDF, 0x03}, .when = sim::FaultWhen::Nth, .nth = nth,
                                   .kind = sim::FaultKind::CheckCondition});
        }
        bench().Log().Clear();
        const Bytes file = test::PatternBytes(0x10600, 35);
        EXPECT_EQ(UpdateFirmware1K(path_, {.chip = 27, .size = 0x10400, .romState = true, .sectorAddress = 0x11000,
                                           .firmwareSwitch = true, .firmware = file}),
                  row.expected);
        const auto erases = Logged({0xDF, 0x03});
        ASSERT_EQ(erases.size(), row.erases);
        if (erases.size() == 2) {
            EXPECT_GE(erases[1].atUs - erases[0].atUs, 500'000u);
            EXPECT_LT(erases[1].atUs - erases[0].atUs, 600'000u);
        }
        EXPECT_EQ(banks.Contents(0x400, 0x10000), Bytes(file.begin() + 0x400, file.begin() + 0x10400));
    }
}

// The PD switch of chip 26 revision 2 reaches the bridge after its manufacturing image.
TEST_F(Download, Chip26Revision2SendsThePdSwitchAsSet) {
    for (const bool pd : {false, true}) {
        SCOPED_TRACE(pd);
        auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K,
                                .romByte6 = 0,
                                .romByte7 = 0xFF,
                                .romImage = "DVR340_ROM_MFG_A1",
                                .romCapacity = 0xC400,
                                .firmwareByte6 = 1,
                                .downloadCapacity = 0xC400,
                                .runningCapacity = 0xC400},
                               "d340");
        const Bytes file = test::PatternBytes(0xC600, 42);
        bool mfgSent = false;
        EXPECT_EQ(DownloadFirmwareMfg(path_, 0, file, 0xC400, true, {.chip = 26, .revision = 2, .enPd = pd}, mfgSent),
                  1);
        EXPECT_TRUE(mfgSent);
        EXPECT_EQ(banks.Engine().ValuesC805(), (Bytes{static_cast<std::uint8_t>(pd ? 1 : 0)}));
    }
}

// A configuration sector that does not take the write (a byte that stays FFh) fails every
// attempt, although the firmware image reads back equal.
TEST_F(Download, Chip27SectorThatReadsBackOtherwiseFails) {
    auto& banks = AddBanks({.boundary = sim::DownloadBoundary::Pieces1K, .flash = test::PatternBytes(0x12000, 19),
                            .firmwareByte6 = 1, .downloadCapacity = 0x10400, .runningCapacity = 0x10400},
                           "d466");
    banks.Engine().WithFlash([](sim::SerialNorFlash& nor) {
        // Address 11010h lies in the first half of the sector at 11000h, where the config bytes
        // 33h go. The byte stays FFh, so the write command can succeed and only the comparison
        // afterwards finds the difference.
        nor.SetUnprogrammable(0x11010);
        return 0;
    });
    const Bytes file = test::PatternBytes(0x10600, 20);
    Update1KRequest request{.size = 0x10400, .configSwitch = true, .firmwareSwitch = true, .firmware = file};
    request.config.fill(0x33);
    EXPECT_EQ(UpdateFirmwareD466(path_, request), 0);
    // Each attempt downloads the firmware again, not just the sector: 3 × 65 = 195 pieces.
    EXPECT_EQ(Sent(0x0E), 3 * (0x10400u / 1024u)) << "three attempts";
}

}  // namespace
}  // namespace kmp
