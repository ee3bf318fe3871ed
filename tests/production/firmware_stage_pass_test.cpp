// Whole passes with the firmware and EEPROM update on: the bridges of the default model take
// the file and their configuration in one flash image, and a fault mid-erase, mid-program or
// mid-restart fails only its port, with the statuses of the updates that ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "device/firmware_buffer.h"
#include "device/firmware_check.h"
#include "device/flash_commands.h"
#include "production/firmware_stage.h"
#include "production_run_fixture.h"
#include "sim/firmware_banks.h"
#include "support/flash_fixture.h"
#include "support/two_bank_files.h"

namespace kmp {
namespace {

using S = StepStatus;
using Bytes = std::vector<std::uint8_t>;

// The first bytes of the commands the faults are aimed at. The first three differ only in their
// last byte, so a shorter prefix would catch all of them; the restart is a SCSI WRITE BUFFER.
const Bytes kSpiErase = {0xFF, 0x04, 0x14};
const Bytes kSpiWrite = {0xFF, 0x04, 0x11};
const Bytes kBridgeReset = {0xFF, 0x04, 0x26};
const Bytes kRestart = {0x3B, 0x0F};

class FirmwareStagePassTest : public test::ProductionRunFixture {
public:
    // Puts the stage under test into the run with the firmware update switched on. The tests below
    // change only the settings they are about.
    FirmwareStagePassTest() {
        stage = FirmwareAndEEPROMStage;
        settings.EnFWUpdate = 1;
        settings.EnUSB30Check = 0;
    }
    // The loaded firmware is not a member of the fixture and would otherwise still be there for
    // the next test.
    ~FirmwareStagePassTest() override { ClearFirmwareImage(); }

    // Uses one fixed name, so a second call replaces the first file. The stream closes as the
    // function returns, which puts all the bytes on disk before the run opens the path.
    std::string WriteFile(const Bytes& bytes) {
        const auto path = bench().WorkDir() / "fw.bin";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // A two-bank bridge running its firmware, on root-hub port `port`.
    sim::SimBridge& AddBankPort(std::uint32_t port, const std::string& model, sim::FirmwareBankConfig banks) {
        // Serials are built from the port number, so two ports never share a bridge or disk serial
        // as long as their numbers differ.
        sim::BridgeConfig config;
        config.model = model;
        config.usb.serial = "SN" + std::to_string(port);
        config.usb.speed = sim::UsbLinkSpeed::Super;
        config.resetAwayMs = 2000;
        sim::AtaDriveConfig disk;
        disk.serial = "SD" + std::to_string(port);
        disk.sectors = 131072;
        config.master = disk;
        config.flash = sim::FirmwareBankFactory(std::move(banks), bench().Clock());
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        usb().AttachBridge(root, port, bridge);
        // The tests look bridges up by position, port p at p - 1, which holds only if ports are
        // added in ascending order from 1.
        bridges.push_back(&bridge);
        return bridge;
    }
};

TEST_F(FirmwareStagePassTest, DefaultModelTakesFirmwareAndConfigurationInOneImage) {
    flashPart = "PM25LV040";
    AddPorts(2, "d768");
    AddLetters();
    // 8000h bytes long, so the file ends exactly where the configuration begins in the flash.
    const Bytes file = test::PatternBytes(0x8000, 7);
    settings.FwFileName = WriteFile(file);
    const Bytes pattern = test::PatternBytes(kEEPROMImageSize, 9);
    // A pattern in place of the usual content, so that finding it at 8000h cannot be a coincidence
    // of blank bytes.
    std::copy(pattern.begin(), pattern.end(), settings.Image.begin());
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 0);
    for (std::uint32_t p = 1; p <= 2; ++p) {
        SCOPED_TRACE(p);
        const PortData r = PortRecord(p);
        EXPECT_EQ(r.ChipCode, 4);
        EXPECT_EQ(r.FirmwareStatus, S::Pass);
        EXPECT_EQ(r.EEPROMStatus, S::Pass);
        EXPECT_EQ(r.Result, 1);
        EXPECT_EQ(r.Progress, 100);
        EXPECT_EQ(r.SerialWritten.Str().empty(), false);
        // Ports count from 1 and the bridges from 0. The C000h bytes read cover the file and the
        // configuration behind it.
        const Bytes flash = sim::SerialEngineOf(*bridges[p - 1])->Contents(0, 0xC000);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), flash.begin())) << "the file from 0";
        // The port's configuration at 8000h carries the serial it was given.
        // The port's configuration image at 8000h: the settings' image, patched for the port.
        std::size_t same = 0;
        // Adds one for each equal byte. At most 8 may differ, which leaves room for what is
        // patched per port but not for a shifted or missing image.
        for (std::size_t i = 0; i < kEEPROMImageSize; ++i) same += flash[0x8000 + i] == settings.Image[i];
        EXPECT_GE(same, kEEPROMImageSize - 8);
        // Reads the firmware back through the device path as well, so the result does not depend
        // on the simulator's view of the flash alone.
        EXPECT_EQ(VerifyFirmware(r.DiskPath, settings.FwFileName.Str(), r.ChipCode, r.ChipRevision, {}), 1);
    }
}

struct FaultCase {
    const char* name;
    sim::FaultRule rule;
};

// The base is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class FirmwareStageFaultTest : public FirmwareStagePassTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FirmwareStageFaultTest, FailsOnlyItsPort) {
    flashPart = "PM25LV040";
    AddPorts(3, "d768");
    AddLetters();
    settings.FwFileName = WriteFile(test::PatternBytes(0x8000, 8));
    // Index 1 is port 2, the middle one, so there is a healthy neighbour on either side.
    bridges[1]->Faults().Add(GetParam().rule);
    // A failed port does not make the run itself fail: the outcome is still Completed and the
    // failure shows in the flag and in the port's record.
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    const PortData broken = PortRecord(2);
    // Firmware and configuration go out in one image, so a fault in either half fails both
    // statuses.
    EXPECT_EQ(broken.FirmwareStatus, S::Fail);
    EXPECT_EQ(broken.EEPROMStatus, S::Fail);
    EXPECT_EQ(broken.ReLinkStatus, S::Off) << "the steps after the stage do not run";
    EXPECT_EQ(broken.Result, -1);
    EXPECT_EQ(broken.Progress, 100);
    for (std::uint32_t p : {1u, 3u}) {
        EXPECT_EQ(PortRecord(p).FirmwareStatus, S::Pass) << p;
        EXPECT_EQ(PortRecord(p).Result, 1) << p;
    }
}

// The fault hits the second matching command. The first one has gone through by then, so the flash
// is already partly changed when the error or the unplugging comes.
INSTANTIATE_TEST_SUITE_P(
    Faults, FirmwareStageFaultTest,
    ::testing::Values(FaultCase{"MidErase", {.cdbPrefix = kSpiErase, .when = sim::FaultWhen::Nth, .nth = 2,
                                             .kind = sim::FaultKind::CheckCondition}},
                      FaultCase{"MidProgram", {.cdbPrefix = kSpiWrite, .when = sim::FaultWhen::Nth, .nth = 2,
                                               .kind = sim::FaultKind::CheckCondition}},
                      FaultCase{"UnpluggedMidProgram", {.cdbPrefix = kSpiWrite, .when = sim::FaultWhen::Nth, .nth = 2,
                                                        .kind = sim::FaultKind::Unplug}}),
    [](const ::testing::TestParamInfo<FaultCase>& each) { return std::string(each.param.name); });

// Erase and reset before the download, and the restart after it, each left without the port
// coming back.
struct RestartCase {
    const char* name;
    Bytes prefix;
};

class FirmwareStageRestartTest : public FirmwareStagePassTest, public ::testing::WithParamInterface<RestartCase> {};

// Port 2 goes away at the given command and does not return, while port 1 goes through the same
// steps undisturbed.
TEST_P(FirmwareStageRestartTest, ACloneProductThatDoesNotComeBackFailsItsPort) {
    settings.EnCloneProduct = 1;
    // With the configuration update off, the EEPROM status has to stay Off even on the port that
    // fails.
    settings.EnEEPROMUpdate = 0;
    settings.MPResetWait = 3;
    // Made from another seed than the flash content below, so the bridges do not already hold the
    // file they are given.
    settings.FwFileName = WriteFile(test::TwoBankFileBytes(21, true));
    for (std::uint32_t p = 1; p <= 2; ++p) {
        AddBankPort(p, "d228", {.flash = test::TwoBankFileBytes(5, false), .firmwareByte6 = 3});
    }
    AddLetters();
    bridges[1]->Faults().Add({.cdbPrefix = GetParam().prefix, .kind = sim::FaultKind::Unplug});
    ASSERT_EQ(Run(), RunOutcome::Completed);
    const PortData broken = PortRecord(2);
    EXPECT_EQ(broken.FirmwareStatus, S::Fail);
    EXPECT_EQ(broken.EEPROMStatus, S::Off);
    EXPECT_EQ(broken.Result, -1);
    EXPECT_EQ(broken.ReLinkStatus, S::Off);
    const PortData good = PortRecord(1);
    EXPECT_EQ(good.FirmwareStatus, S::Pass);
    EXPECT_EQ(good.Result, 1);
    // The good bridge must have left the download and be running its firmware again; a Pass status
    // alone would not show that.
    EXPECT_EQ(sim::FirmwareBanksOf(*bridges[0])->State(), sim::RunState::Firmware);
}

INSTANTIATE_TEST_SUITE_P(Restarts, FirmwareStageRestartTest,
                         ::testing::Values(RestartCase{"ResetBeforeTheDownload", kBridgeReset},
                                           RestartCase{"RestartAfterTheDownload", kRestart}),
                         [](const ::testing::TestParamInfo<RestartCase>& each) { return std::string(each.param.name); });

}  // namespace
}  // namespace kmp
