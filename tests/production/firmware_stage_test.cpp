// The firmware and EEPROM stage on the bench: which routine each chip code, switch and flash
// answer leads to and what its result makes of the two statuses and the failed flag.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "device/firmware_buffer.h"
#include "production/firmware_stage.h"
#include "production/process_settings.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using S = StepStatus;
using R = StageRoutine;

// A row of inputs and expected results. The table fills it by position, so a new field belongs at
// the end; put in between, it would shift the values of the rows after it.
struct DispatchCase {
    const char* name;
    const char* model;
    ChipCode chip;
    bool fw;
    bool ee;
    int flashKeeps;
    bool eepromOnly = false;
    // The exact sequence of routines, so a wrong order or an extra call fails as well. The
    // firmware copy is left out of it.
    std::vector<R> called;
    S firmware;
    S eeprom;
    bool failed = false;
    // The routines' answers where not 1.
    std::map<R, int> answers = {};
    bool clone = false;
    // The answer of the re-link. It matters only in rows where clone is set.
    bool relinkBack = true;
    // Compared with the run's revision, which the context sets to 0. The row with 2 therefore
    // calls no routine and fails the firmware.
    std::uint8_t portRevision = 0;
    // The failed flag as the stage finds it, as opposed to failed, which is what it leaves behind.
    bool failedBefore = false;
    bool atHdd = false;
    bool skipProgress = false;
    bool customer = false;  // MPBrevikCustomer
};

class FirmwareStageTest : public test::BenchFixture {
protected:
    // These switches and the firmware image are shared by the whole process, so they are put back
    // for the tests that follow.
    ~FirmwareStageTest() override {
        EEPROMOnly.store(0);
        MPEEPROMAtHDD.store(0);
        MPBrevikCustomer.store(0);
        ClearFirmwareImage();
    }

    // Turns a row into a context on slot 0 with a new bridge behind it. The returned reference is
    // valid until the next call, which replaces the object.
    StageContext& Context(const DispatchCase& c) {
        sim::BridgeConfig config;
        config.model = c.model;
        config.usb.serial = "ST1";
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        table_.Slot(0).Update([&](PortData& r) {
            r.DiskPath = bridge.InterfacePath();
            r.ChipCode = c.chip;
            r.ChipRevision = c.portRevision;
        });
        settings_.EnFWUpdate = c.fw ? 1 : 0;
        settings_.EnEEPROMUpdate = c.ee ? 1 : 0;
        settings_.EnCloneProduct = c.clone ? 1 : 0;
        settings_.String3 = "0042";
        // The context is tied to this member, so the tests read the stage's verdict here after it
        // has run.
        failed_ = c.failedBefore;
        context_ = std::make_unique<StageContext>(StageContext{.slot = table_.Slot(0),
                                                               .slotIndex = 0,
                                                               .settings = settings_,
                                                               .failed = failed_,
                                                               .image = image_,
                                                               .block = block_,
                                                               .flashKeepsConfig = c.flashKeeps,
                                                               .post = [this] { ++posts_; },
                                                               .firmwareCopy = {},
                                                               .controls = &controls_,
                                                               .eepromOptions = {},
                                                               .runRevision = 0,
                                                               .relink = [this, back = c.relinkBack](bool restart) {
                                                                   // The argument is kept too, because the test checks
                                                                   // which kind of re-link was asked for and not just
                                                                   // that there was one.
                                                                   relinks_.push_back(restart);
                                                                   // A re-link that fails sets the flag itself before
                                                                   // it answers false, and the stage then has to turn
                                                                   // the statuses to Fail.
                                                                   if (!back) failed_ = true;
                                                                   return back;
                                                               }});
        return *context_;
    }

    StageCall Recorder(const std::map<R, int>& answers) {
        return [this, answers](R routine, const std::function<int()>& real) {
            // The copy is really made, because the dispatch test checks its size. It returns
            // before being recorded and so is missing from the expected lists.
            if (routine == R::FirmwareCopy) return real();
            called_.push_back(routine);
            const auto it = answers.find(routine);
            return it == answers.end() ? 1 : it->second;
        };
    }

    PortTable table_;
    MPSetting settings_;
    RunControls controls_;
    bool failed_ = false;
    EEPROMImage image_{};
    ConfigBlock block_{};
    std::unique_ptr<StageContext> context_;
    int posts_ = 0;
    std::vector<R> called_;
    std::vector<bool> relinks_;
};

// The rows follow the chip codes, with the special switches beside the chips they matter for. The
// expected statuses stay Off for an update that was not asked for, even when the one that ran has
// failed.
std::vector<DispatchCase> DispatchCases() {
    // Chip 4 shows the basic choice: with a flash that keeps the configuration one Spi48K call
    // serves both updates, otherwise firmware and EEPROM are two calls, and the second still runs
    // when the first answers 0. Some failures come without any call, as for chip 20 with an
    // unreadable flash. An answer of 2 from TwoBank fails both statuses and also skips the
    // progress. For chip 8, WriteDiskFirmware may answer 0 and the EEPROM still passes, but a
    // failed WriteParameterSector is final.
    return {
        {"Chip4BothFlashKeeps", "d768", 4, true, true, 1, false, {R::Spi48K}, S::Pass, S::Pass},
        {"Chip4EEPROMOnlyTakesTheSimplePath", "d768", 4, true, true, 1, true, {R::UpdateFirmware, R::EEPROMWriteVerify},
         S::Pass, S::Pass},
        {"Chip4FlashWithoutConfiguration", "d768", 4, false, true, 0, false, {R::EEPROMWriteVerify}, S::Off, S::Pass},
        {"SimpleFirmwareFailsYetTheEEPROMIsWritten", "d768", 4, true, true, 0, false,
         {R::UpdateFirmware, R::EEPROMWriteVerify}, S::Fail, S::Pass, true, {{R::UpdateFirmware, 0}}},
        {"SimpleEEPROMFails", "d768", 4, false, true, 0, false, {R::EEPROMWriteVerify}, S::Off, S::Fail, true,
         {{R::EEPROMWriteVerify, 0}}},
        {"NothingSwitchedOn", "d768", 4, false, false, 1, false, {}, S::Off, S::Off},
        {"AFailedPortChangesNothing", "d768", 4, true, true, 1, false, {}, S::Off, S::Off, true, {}, false, true, 0,
         true},
        {"Chip9KeepsItsHead", "d823", 9, true, false, 1, false, {R::SpiKeepHead}, S::Pass, S::Off},
        {"Chip19", "d186", 19, false, true, 1, false, {R::Firmware186}, S::Off, S::Pass},
        {"Chip19Fails", "d186", 19, true, true, 1, false, {R::Firmware186}, S::Fail, S::Fail, true,
         {{R::Firmware186, 0}}},
        {"Chip13WithoutALinkQueryTakesTheSpiCommands", "d143", 13, true, true, 1, false, {R::FirmwareSpi}, S::Pass,
         S::Pass},
        {"Chip20BothBuildsItsImage", "d318", 20, true, true, 1, false, {R::Firmware318}, S::Pass, S::Pass},
        {"Chip20ConfigurationOnlyWithAnUnreadableFlash", "d318", 20, false, true, 1, false, {}, S::Off, S::Fail, true},
        {"Chip21", "d228", 21, true, true, 1, false, {R::TwoBank}, S::Pass, S::Pass},
        {"Chip22EndsTheDeviceWork", "d247", 22, true, true, 1, false, {R::TwoBank}, S::Fail, S::Fail, true,
         {{R::TwoBank, 2}}, false, true, 0, false, false, true},
        {"Chip24Fails", "d275", 24, false, true, 1, false, {R::TwoBank}, S::Off, S::Fail, true, {{R::TwoBank, 0}}},
        {"Chip25", "d403", 25, true, false, 1, false, {R::Firmware403}, S::Pass, S::Off},
        {"Chip27ConfigurationOnlyWithAnUnreadableSector", "d466", 27, false, true, 1, false, {}, S::Off, S::Fail,
         true},
        {"Chip28", "d479", 28, true, true, 1, false, {R::Firmware479}, S::Pass, S::Pass},
        {"Chip29", "d688", 29, true, false, 1, false, {R::Firmware479}, S::Pass, S::Off},
        {"Chip26OfTheRunsRevision", "d340", 26, true, false, 1, false, {R::Firmware340}, S::Pass, S::Off},
        {"Chip26OfAnotherRevisionWritesNothing", "d340", 26, true, false, 1, false, {}, S::Fail, S::Off, true, {},
         false, true, 2},
        {"Chip30ParallelFlash", "d745", 30, true, true, 0, false, {R::ParFlashImage}, S::Pass, S::Pass},
        {"Chip30EEPROMOnly", "d745", 30, true, true, 0, true, {R::UpdateFirmware, R::EEPROMWriteVerify}, S::Pass,
         S::Pass},
        {"CloneRelinkFailsAGoodUpdate", "d403", 25, true, true, 1, false, {R::Firmware403}, S::Fail, S::Fail, true, {},
         true, false},
        {"CloneRelinkAfterAGoodUpdate", "d403", 25, true, false, 1, false, {R::Firmware403}, S::Pass, S::Off, false,
         {}, true, true},
        {"Chip7WithoutEEPROMWritesTheDiskSector", "d768E", 7, false, true, 0, false,
         {R::TestEEPROM, R::WriteParameterSector}, S::Off, S::Pass, false, {{R::TestEEPROM, 0}}, false, true, 0, false,
         true},
        {"Chip7WithoutEEPROMOrDiskSector", "d768E", 7, false, true, 0, false, {R::TestEEPROM}, S::Off, S::Fail, true,
         {{R::TestEEPROM, 0}}},
        {"Chip7DiskSectorFails", "d768E", 7, false, true, 0, false, {R::TestEEPROM, R::WriteParameterSector}, S::Off,
         S::Fail, true, {{R::TestEEPROM, 0}, {R::WriteParameterSector, 0}}, false, true, 0, false, true},
        // A failed customer sector is not hidden by the EEPROM write that follows it.
        {"Chip8CustomerSectorFailsBesideAGoodEEPROM", "d784", 8, false, true, 0, false,
         {R::TestEEPROM, R::WriteParameterSector, R::EEPROMWriteVerify}, S::Off, S::Fail, true,
         {{R::WriteParameterSector, 0}}, false, true, 0, false, false, false, true},
        {"Chip8CustomerSectorThenDiskFirmware", "d784", 8, false, true, 0, false,
         {R::TestEEPROM, R::WriteParameterSector, R::WriteDiskFirmware, R::EEPROMWriteVerify}, S::Off, S::Pass, false,
         {{R::WriteDiskFirmware, 0}}, false, true, 0, false, false, false, true},
        {"Chip8CustomerSectorWithoutEEPROM", "d784", 8, false, true, 0, false,
         {R::TestEEPROM, R::WriteParameterSector, R::WriteDiskFirmware}, S::Off, S::Pass, false,
         {{R::TestEEPROM, 0}}, false, true, 0, false, false, false, true},
        {"Chip7WithEEPROM", "d768E", 7, false, true, 0, false, {R::TestEEPROM, R::EEPROMWriteVerify}, S::Off,
         S::Pass},
    };
}

TEST_F(FirmwareStageTest, DispatchTable) {
    const std::vector<std::uint8_t> file(0x10600, 0x5A);
    for (const DispatchCase& c : DispatchCases()) {
        SCOPED_TRACE(c.name);
        called_.clear();
        relinks_.clear();
        table_.Slot(0).Update([](PortData& r) {
            r.FirmwareStatus = S::Off;
            r.EEPROMStatus = S::Off;
            r.SerialWritten.Clear();
        });
        image_ = {};
        EEPROMOnly.store(c.eepromOnly ? 1 : 0);
        MPEEPROMAtHDD.store(c.atHdd ? 1 : 0);
        MPBrevikCustomer.store(c.customer ? 1 : 0);
        if (c.fw) {
            ASSERT_EQ(LoadFirmwareImage(file), 1);
        } else {
            ClearFirmwareImage();
        }
        StageContext& context = Context(c);
        MakeFirmwareEEPROMStage(Recorder(c.answers))(context);
        const PortData r = table_.Slot(0).Snapshot();
        EXPECT_EQ(called_, c.called);
        // The customer build's D2 sector marks the image (byte 124, bit 20h) before it is
        // written, whatever the sector routine does with it; the other disk-resident rows leave
        // that bit alone.
        if (c.chip == 7 || c.chip == 8) {
            EXPECT_EQ(image_[124] & 0x20, c.customer ? 0x20 : 0) << "byte 124";
        }
        EXPECT_EQ(r.FirmwareStatus, c.firmware);
        EXPECT_EQ(r.EEPROMStatus, c.eeprom);
        EXPECT_EQ(failed_, c.failed);
        EXPECT_EQ(context.skipProgress, c.skipProgress);
        // The clone re-link is the WRITE BUFFER restart, once, after an update that ran.
        const bool relinked = c.clone && !c.failedBefore;
        EXPECT_EQ(relinks_, relinked ? std::vector<bool>{true} : std::vector<bool>{});
        // The per-port strings go into the image for every EEPROM update but the two-bank one,
        // whose configuration carries its own.
        const bool strings = c.ee && !c.failedBefore && !(c.chip >= 21 && c.chip <= 24);
        EXPECT_EQ(r.SerialWritten == "0042", strings);
        // The worker's firmware copy exists only for a firmware update on the combined path.
        const bool copied = c.fw && !c.failedBefore && !c.eepromOnly && (c.flashKeeps == 1 || c.chip == 30);
        EXPECT_EQ(context.firmwareCopy.size(), copied ? kFirmwareBufferSize : 0u);
    }
}

TEST_F(FirmwareStageTest, AFirmwareCopyThatCannotBeMadeEndsTheStageWithTheMessage) {
    // Only the inputs of this row are used, by Context. The expected results are written out
    // below, so the empty routine list in it is not compared.
    const DispatchCase c{"", "d768", 4, true, true, 1, false, {}, S::Fail, S::Off};
    StageContext& context = Context(c);
    MakeFirmwareEEPROMStage([this](R routine, const std::function<int()>&) {
        called_.push_back(routine);
        // Unlike the recorder, this one answers for the copy as well: 0 stands for the failed
        // allocation, which is how the error is reached without using up memory.
        return routine == R::FirmwareCopy ? 0 : 1;
    })(context);
    // No update routine may follow, since there would be no firmware to hand to it.
    EXPECT_EQ(called_, std::vector<R>{R::FirmwareCopy});
    const PortData r = table_.Slot(0).Snapshot();
    EXPECT_EQ(r.FirmwareStatus, S::Fail);
    // The EEPROM update was switched on too, but the stage ends before it gets that far, so its
    // status is not turned to Fail.
    EXPECT_EQ(r.EEPROMStatus, S::Off);
    EXPECT_TRUE(failed_);
    EXPECT_TRUE(context.skipProgress);
    // Exactly one message, checked with ASSERT because the next lines index into the list.
    ASSERT_EQ(bench().Dialogs().Messages().size(), 1u);
    EXPECT_EQ(bench().Dialogs().Messages()[0].text, "Error: Failed to allocate memory!");
    EXPECT_EQ(bench().Dialogs().Messages()[0].caption, "Error");
}

}  // namespace
}  // namespace kmp
