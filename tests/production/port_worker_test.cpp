// The port worker on the bench: each wired step made to fail in turn on one port of three,
// the link-speed rule, and the re-link of several ports that wait on each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

#include "device/flash_commands.h"
#include "sim/chip_models.h"
#include "production_run_fixture.h"

namespace kmp {
namespace {

using test::ProductionRunFixture;
using S = StepStatus;

struct Expected {
    S firmware = S::Off;
    S verify = S::Pass;
    std::int32_t mask = 0;
    S usb3 = S::Pass;
    S relink = S::Pass;
};

class PortWorkerTest : public ProductionRunFixture {
public:
    // 32 KB of zeros: no clone image.
    std::string WriteFirmwareFile() {
        const auto path = bench().WorkDir() / "fw.bin";
        std::ofstream(path, std::ios::binary) << std::string(32 * 1024, '\0');
        return path.string();
    }
};

struct CascadeCase {
    const char* name = "";
    std::function<void(PortWorkerTest&)> setUp;  // every port, before the bench is built
    sim::UsbLinkSpeed middleSpeed = sim::UsbLinkSpeed::Super;
    std::function<void(PortWorkerTest&, sim::SimBridge&)> breakPort;  // the middle port
    Expected failing;
    Expected passing;
};

std::vector<std::uint8_t> WriteFlashPrefix() {
    const Cdb cdb = BuildWriteFlashCdb(0, 0, erase_type::kChip);
    return {cdb.bytes[0], cdb.bytes[1]};
}
const std::vector<std::uint8_t> kResetPrefix = {0xFF, 0x04, 0x26};

void NeverBackAfterReset(PortWorkerTest&, sim::SimBridge& b) {
    b.Faults().Add({.cdbPrefix = kResetPrefix, .kind = sim::FaultKind::Unplug});
}

CascadeCase Case(const char* name, std::function<void(PortWorkerTest&, sim::SimBridge&)> breakPort, Expected failing) {
    CascadeCase c;
    c.name = name;
    c.breakPort = std::move(breakPort);
    c.failing = failing;
    return c;
}

std::vector<CascadeCase> CascadeCases() {
    std::vector<CascadeCase> cases;
    cases.push_back(Case("OperatorFlashEraseRefused",
                         [](PortWorkerTest&, sim::SimBridge& b) {
                             b.Faults().Add({.cdbPrefix = WriteFlashPrefix(), .kind = sim::FaultKind::CheckCondition});
                         },
                         {.firmware = S::Fail, .verify = S::Off, .usb3 = S::Off, .relink = S::Off}));
    cases.back().setUp = [](PortWorkerTest& t) {
        t.controls.EraseFlash = true;
        t.flashPart = "W25X40";
    };
    cases.back().passing = {.firmware = S::Pass};

    cases.push_back(Case("LoopDebugEraseThePortNeverComesBack", NeverBackAfterReset,
                         {.firmware = S::Fail, .verify = S::Off, .usb3 = S::Off, .relink = S::Off}));
    cases.back().setUp = [](PortWorkerTest& t) {
        t.settings.EnLoopDebug = 1;
        t.settings.EnFWUpdate = 1;
        t.settings.FwFileName = t.WriteFirmwareFile();
        t.flashPart = "W25X40";
    };
    cases.back().passing = {.firmware = S::Pass};

    cases.push_back(Case("ManufacturerDiffers",
                         [](PortWorkerTest&, sim::SimBridge& b) {
                             auto usb = b.Usb();
                             usb.manufacturer = "Other";
                             b.SetUsb(usb);
                         },
                         {.verify = S::Fail, .mask = 0x02, .usb3 = S::Skipped, .relink = S::Off}));

    // A failed label query never matches, not even an empty expected label.
    cases.push_back(Case("VolumeLabelQueryFails",
                         [](PortWorkerTest& t, sim::SimBridge& b) {
                             for (sim::SimBridge* each : t.bridges) {
                                 t.ForVolumesOf(*each, [&](sim::SimVolume& v) {
                                     v.label.clear();
                                     if (each == &b) v.queryError = 21;
                                 });
                             }
                         },
                         {.verify = S::Fail, .mask = 0x10, .usb3 = S::Skipped, .relink = S::Off}));
    cases.back().setUp = [](PortWorkerTest& t) { t.settings.VolumeLabel = ""; };

    cases.push_back(Case("NoDriveLetterEver",
                         [](PortWorkerTest& t, sim::SimBridge& b) {
                             t.ForVolumesOf(b, [](sim::SimVolume& v) { v.bridge = nullptr; });
                         },
                         {.verify = S::Fail, .mask = 0x20, .usb3 = S::Skipped, .relink = S::Off}));

    cases.push_back(Case("Usb2Link", [](PortWorkerTest&, sim::SimBridge&) {}, {.usb3 = S::Fail, .relink = S::Off}));
    cases.back().middleSpeed = sim::UsbLinkSpeed::High;

    cases.push_back(Case("SpeedQueryFails",
                         [](PortWorkerTest& t, sim::SimBridge&) {
                             sim::PortFaults faults;
                             faults.speedQueryFails = true;
                             faults.speedV2Fails = true;
                             t.usb().SetPortFaults(t.root, 2, faults);
                         },
                         {.usb3 = S::Fail, .relink = S::Off}));

    cases.push_back(Case("ReLinkThePortNeverComesBack", NeverBackAfterReset, {.relink = S::Fail}));
    return cases;
}

void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }

class PortWorkerCascadeTest : public PortWorkerTest, public testing::WithParamInterface<CascadeCase> {};

TEST_P(PortWorkerCascadeTest, AStepFailingOnOnePortCascadesThereOnly) {
    const CascadeCase& c = GetParam();
    if (c.setUp) c.setUp(*this);
    for (std::uint32_t p = 1; p <= 3; ++p) AddPort(p, "d186", p == 2 ? c.middleSpeed : sim::UsbLinkSpeed::Super);
    AddLetters();
    c.breakPort(*this, *bridges[1]);
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    EXPECT_EQ(settings.TotalTestCount, 3);
    EXPECT_EQ(settings.NumberOfPass, 2);
    for (std::uint32_t p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        const Expected& e = p == 2 ? c.failing : c.passing;
        const PortData r = PortRecord(p);
        EXPECT_EQ(r.FirmwareStatus, e.firmware);
        EXPECT_EQ(r.VendorCheckStatus, e.verify);
        EXPECT_EQ(r.VerifyFailMask, e.mask);
        EXPECT_EQ(r.Usb3Status, e.usb3);
        EXPECT_EQ(r.ReLinkStatus, e.relink);
        EXPECT_EQ(r.EEPROMStatus, S::Off);
        EXPECT_EQ(r.Result, p == 2 ? -1 : 1);
        EXPECT_EQ(r.Progress, 100);
    }
    if (c.middleSpeed == sim::UsbLinkSpeed::Super && c.name == std::string("SpeedQueryFails")) {
        EXPECT_EQ(PortRecord(2).UsbSpeed, 255);
    }
    EXPECT_EQ(form.LinkedPortCount.load(), 3);
}

INSTANTIATE_TEST_SUITE_P(Steps, PortWorkerCascadeTest, testing::ValuesIn(CascadeCases()),
                         [](const testing::TestParamInfo<CascadeCase>& param) { return std::string(param.param.name); });

TEST_F(PortWorkerTest, AFailedSpeedQueryIsNoUsb3Link) {
    struct Case {
        std::int32_t speed;
        bool gen1;
        bool gen2;
    };
    const Case cases[] = {{2, false, false}, {3, true, false}, {4, true, true}, {255, false, false}, {0, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsUsb3Speed(c.speed), c.gen1) << c.speed;
        EXPECT_EQ(IsUsb3Gen2Speed(c.speed), c.gen2) << c.speed;
    }
}

TEST_F(PortWorkerTest, ReLinkedPortsWaitUntilEveryReEnumeratingPortIsBack) {
    // Three ports that come back 1, 3 and 6 s after their reset.
    const std::uint32_t awayMs[] = {1000, 3000, 6000};
    for (std::uint32_t p = 1; p <= 3; ++p) AddPort(p, "d186", sim::UsbLinkSpeed::Super, awayMs[p - 1]);
    AddLetters();
    settings.MPResetWait = 10;
    std::mutex mutex;
    std::condition_variable changed;
    // Each worker's bench time of its reset, of its return and of its going on. A trace comes
    // just after what it names, and two workers may run side by side (one taking a lock counts
    // as waiting, so the clock may let another go meanwhile): the order in which traces arrive
    // says nothing, only bench time orders them.
    std::map<std::int32_t, std::uint64_t> resetAt;
    std::map<std::int32_t, std::uint64_t> backAt;
    std::map<std::int32_t, std::uint64_t> wentOnAt;
    std::int32_t heldSlot = -1;
    trace = [&](std::int32_t slot, WorkerTraceEvent e) {
        const std::uint64_t now = bench().Clock().NowUs();
        std::unique_lock lock(mutex);
        if (e == WorkerTraceEvent::ResetSent) resetAt[slot] = now;
        if (e == WorkerTraceEvent::PortBack) backAt[slot] = now;
        if (e == WorkerTraceEvent::WaitOver) wentOnAt[slot] = now;
        changed.notify_all();
        // The first port back holds on until all three have reset, so that the re-links
        // overlap whatever the threads' timing.
        if (e == WorkerTraceEvent::PortBack && heldSlot < 0) {
            heldSlot = slot;
            platform::BlockingScope blocked(platform::GetClock());
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return resetAt.size() == 3; });
        }
    };
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 0);
    for (std::uint32_t p = 1; p <= 3; ++p) {
        EXPECT_EQ(PortRecord(p).ReLinkStatus, S::Pass) << p;
        EXPECT_EQ(PortRecord(p).Result, 1) << p;
    }
    ASSERT_EQ(resetAt.size(), 3u);
    ASSERT_EQ(backAt.size(), 3u);
    ASSERT_EQ(wentOnAt.size(), 3u);

    // A port is re-enumerating from its reset until it is counted back; no port may go on
    // while one is. Going on at the very bench moment of another's reset or return is not
    // going on while it is away.
    for (const auto& [slot, wentOn] : wentOnAt) {
        for (const auto& [other, reset] : resetAt) {
            EXPECT_FALSE(reset < wentOn && wentOn < backAt[other])
                << "slot " << slot << " went on at " << wentOn << " us while slot " << other << " was away from "
                << reset << " to " << backAt[other] << " us";
        }
    }
    // And they did wait on each other: the port held back went on only once the others were
    // back, however late that was.
    ASSERT_GE(heldSlot, 0);
    for (const auto& [other, otherBack] : backAt) {
        EXPECT_LE(otherBack, wentOnAt[heldSlot])
            << "slot " << heldSlot << " went on before slot " << other << " was back";
    }
}

// Which re-link a port gets after its update: a reset for chip codes 19 and 20, the restart
// by WRITE BUFFER for 21, 22 and 24-29 unless clone firmware is on, none for 23 or without
// the port reset. The other variant's command makes the device vanish, so a port that passes
// its re-link was sent the right one.
struct RelinkCase {
    const char* name;
    const char* model;
    bool portReset;
    bool clone;
    S expected;
    bool byReset;  // else by the restart
    bool update = true;  // the EEPROM update on
};

void PrintTo(const RelinkCase& c, std::ostream* os) { *os << c.name; }

class PortWorkerRelinkTest : public PortWorkerTest, public testing::WithParamInterface<RelinkCase> {};

TEST_P(PortWorkerRelinkTest, TheChipCodeAndTheSettingsChooseTheReLink) {
    const RelinkCase& c = GetParam();
    settings.MPPortReset = c.portReset ? 1 : 0;
    settings.EnCloneProduct = c.clone ? 1 : 0;
    settings.EnEEPROMUpdate = c.update ? 1 : 0;
    stage = [](StageContext&) {};  // the update itself is not what is looked at here
    sim::SimBridge& bridge = AddPort(1, c.model);
    AddLetters();
    const std::vector<std::uint8_t> restartPrefix = {0x3B, 0x0F};
    bridge.Faults().Add({.cdbPrefix = c.byReset ? restartPrefix : kResetPrefix, .kind = sim::FaultKind::Unplug});
    ASSERT_EQ(Run(), RunOutcome::Completed);
    const PortData r = PortRecord(1);
    EXPECT_EQ(r.ReLinkStatus, c.expected);
    EXPECT_EQ(r.Result, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, PortWorkerRelinkTest,
    testing::Values(RelinkCase{"Chip19Reset", "d186", true, false, S::Pass, true},
                    RelinkCase{"Chip20Reset", "d318", true, false, S::Pass, true},
                    RelinkCase{"Chip20ResetAlsoWithClone", "d318", true, true, S::Pass, true},
                    RelinkCase{"Chip19WithoutPortReset", "d186", false, false, S::Skipped, true},
                    RelinkCase{"Chip19WithoutAnUpdate", "d186", true, false, S::Skipped, true, false},
                    RelinkCase{"Chip27Restart", "d466", true, false, S::Pass, false},
                    RelinkCase{"Chip27CloneHasNone", "d466", true, true, S::Skipped, false},
                    RelinkCase{"Chip27WithoutPortReset", "d466", false, false, S::Skipped, false},
                    RelinkCase{"Chip23HasNone", "d261", true, false, S::Skipped, false}),
    [](const testing::TestParamInfo<RelinkCase>& param) { return std::string(param.param.name); });

// The diskpart rescan that a bridge of chip code 25-28 without firmware needs when it is not
// reset after its update.
struct RescanCase {
    const char* name;
    const char* model;
    bool portReset;
    bool rescans;
    bool rom = true;  // runs from its ROM: no firmware in its flash
};

void PrintTo(const RescanCase& c, std::ostream* os) { *os << c.name; }

class PortWorkerRescanTest : public PortWorkerTest, public testing::WithParamInterface<RescanCase> {};

TEST_P(PortWorkerRescanTest, OnlyChips25To28WithoutFirmwareAndWithoutResetRescan) {
    const RescanCase& c = GetParam();
    settings.MPPortReset = c.portReset ? 1 : 0;
    stage = [](StageContext&) {};
    // The model's info block with version byte 6 cleared: the bridge runs from its ROM.
    const sim::ChipModel* model = sim::FindChipModel(c.model);
    ASSERT_NE(model, nullptr);
    if (c.rom) {
        std::array<std::uint8_t, 16> rom = model->infoBlock;
        rom[6] = 0;
        infoBlockOf[1] = rom;
    }
    AddPort(1, c.model);
    AddLetters();
    bench().Tools().SetDiskpartPresent(true);
    ASSERT_EQ(Run(), RunOutcome::Completed);
    if (c.rescans) {
        ASSERT_EQ(PortRecord(1).HasFirmware, 0);
    }
    EXPECT_EQ(PortRecord(1).Result, 1);
    const auto scripts = bench().Tools().DiskpartScripts();
    const bool rescanned = std::any_of(scripts.begin(), scripts.end(),
                                       [](const std::string& s) { return s.find("rescan") != std::string::npos; });
    EXPECT_EQ(rescanned, c.rescans);
}

INSTANTIATE_TEST_SUITE_P(Chips, PortWorkerRescanTest,
                         testing::Values(RescanCase{"Chip27WithoutReset", "d466", false, true},
                                         RescanCase{"Chip28WithoutReset", "d479", false, true},
                                         RescanCase{"Chip27WithReset", "d466", true, false},
                                         RescanCase{"Chip27WithFirmware", "d466", false, false, false},
                                         RescanCase{"Chip29WithoutReset", "d688", false, false},
                                         RescanCase{"Chip19WithoutReset", "d186", false, false}),
                         [](const testing::TestParamInfo<RescanCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kmp
