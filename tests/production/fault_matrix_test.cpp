// One fault on one port of four, brought to one worker step as that step begins: every step
// with every kind of fault a device can show there. The broken port fails where the step (or
// the next one that looks) sees the fault, the other three pass every step, the pass ends in
// bounded bench time, the log has four rows and the yield counts four devices and three passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "all_steps_fixture.h"
#include "device/firmware_image_19_20.h"
#include "disk/locks.h"
#include "production/production_log.h"
#include "sim/flash_bridge_engine.h"
#include "sim/sim_disks.h"
#include "sim/sim_volume_files.h"

namespace kmp {
namespace {

using S = StepStatus;
using E = WorkerTraceEvent;

enum class Fault { CommandsFail, ShortTransfers, TimeOuts, Unplug, WrongBytes };

const char* NameOf(Fault f) {
    switch (f) {
        case Fault::CommandsFail: return "CommandsFail";
        case Fault::ShortTransfers: return "ShortTransfers";
        case Fault::TimeOuts: return "TimeOuts";
        case Fault::Unplug: return "Unplug";
        case Fault::WrongBytes: return "WrongBytes";
    }
    return "";
}

constexpr std::array kDiskRequests = {sim::DiskRequest::Geometry,  sim::DiskRequest::PartitionInfo,
                                      sim::DiskRequest::SetPartitionInfo, sim::DiskRequest::CreateDisk,
                                      sim::DiskRequest::GetLayout, sim::DiskRequest::SetLayout,
                                      sim::DiskRequest::UpdateProperties, sim::DiskRequest::Lock,
                                      sim::DiskRequest::Dismount,  sim::DiskRequest::Unlock,
                                      sim::DiskRequest::Read,      sim::DiskRequest::Write};

// From now on, everything the bridge and its disk are asked shows the fault.
void Inject(Fault fault, sim::Bench& bench, sim::SimBridge& bridge) {
    using K = sim::TransferFaultKind;
    const auto everyRequest = [&](sim::TransferFault f) {
        for (const sim::DiskRequest r : kDiskRequests) bench.Disks().SetFault(bridge, r, f);
        for (const auto t : {sim::FileTransfer::Read, sim::FileTransfer::Write}) bench.Files().SetFault(bridge, t, f);
    };
    switch (fault) {
        case Fault::CommandsFail:
            bridge.Faults().Add({.cdbPrefix = {}, .kind = sim::FaultKind::RequestFails});
            everyRequest({.kind = K::Fails});
            break;
        case Fault::ShortTransfers:
            bridge.Faults().Add({.cdbPrefix = {}, .kind = sim::FaultKind::ShortTransfer, .bytes = 1});
            for (const auto r : {sim::DiskRequest::Read, sim::DiskRequest::Write}) {
                bench.Disks().SetFault(bridge, r, sim::TransferFault{.kind = K::Short, .bytes = 0});
            }
            for (const auto t : {sim::FileTransfer::Read, sim::FileTransfer::Write}) {
                bench.Files().SetFault(bridge, t, sim::TransferFault{.kind = K::Short, .bytes = 4096});
            }
            break;
        case Fault::TimeOuts:
            // Longer than any limit a caller gives a command; the system's own for the disk stack.
            bridge.Faults().Add({.cdbPrefix = {}, .kind = sim::FaultKind::ServiceTime, .serviceMs = 300'000});
            everyRequest({.kind = K::Slow, .serviceMs = 60'000});
            break;
        case Fault::Unplug:
            bridge.Unplug();
            break;
        case Fault::WrongBytes:
            bench.Disks().SetFault(bridge, sim::DiskRequest::Read, sim::TransferFault{.kind = K::WrongBytes});
            bench.Files().SetFault(bridge, sim::FileTransfer::Read, sim::TransferFault{.kind = K::WrongBytes});
            break;
    }
}

// From now on, every write that reaches this flash cell leaves it with other bits than written.
void ChangeFlashCellAfterWrite(sim::SimBridge& bridge, std::uint32_t address) {
    sim::SerialEngineOf(bridge)->WithFlash([&](sim::SerialNorFlash& nor) { nor.SetChangedAfterWrite(address); });
}

// A byte the flash held since the firmware was written now reads back with other bits.
void ChangeStoredFlashByte(sim::SimBridge& bridge, std::uint32_t address) {
    sim::SerialEngineOf(bridge)->WithFlash([&](sim::SerialNorFlash& nor) {
        const std::uint8_t changed = static_cast<std::uint8_t>(~nor.Contents()[address]);
        nor.Fill(address, std::span(&changed, 1));
    });
}

// Changes one byte of a file the copy put on the port's volume: the device now answers other
// bytes than were written, which only the compare reads back.
void ChangeCopiedByte(sim::Bench& bench, const PortData& record) {
    const std::string file = std::string(1, record.DriveLetter) + ":\\img\\data\\a.bin";
    const auto host = bench.Volumes().HostPath(file);
    ASSERT_TRUE(host) << file;
    const auto written = std::filesystem::last_write_time(*host);
    {
        std::fstream stored(*host, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(stored.is_open()) << host->string();
        stored.seekp(100);
        stored.put('!');
    }
    std::filesystem::last_write_time(*host, written);  // the device keeps the file's time
}

// The broken port's statuses in the order verification, USB 3 check, firmware check,
// firmware update, EEPROM update, re-link, partition, format, read/write test, software copy,
// folder compare: P pass, F fail, S skipped (an earlier step failed), - off.
using Statuses = const char*;

// Where bytes come back other than written: the disk and its volume files; a firmware byte
// already in the flash; one flash cell of the firmware or of the configuration block, for
// what the update writes (chip code 19 keeps its configuration, the EEPROM's bytes, in the
// flash at C000h); a file the copy put on the volume.
enum class WrongBytesIn { Disk, StoredFirmware, FirmwareCell, ConfigurationCell, CopiedFile };

// A byte of the firmware code, and the configuration's index byte that the patch always writes.
constexpr std::uint32_t kFirmwareCell = 0x1234;
constexpr std::uint32_t kConfigurationCell = kConfigBlockAddress + 6;

struct Cell {
    const char* step;
    WorkerTraceEvent begins;
    Fault fault;
    Statuses expected = "";
    const char* leftOut = nullptr;  // why the cell is not run
    bool eepromOnly = false;        // the stage updates the configuration only
    WrongBytesIn wrongBytesIn = WrongBytesIn::Disk;
};

void PrintTo(const Cell& c, std::ostream* os) { *os << c.step << '/' << NameOf(c.fault); }

constexpr const char* kNoDataReadBack =
    "the step reads no data back; bytes that come back wrong are seen by the data steps' cells";
constexpr const char* kHostFiles =
    "the copy and the compare go through the host's file system, not the bench's volume files, "
    "so the bench cannot fail, shorten or slow them";

std::vector<Cell> Cells() {
    using F = Fault;
    std::vector<Cell> cells;
    const auto row = [&](const char* step, E begins, std::array<Statuses, 5> expected,
                         std::array<const char*, 5> leftOut = {}, WrongBytesIn wrongBytesIn = WrongBytesIn::Disk,
                         bool eepromOnly = false) {
        const F faults[] = {F::CommandsFail, F::ShortTransfers, F::TimeOuts, F::Unplug, F::WrongBytes};
        for (std::size_t i = 0; i < 5; ++i) {
            cells.push_back({step, begins, faults[i], expected[i], leftOut[i], eepromOnly, wrongBytesIn});
        }
    };
    // A failed verification still runs the USB 3 check as skipped and fails the firmware check.
    row("Verification", E::VerificationBegins, {"FSF--------", "FSF--------", "FSF--------", "FSF--------", ""},
        {nullptr, nullptr, nullptr, nullptr, kNoDataReadBack});
    // Its register reads are one byte: a transfer cut to one byte is whole, and the firmware
    // check's flash reads are the first to fall short.
    row("Usb3Check", E::Usb3CheckBegins, {"PFF--------", "PPF--------", "PFF--------", "PFF--------", ""},
        {nullptr, nullptr, nullptr, nullptr, kNoDataReadBack});
    row("FirmwareCheck", E::FirmwareCheckBegins,
        {"PPF--------", "PPF--------", "PPF--------", "PPF--------", "PPF--------"}, {}, WrongBytesIn::StoredFirmware);
    // Chip code 19 takes firmware and configuration in one image: both fail together. Its
    // read-back compare of the whole image sees a wrong byte of either.
    row("FirmwareUpdate", E::StageBegins,
        {"PPPFF------", "PPPFF------", "PPPFF------", "PPPFF------", "PPPFF------"}, {}, WrongBytesIn::FirmwareCell);
    row("EEPROMUpdate", E::StageBegins,
        {"PPP-F------", "PPP-F------", "PPP-F------", "PPP-F------", "PPP-F------"}, {},
        WrongBytesIn::ConfigurationCell, true);
    row("Relink", E::RelinkBegins, {"PPPPPFSSSFF", "PPPPPFSSSFF", "PPPPPFSSSFF", "PPPPPFSSSFF", ""},
        {nullptr, nullptr, nullptr, nullptr, kNoDataReadBack});
    // The partition step goes on whether its clearing write went through: a short one is seen
    // by the format; bytes read back wrong first by the read/write test.
    row("Partition", E::PartitionBegins,
        {"PPPPPPFSSFF", "PPPPPPPFSFF", "PPPPPPFSSFF", "PPPPPPFSSFF", "PPPPPPPPFFF"});
    row("Format", E::FormatBegins, {"PPPPPPPFSFF", "PPPPPPPFSFF", "PPPPPPPFSFF", "PPPPPPPFSFF", "PPPPPPPPFFF"});
    row("RWTest", E::RWTestBegins, {"PPPPPPPPFFF", "PPPPPPPPFFF", "PPPPPPPPFFF", "PPPPPPPPFFF", "PPPPPPPPFFF"});
    row("Copy", E::CopyBegins, {"", "", "", "PPPPPPPPPFF", ""},
        {kHostFiles, kHostFiles, kHostFiles, nullptr, "the copy reads nothing back; the compare's cell covers it"});
    row("Compare", E::CompareBegins, {"", "", "", "PPPPPPPPPPF", "PPPPPPPPPPF"},
        {kHostFiles, kHostFiles, kHostFiles, nullptr, nullptr}, WrongBytesIn::CopiedFile);
    return cells;
}

StepStatus StatusOf(char c) {
    switch (c) {
        case 'P': return S::Pass;
        case 'F': return S::Fail;
        case 'S': return S::Skipped;
        default: return S::Off;
    }
}

std::vector<StepStatus> StatusesOf(const PortData& r) {
    return {r.VendorCheckStatus, r.Usb3Status,      r.FWCheckStatus, r.FirmwareStatus,
            r.EEPROMStatus,      r.ReLinkStatus,    r.PartitionStatus, r.FormatStatus,
            r.RWTestStatus,      r.SWCopyStatus,    r.FolderCompareStatus};
}

std::string Text(const std::vector<StepStatus>& statuses) {
    std::string text;
    for (const StepStatus s : statuses) {
        text += s == S::Pass ? 'P' : s == S::Fail ? 'F' : s == S::Skipped ? 'S' : s == S::Off ? '-' : '?';
    }
    return text;
}

// Time-outs cost the most: every command then waits out its limit and every disk request the
// system's 60 s. The slowest cell (time-outs during the format) takes about 23 minutes.
constexpr std::uint64_t kBenchTimeBoundMs = 30 * 60 * 1000;

class FaultMatrixTest : public testing::TestWithParam<Cell> {};

TEST_P(FaultMatrixTest, OnlyTheBrokenPortFailsWhereItsFaultIsSeen) {
    const Cell& cell = GetParam();
    if (cell.leftOut != nullptr) GTEST_SKIP() << cell.leftOut;
    test::AllStepsBench b;
    if (cell.eepromOnly) b.settings.EnFWUpdate = 0;
    b.PlacePorts(4);
    ProductionLog productionLog;
    productionLog.ChooseFile();
    b.log = &productionLog;
    b.settings.TotalTestCount = 0;
    b.settings.NumberOfPass = 0;
    sim::SimBridge& broken = *b.bridges[1];
    int injected = 0;
    b.trace = [&](std::int32_t slot, E e) {
        if (e != cell.begins) return;
        const PortData record = b.table.Slot(static_cast<std::size_t>(slot)).Snapshot();
        if (record.SerialNumber != "SN2") return;
        ++injected;
        if (cell.fault != Fault::WrongBytes) return Inject(cell.fault, b.bench(), broken);
        switch (cell.wrongBytesIn) {
            case WrongBytesIn::Disk: return Inject(cell.fault, b.bench(), broken);
            case WrongBytesIn::StoredFirmware: return ChangeStoredFlashByte(broken, kFirmwareCell);
            case WrongBytesIn::FirmwareCell: return ChangeFlashCellAfterWrite(broken, kFirmwareCell);
            case WrongBytesIn::ConfigurationCell: return ChangeFlashCellAfterWrite(broken, kConfigurationCell);
            case WrongBytesIn::CopiedFile: return ChangeCopiedByte(b.bench(), record);
        }
    };
    const std::uint64_t start = b.bench().Clock().NowMs();
    ASSERT_EQ(b.Run(), RunOutcome::Completed);
    const std::uint64_t took = b.bench().Clock().NowMs() - start;

    EXPECT_EQ(injected, 1) << "the step began once on the broken port";
    std::vector<StepStatus> expected;
    for (const char* c = cell.expected; *c != '\0'; ++c) expected.push_back(StatusOf(*c));
    const PortData failed = b.PortRecord(2);
    EXPECT_EQ(Text(StatusesOf(failed)), Text(expected));
    EXPECT_EQ(failed.Result, -1);
    EXPECT_EQ(failed.Progress, 100);
    const std::string passed = cell.eepromOnly ? "PPP-PPPPPPP" : "PPPPPPPPPPP";
    for (const std::uint32_t p : {1u, 3u, 4u}) {
        SCOPED_TRACE(p);
        const PortData r = b.PortRecord(p);
        EXPECT_EQ(Text(StatusesOf(r)), passed);
        EXPECT_EQ(r.Result, 1);
    }
    EXPECT_LT(took, kBenchTimeBoundMs);
    EXPECT_EQ(b.settings.TotalTestCount, 4);
    EXPECT_EQ(b.settings.NumberOfPass, 3);
    EXPECT_EQ(b.state.RunFailed.load(), 1);
    // No worker left a lock held.
    for (std::mutex* lock : {&RelinkLock(), &SpeedTestLock()}) {
        ASSERT_TRUE(lock->try_lock());
        lock->unlock();
    }
    std::ifstream in(productionLog.CurrentFile(), std::ios::binary);
    std::vector<std::string> results;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t last = line.find_last_of('\t');
        std::string result = line.substr(last == std::string::npos ? 0 : last + 1);
        result.erase(0, result.find_first_not_of(' '));
        results.push_back(result);
    }
    EXPECT_EQ(results.size(), 4u);
    EXPECT_EQ(std::count(results.begin(), results.end(), "Pass"), 3);
    EXPECT_EQ(std::count(results.begin(), results.end(), "Fail"), 1);
}

INSTANTIATE_TEST_SUITE_P(EveryStepAndFault, FaultMatrixTest, testing::ValuesIn(Cells()),
                         [](const testing::TestParamInfo<Cell>& param) {
                             return std::string(param.param.step) + "_" + NameOf(param.param.fault);
                         });

}  // namespace
}  // namespace kmp
