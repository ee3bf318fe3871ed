// The update of chip codes 21-24 on the bench: which path runs for each switch, bridge state
// and clone option, what reaches the flash, and what is refused before anything is written.
#include <gtest/gtest.h>

#include "device/process_values.h"
#include "device/standard_commands.h"
#include "device/two_bank_image.h"
#include "device/update_21_24.h"
#include "device/vendor_commands.h"
#include "sim/firmware_banks.h"
#include "support/firmware_files.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <std::size_t N>
std::array<char, N> Field(std::string_view text) {
    std::array<char, N> out{};
    std::copy_n(text.begin(), std::min(N, text.size()), out.begin());
    return out;
}

class Update2124 : public test::FlashFixture {
protected:
    sim::FirmwareBankFlash& AddBanks(sim::FirmwareBankConfig config) {
        sim::BridgeConfig bridge;
        bridge.model = "d247";
        bridge.usb.serial = "UP" + std::to_string(bench().BridgeCount());
        if (usbIds_) {
            bridge.usb.vendorId = usbIds_->first;
            bridge.usb.productId = usbIds_->second;
        }
        bridge.flash = sim::FirmwareBankFactory(std::move(config), bench().Clock());
        sim::SimBridge& b = bench().AddBridge(std::move(bridge));
        path_ = b.InterfacePath();
        bridge_ = &b;
        return *sim::FirmwareBanksOf(b);
    }
    TwoBankUpdateResult Run(bool firmware, bool configuration) {
        context_.firmware = file_;
        context_.relink = [this](const std::string& path) -> std::optional<std::string> {
            ++relinks_;
            if (!ResetBridge(path)) return std::nullopt;
            bench().Clock().AdvanceUs(3'000'000);
            if (!bridge_->Present()) return std::nullopt;
            return path;
        };
        context_.identityRandom = 7;
        return UpdateTwoBankPort(path_, firmware, configuration, settings_, context_);
    }
    int ModeSelectStandby(std::uint32_t minutes) {
        EnDVR228StandbyTime = true;
        const int ok = SetStandbyTimer(path_, minutes);
        EnDVR228StandbyTime = false;
        return ok;
    }
    std::size_t Sent(std::uint8_t opcode, std::uint8_t byte1) {
        std::size_t n = 0;
        for (const auto& c : bench().Log().Entries()) n += c.cdb.size() >= 2 && c.cdb[0] == opcode && c.cdb[1] == byte1;
        return n;
    }
    std::string Text(const Bytes& image, std::size_t at, std::size_t n) {
        return std::string(image.begin() + static_cast<std::ptrdiff_t>(at),
                           image.begin() + static_cast<std::ptrdiff_t>(at + n));
    }

    std::string path_;
    sim::SimBridge* bridge_ = nullptr;
    Bytes file_ = test::MakeTwoBankFile(21);
    TwoBankUpdateSettings settings_{.inquiryVendor = Field<8>("KESTRIN"),
                                    .inquiryProduct = Field<16>("Line Disk"),
                                    .stringC32 = Field<32>("Kestrin Ltd"),
                                    .stringB32 = Field<32>("Line Drive"),
                                    .manuProdSource = true,
                                    .inquirySource = false,
                                    .clone = false,
                                    .standbyMinutes = 5,
                                    .vid = 0x1234,
                                    .pid = 0x5678,
                                    .serialText = Field<20>("SN0042"),
                                    .serialLength = 6};
    TwoBankUpdateContext context_;
    int relinks_ = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> usbIds_;
};

TEST_F(Update2124, BothSwitchesOnARomBridge) {
    auto& banks = AddBanks({.romLetter = 'b', .romImage = "DVR247_ROM0_MFG", .strict = true});
    const auto result = Run(true, true);
    EXPECT_EQ(result.outcome, DeviceStep::Passed);
    const Bytes flash = banks.Contents(0, kTwoBankSize);
    EXPECT_EQ(Text(flash, 0x610, 8), std::string("KESTRIN\0", 8));
    EXPECT_EQ(Text(flash, 0x2062A, 11), "Kestrin Ltd");
    EXPECT_EQ(flash[0x600], 0x02);
    EXPECT_TRUE(sim::SealedBankValid(std::span(flash).first(kBankSize)));
    EXPECT_TRUE(sim::Iup0BlockValid(banks.Contents(0x45000, 4096)));
    EXPECT_EQ(banks.Contents(0x45000, 4), (Bytes{'I', 'U', 'P', '0'}));
    const auto record = bridge_->IdentityRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->vendorId, 0x1234);
    EXPECT_EQ(std::string(record->record.begin() + 52, record->record.begin() + 72), "SN0042              ");
    EXPECT_EQ(record->record[11], 7) << "the worker's random value";
    EXPECT_EQ(file_, test::MakeTwoBankFile(21)) << "the loaded file is never patched";
}

TEST_F(Update2124, ConfigurationOnlyInRomStateSendsNothing) {
    AddBanks({});
    const auto result = Run(false, true);
    EXPECT_EQ(result.outcome, DeviceStep::Failed);
    EXPECT_EQ(Sent(0x3B, 0x06) + Sent(0x3B, 0x0E) + Sent(0xC3, 0x30), 0u);
    EXPECT_FALSE(bridge_->IdentityRecord());
}

// One failed read of the info block makes a running bridge look like ROM state; its descriptor
// then says otherwise, and nothing is erased or sent.
TEST_F(Update2124, AnInfoBlockThatFailsOnceDoesNotEraseRunningFirmware) {
    const Bytes present = test::MakeTwoBankFile(24);
    auto& banks = AddBanks({.flash = present, .strict = true});
    bridge_->Faults().Add({.cdbPrefix = {0xE0, 0xF4, 0xE7}, .when = sim::FaultWhen::Nth, .nth = 1,
                           .kind = sim::FaultKind::CheckCondition});
    const auto result = Run(true, true);
    EXPECT_EQ(result.outcome, DeviceStep::Failed);
    EXPECT_EQ(Sent(0x3B, 0x06) + Sent(0x3B, 0x0E) + Sent(0xDF, 0x03), 0u);
    EXPECT_EQ(banks.Contents(0, kTwoBankSize), present);
}

// Firmware only on a ROM bridge: the manufacturing image takes only a sealed image, so the
// port's copy is sealed (with the IUP0 block) before it goes.
TEST_F(Update2124, FirmwareOnlyInRomStateSendsASealedImage) {
    auto& banks = AddBanks({.romLetter = 'b', .romImage = "DVR247_ROM0_MFG", .strict = true});
    const auto result = Run(true, false);
    EXPECT_EQ(result.outcome, DeviceStep::Passed);
    const Bytes flash = banks.Contents(0, kTwoBankSize);
    EXPECT_TRUE(sim::SealedBankValid(std::span(flash).first(kBankSize)));
    EXPECT_TRUE(sim::SealedBankValid(std::span(flash).subspan(kBankSize, kBankSize)));
    EXPECT_TRUE(sim::Iup0BlockValid(banks.Contents(0x45000, 4096)));
    EXPECT_EQ(banks.Contents(0x45000, 4), (Bytes{'I', 'U', 'P', '0'}));
    EXPECT_FALSE(bridge_->IdentityRecord()) << "no identity without the configuration switch";
}

TEST_F(Update2124, FirmwareOnlyKeepsTheBridgeTexts) {
    Bytes present = test::MakeTwoBankFile(22);
    PatchTwoBankConfig(present, {"OLDVEND", "Old Product", "Old Maker", "Old Drive"}, false, true, false);
    auto& banks = AddBanks({.flash = present, .strict = true});
    const auto result = Run(true, false);
    EXPECT_EQ(result.outcome, DeviceStep::Passed);
    const Bytes flash = banks.Contents(0, kTwoBankSize);
    EXPECT_EQ(Text(flash, 0x610, 7), "OLDVEND");
    EXPECT_EQ(Text(flash, 0x62A, 9), "Old Maker");
    EXPECT_EQ(flash[0x600], 0x02) << "only the mode byte comes from the settings";
    EXPECT_EQ(Text(flash, 0x800, 0x100), Text(file_, 0x800, 0x100)) << "the file's firmware";
    EXPECT_FALSE(bridge_->IdentityRecord());
    EXPECT_EQ(relinks_, 0);
}

TEST_F(Update2124, CloneFirmwareOnlyOnRunningFirmware) {
    Bytes present = test::MakeTwoBankFile(23);
    PatchTwoBankConfig(present, {"CLNVEND", "Clone Product", "Clone Maker", "Clone Drive"}, true, true, false);
    auto& banks = AddBanks({.flash = present, .romImage = "DVR228_ROM0_MFG", .strict = true});
    ASSERT_EQ(ModeSelectStandby(5), 1);
    settings_.clone = true;
    file_ = test::MakeTwoBankFile(24, true);
    const auto result = Run(true, false);
    EXPECT_EQ(result.outcome, DeviceStep::Passed);
    EXPECT_EQ(relinks_, 1);
    EXPECT_EQ(banks.ManufacturingImages().size(), 1u) << "handled as in ROM state after the reset";
    const Bytes flash = banks.Contents(0, kTwoBankSize);
    EXPECT_EQ(Text(flash, 0x610, 7), "CLNVEND");
    EXPECT_TRUE(sim::SealedBankValid(std::span(flash).first(kBankSize)));
    const auto record = bridge_->IdentityRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(std::string(record->record.begin() + 52, record->record.begin() + 72),
              (bridge_->Usb().serial + std::string(20, ' ')).substr(0, 20));
    ASSERT_TRUE(result.standby);
    EXPECT_EQ(result.standby->flag, 1);
    EXPECT_EQ(result.standby->timer, 3000u);
}

TEST_F(Update2124, ConfigurationOnlyNeedsTheWholeImageBack) {
    auto& banks = AddBanks({.flash = test::MakeTwoBankFile(25), .runningCapacity = 0x20000});
    const Bytes before = banks.Contents(0, kTwoBankSize);
    EXPECT_EQ(Run(false, true).outcome, DeviceStep::Failed);
    EXPECT_EQ(Sent(0x3B, 0x0E), 0u) << "half an image is never downloaded";
    EXPECT_EQ(banks.Contents(0, kTwoBankSize), before);
}

TEST_F(Update2124, ConfigurationOnlyRewritesTheBridgeImage) {
    const Bytes present = test::MakeTwoBankFile(26);
    auto& banks = AddBanks({.flash = present, .runningCapacity = 0x40000, .strict = true});
    EXPECT_EQ(Run(false, true).outcome, DeviceStep::Passed);
    const Bytes flash = banks.Contents(0, kTwoBankSize);
    EXPECT_EQ(Text(flash, 0x20610, 8), std::string("KESTRIN\0", 8));
    EXPECT_EQ(Text(flash, 0x800, 0x100), Text(present, 0x800, 0x100)) << "the bridge's own firmware";
    EXPECT_TRUE(bridge_->IdentityRecord());
}

TEST_F(Update2124, AFailedEraseEndsTheDeviceWork) {
    AddBanks({.flash = test::MakeTwoBankFile(27)});
    settings_.clone = true;
    bridge_->Faults().Add({.cdbPrefix = {0xDF, 0x03}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(Run(true, true).outcome, DeviceStep::EndsDeviceWork);
    EXPECT_EQ(relinks_, 0);
}

TEST_F(Update2124, ABridgeThatDoesNotComeBackEndsTheDeviceWork) {
    AddBanks({.flash = test::MakeTwoBankFile(28)});
    settings_.clone = true;
    context_.relink = nullptr;
    context_.firmware = file_;
    EXPECT_EQ(UpdateTwoBankPort(path_, true, false, settings_, context_).outcome, DeviceStep::EndsDeviceWork);
}

TEST_F(Update2124, AShortFileIsRefusedBeforeAnyErase) {
    AddBanks({});
    file_.resize(kTwoBankSize - 1);
    EXPECT_EQ(Run(true, true).outcome, DeviceStep::Failed);
    EXPECT_EQ(Sent(0xDF, 0x03) + Sent(0x3B, 0x06), 0u);
}

TEST_F(Update2124, RestoredStandbyPassesTheOptionGate) {
    AddBanks({.flash = test::MakeTwoBankFile(29)});
    ASSERT_FALSE(EnDVR228StandbyTime.load());
    EXPECT_EQ(RestoreStandby(path_, {.flag = 1, .timer = 3000}), 1);
    EXPECT_EQ(bridge_->ModePageStandby().flag, 1);
    EXPECT_EQ(bridge_->ModePageStandby().timer, 3000u);
    bridge_->Faults().Add({.cdbPrefix = {0x55}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(RestoreStandby(path_, {.flag = 0, .timer = 1200}), 1) << "FF 04 A3 when MODE SELECT is refused";
    EXPECT_EQ(bridge_->VendorStandby().flag, 0);
    EXPECT_EQ(bridge_->VendorStandby().timer, 1200u);
}

TEST_F(Update2124, NoStandbyIsSavedWhenModeSenseFails) {
    AddBanks({.flash = test::MakeTwoBankFile(30), .romImage = "DVR228_ROM0_MFG"});
    settings_.clone = true;
    file_ = test::MakeTwoBankFile(31, true);
    bridge_->Faults().Add({.cdbPrefix = {0x5A}, .kind = sim::FaultKind::CheckCondition});
    const auto result = Run(true, false);
    EXPECT_EQ(result.outcome, DeviceStep::Passed);
    EXPECT_FALSE(result.standby);
}


namespace {

// The bridge's present image of a clone product, its texts and source mode set.
Bytes CloneBridgeImage(std::uint8_t seed, std::uint8_t mode) {
    Bytes present = test::MakeTwoBankFile(seed);
    PatchTwoBankConfig(present, {"CLNVEND", "Clone Product", "Clone Maker", "Clone Drive"}, (mode & 2) != 0,
                       (mode & 1) != 0, false);
    return present;
}

}  // namespace

// The bridge's source mode byte decides which texts the clone image keeps from the bridge and
// which come from the settings; the USB identity comes from VPD page C3h.
TEST_F(Update2124, CloneFirmwareOnlyTakesWhatTheSourceModeNames) {
    struct Row {
        std::uint8_t mode;
        const char* vendor;
        const char* maker;
    };
    for (const Row row : {Row{1, "CLNVEND", "Kestrin Ltd"}, Row{2, "KESTRIN", "Clone Maker"}}) {
        SCOPED_TRACE(row.mode);
        usbIds_ = {{0x129A, 0x0A5B}};
        auto& banks = AddBanks({.flash = CloneBridgeImage(30, row.mode), .romImage = "DVR228_ROM0_MFG", .strict = true});
        settings_.clone = true;
        settings_.inquiryVendor = Field<8>("KESTRIN");
        settings_.stringC32 = Field<32>("Kestrin Ltd");
        file_ = test::MakeTwoBankFile(31, true);
        EXPECT_EQ(Run(true, false).outcome, DeviceStep::Passed);
        const Bytes flash = banks.Contents(0, kTwoBankSize);
        EXPECT_EQ(flash[0x600], row.mode) << "the source flags come from the bridge's mode byte";
        EXPECT_EQ(Text(flash, 0x610, 7), row.vendor);
        EXPECT_EQ(Text(flash, 0x62A, 11).substr(0, std::string_view(row.maker).size()), row.maker);
        const auto record = bridge_->IdentityRecord();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->vendorId, 0x129A) << "VPD bytes 8-9, big-endian";
        EXPECT_EQ(record->productId, 0x0A5B);
    }
}

// Both switches on a clone product that runs normal firmware: erase and reset first, then the
// sealed image without an IUP0 block; bank 2 keeps the file's configuration.
TEST_F(Update2124, CloneBothSwitchesErasesResetsAndSealsWithoutIup0) {
    auto& banks = AddBanks({.flash = CloneBridgeImage(32, 3), .romImage = "DVR228_ROM0_MFG", .strict = true});
    settings_.clone = true;
    file_ = test::MakeTwoBankFile(33, true);
    EXPECT_EQ(Run(true, true).outcome, DeviceStep::Passed);
    EXPECT_EQ(relinks_, 1);
    EXPECT_EQ(banks.ManufacturingImages().size(), 1u);
    const Bytes flash = banks.Contents(0, kTwoBankSize);
    EXPECT_EQ(Text(flash, 0x610, 8), std::string("KESTRIN\0", 8));
    EXPECT_TRUE(sim::SealedBankValid(std::span(flash).first(kBankSize)));
    EXPECT_EQ(Text(flash, 0x20400, 0x400), Text(file_, 0x20400, 0x400)) << "bank 2 is not patched for a clone";
    EXPECT_NE(banks.Contents(0x45000, 4), (Bytes{'I', 'U', 'P', '0'})) << "no IUP0 block for a clone";
    EXPECT_TRUE(bridge_->IdentityRecord());
}

// Configuration only on a clone product: the bridge's own two banks are read back, patched,
// and written after an erase and reset, sealed.
TEST_F(Update2124, CloneConfigurationOnlyRewritesTheBanksAfterAReset) {
    const Bytes present = CloneBridgeImage(34, 3);
    auto& banks = AddBanks({.flash = present, .romImage = "DVR228_ROM0_MFG", .strict = true});
    settings_.clone = true;
    EXPECT_EQ(Run(false, true).outcome, DeviceStep::Passed);
    EXPECT_EQ(relinks_, 1);
    const Bytes flash = banks.Contents(0, kTwoBankSize);
    EXPECT_EQ(Text(flash, 0x610, 8), std::string("KESTRIN\0", 8));
    EXPECT_TRUE(sim::SealedBankValid(std::span(flash).first(kBankSize)));
    EXPECT_TRUE(sim::SealedBankValid(std::span(flash).subspan(kBankSize, kBankSize)));
    EXPECT_EQ(Text(flash, 0x800, 0x100), Text(present, 0x800, 0x100)) << "the bridge's own firmware";
    EXPECT_EQ(Text(flash, 0x20610, 7), "CLNVEND") << "bank 2 keeps the bridge's configuration";
}

// Outside ROM state the standby timer goes by MODE SELECT, else by FF 04 A3; when both are
// refused the step fails although the image was written.
TEST_F(Update2124, StandbyFallsBackToTheVendorCommand) {
    struct Row {
        bool vendorRefused;
        DeviceStep outcome;
    };
    for (const Row row : {Row{false, DeviceStep::Passed}, Row{true, DeviceStep::Failed}}) {
        SCOPED_TRACE(row.vendorRefused);
        auto& banks = AddBanks({.flash = test::MakeTwoBankFile(35), .runningCapacity = 0x40000, .strict = true});
        bridge_->Faults().Add({.cdbPrefix = {0x55}, .kind = sim::FaultKind::CheckCondition});
        if (row.vendorRefused) {
            bridge_->Faults().Add({.cdbPrefix = {0xFF, 0x04, 0xA3}, .kind = sim::FaultKind::CheckCondition});
        }
        EnDVR228StandbyTime = true;
        const auto result = Run(true, true);
        EnDVR228StandbyTime = false;
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(Text(banks.Contents(0, kTwoBankSize), 0x610, 8), std::string("KESTRIN\0", 8));
        if (!row.vendorRefused) {
            EXPECT_EQ(bridge_->VendorStandby().flag, 1);
            EXPECT_EQ(bridge_->VendorStandby().timer, 3000u);
        }
    }
}

}  // namespace
}  // namespace kmp
