// The port worker's steps in their fixed order, and its end sequence.
#include "production/port_worker.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include <cstdio>

#include "device/chip_identification.h"
#include "device/firmware_check.h"
#include "disk/device_presence.h"
#include "disk/diskpart.h"
#include "disk/folder_compare.h"
#include "disk/free_space.h"
#include "disk/partition.h"
#include "disk/rw_test.h"
#include "disk/volume_format.h"
#include "disk/software_copy.h"
#include "platform/host_file_names.h"
#include "device/disk_queries.h"
#include "device/flash_commands.h"
#include "device/flash_protection.h"
#include "device/flash_registers.h"
#include "device/hub_walk.h"
#include "device/standard_commands.h"
#include "device/system_probes.h"
#include "device/vendor_commands.h"
#include "platform/services.h"
#include "production/count_port_result.h"
#include "production/fixture_mode.h"
#include "production/port_eeprom_patch.h"
#include "production/process_settings.h"
#include "production/port_worker_steps.h"
#include "production/production_run_source.h"

namespace kmp {
namespace worker {
namespace {

// Each of these calls is followed by a 2 ms sleep, so the end sequence spends at least about 202
// ms here.
constexpr int kFormatPromptCallsAtEnd = 101;
constexpr int kFlushesAtEnd = 3;
// An upper bound: the loop ends early once a call returns nonzero. With 5 ms after each fruitless
// call, the longest wait is about 3 seconds.
constexpr int kFormatPromptCallsAfterFormat = 601;
constexpr std::int32_t kWarmUpMiB = 2;
// A floor for the measured size, not a fixed size: a larger configured value still wins.
constexpr std::int32_t kUsb3MeasuredMiB = 256;
constexpr int kFlushesAfterRWTest = 10;

bool NewerWindows() { return IsWin6x() != 0 || IsWin8() != 0 || IsWin10() != 0; }

}  // namespace

// The slot number is cast to an unsigned index here without a check, so it must name an existing
// slot of the port table. The parameter block and the shared data have to outlive the worker.
PortWorker::PortWorker(ThreadParam& param, const WorkerShared& shared)
    : param_(param),
      shared_(shared),
      slot_(shared.form.Ports->Slot(static_cast<std::size_t>(param.Slot))),
      slotIndex_(param.Slot),
      settings_(param.Settings) {}

// A run without a window does the same work; only the list update is left out.
void PortWorker::Post() {
    if (param_.Window != nullptr) param_.Window->PostPortListUpdate();
}

void PortWorker::Trace(WorkerTraceEvent event) {
    if (shared_.trace) shared_.trace(slotIndex_, event);
}

// Taking a pointer to member lets one routine serve each step's status field. It leaves failed_
// alone, so a caller that needs the run to fail uses Fail or sets the flag itself.
void PortWorker::SetStatus(StepStatus PortData::*field, StepStatus value) {
    Change([&](PortData& r) { r.*field = value; });
}

// Besides the visible status this raises failed_, which nothing in the worker's steps lowers
// again: later steps see it and skip or fail, and the end sequence turns it into result -1.
void PortWorker::Fail(StepStatus PortData::*field) {
    SetStatus(field, StepStatus::Fail);
    failed_ = true;
}

void PortWorker::AddProgress(std::int32_t amount) {
    Change([&](PortData& r) { r.Progress += amount; });
}

// A stop request counts as a failure, so a stopped port ends with -1 and not with a pass. It is
// asked between steps; a step already under way runs on, except for the drive letter poll, which
// looks at the flag itself.
bool PortWorker::Stopped() {
    if (!shared_.stopRequested.load()) return false;
    failed_ = true;
    return true;
}

void PortWorker::Run() {
    // The stage patches this image, so each run starts again from the one in the settings.
    image_ = settings_.Image;
    // Progress begins at 5; the stage, partition, format, read/write, copy and compare steps add
    // 10, 25, 35, 10, 5 and 5. That makes 95, and the end sequence sets the final 100.
    Change([](PortData& r) {
        r.Result = 0;
        r.PendingResult = 0;
        r.Progress = 5;
    });
    Post();
    // The steps sit in a lambda that is called at once, so a return from the middle leaves only
    // the steps and still reaches EndSequence. A plain return from Run would leave Result at 0 and
    // the progress unfinished.
    [&] {
        if (Stopped() || !LoopDebugErase()) return;
        if (Stopped() || !OperatorFlashErase()) return;
        if (Stopped()) return;
        // False means fixture phase 0, where these checks are passed over and the run goes
        // straight to the firmware stage. A failed fixture check still returns true, and the steps
        // inside then run with failed_ set.
        if (FixtureChecks()) {
            if (Stopped()) return;
            ReadLinkSpeed();
            if (Stopped()) return;
            Trace(WorkerTraceEvent::VerificationBegins);
            Verification();
            if (Stopped()) return;
            Trace(WorkerTraceEvent::Usb3CheckBegins);
            Usb3Check();
            if (Stopped()) return;
            Trace(WorkerTraceEvent::FirmwareCheckBegins);
            FirmwareCheck();
        }
        if (Stopped()) return;
        Trace(WorkerTraceEvent::StageBegins);
        FirmwareAndEEPROMStage();
        if (Stopped()) return;
        Trace(WorkerTraceEvent::RelinkBegins);
        // False ends the disk steps before they start, so their status fields keep the values they
        // had.
        if (!RelinkStep()) return;
        if (Stopped()) return;
        Rescan();
        if (Stopped()) return;
        Trace(WorkerTraceEvent::PartitionBegins);
        Partition();
        if (Stopped()) return;
        Trace(WorkerTraceEvent::FormatBegins);
        Format();
        if (Stopped()) return;
        Trace(WorkerTraceEvent::RWTestBegins);
        ReadWriteTest();
        if (Stopped()) return;
        Trace(WorkerTraceEvent::CopyBegins);
        SoftwareCopy();
        if (Stopped()) return;
        Trace(WorkerTraceEvent::CompareBegins);
        FolderCompare();
    }();
    EndSequence();
}

// ---- Steps 1 and 2: flash erase and re-link ----
bool PortWorker::LoopDebugErase() {
    // Both settings are needed: the erase leaves the flash empty, and only a firmware update in
    // the same run fills it again.
    if (settings_.EnLoopDebug == 0 || settings_.EnFWUpdate == 0) return true;
    return EraseAndRelink(false);
}

bool PortWorker::OperatorFlashErase() {
    // Limited to phase 0, so a fixture run's later phases do not erase what phase 0 has written.
    if (!shared_.controls.EraseFlash || shared_.fixtureRun.phase != 0) return true;
    return EraseAndRelink(true);
}

// Erases the whole chip and brings the bridge back, reporting both under FirmwareStatus. A false
// result makes Run go directly to the end sequence.
bool PortWorker::EraseAndRelink(bool settle) {
    SetStatus(&PortData::FirmwareStatus, StepStatus::Running);
    Post();
    if (WriteFlash(Record().DiskPath, 0, {}, erase_type::kChip) == 0) {
        Fail(&PortData::FirmwareStatus);
        Post();
        return false;
    }
    // Only the operator's erase waits here before the reset; the loop debug erase resets at once.
    if (settle) platform::GetClock().SleepMs(500);
    Relink(ResetKind::ResetBridge);
    // Relink reports failure through failed_, which was still clear on entry because these erases
    // precede the other steps. Only the status needs setting here, as the flag is already up.
    if (failed_) {
        SetStatus(&PortData::FirmwareStatus, StepStatus::Fail);
        Post();
        return false;
    }
    SetStatus(&PortData::FirmwareStatus, StepStatus::Pass);
    Post();
    return true;
}

// ---- Step 3: Type-C fixture checks ----
bool PortWorker::FixtureChecks() {
    // The return value tells whether the checks up to the firmware check apply, not whether the
    // fixture test passed; a mismatch shows only in failed_. Without the fixture setting it is
    // true at once.
    if (settings_.EnEPPTypeC == 0) return true;
    const std::int32_t phase = shared_.fixtureRun.phase;
    if (phase == 0) return false;
    const PortData r = Record();
    // Phase 1 leaves its hub port number in the shared state. Phase 2 compares with the number in
    // the run's start data: if that is 3 and the device is again on hub port 3, the port fails.
    if (phase == 1) shared_.fixture.Cc1PortNumber.store(r.HubPort);
    if (phase == 2 && r.HubPort == shared_.fixtureRun.cc1PortNumber) {
        Fail(&PortData::FirmwareStatus);
        platform::GetDialogs().ShowMessage(
            {.caption = "Error", .text = "Error: CC1 port number is same as CC2", .icon = platform::MessageIcon::None});
    }
    constexpr std::size_t kCompared = 70;
    // Only the first 70 characters count, so strings that differ from the 71st on still match. A
    // shorter string is compared whole, since substr stops at its end.
    if (r.SerialNumber.View().substr(0, kCompared) != settings_.String3.View().substr(0, kCompared)) {
        Fail(&PortData::FirmwareStatus);
    }
    return true;
}

// ---- Step 4: link speed ----
void PortWorker::ReadLinkSpeed() {
    const PortData r = Record();
    // For other chip codes UsbSpeed stays as it was. The read has to come before the USB 3 check
    // and the read/write test, which both use the stored speed instead of asking again.
    if (!HasUsb3Check(r.ChipCode)) return;
    const std::int32_t speed = GetPortSpeed(r.HubPath, static_cast<std::uint32_t>(r.HubPort));
    Change([&](PortData& rec) { rec.UsbSpeed = speed; });
}

// ---- Step 6: USB 3 check ----
void PortWorker::Usb3Check() {
    const bool gen1 = settings_.EnUSB30Check != 0;
    const bool gen2 = settings_.EnUSB31Gen2Check != 0;
    const PortData r = Record();
    // With both settings off, or a chip without this check, Usb3Status is left untouched and not
    // set to Off.
    if ((!gen1 && !gen2) || !HasUsb3Check(r.ChipCode)) return;
    SetStatus(&PortData::Usb3Status, StepStatus::Running);
    if (failed_) {
        SetStatus(&PortData::Usb3Status, StepStatus::Skipped);
        return;
    }
    // Each enabled setting must be met, and a disabled one cannot fail the port. With only the
    // Gen2 setting on, a link that IsUsb3Speed accepts but IsUsb3Gen2Speed rejects makes this
    // false.
    bool ok = !(gen1 && !IsUsb3Speed(r.UsbSpeed)) && !(gen2 && !IsUsb3Gen2Speed(r.UsbSpeed));
    // Chip 13 needs the register write before the read that follows. The chain stops at the first
    // failure, so a link of the wrong speed gets no register commands at all.
    if (ok && r.ChipCode == 13) ok = SetReg5000Bit4(r.DiskPath) != 0;
    if (ok) ok = ReadReg5008(r.DiskPath) != 0;
    if (ok) {
        SetStatus(&PortData::Usb3Status, StepStatus::Pass);
    } else {
        Fail(&PortData::Usb3Status);
    }
    Post();
}

// ---- Step 7: firmware check ----
void PortWorker::FirmwareCheck() {
    if (settings_.EnFWCheck == 0) {
        SetStatus(&PortData::FWCheckStatus, StepStatus::Off);
        return;
    }
    SetStatus(&PortData::FWCheckStatus, StepStatus::Running);
    // An earlier failure is shown as Fail here, where the USB 3 check shows Skipped.
    if (failed_) {
        SetStatus(&PortData::FWCheckStatus, StepStatus::Fail);
    } else {
        const PortData r = Record();
        // A file name that leads nowhere on this host fails like a firmware that differs.
        const auto file = platform::HostFileName(settings_.FwFileName.View());
        const FirmwareCheckOptions options{.cloneProduct = settings_.EnCloneProduct != 0};
        if (file && VerifyFirmware(r.DiskPath, *file, r.ChipCode, r.ChipRevision, options) == 1) {
            SetStatus(&PortData::FWCheckStatus, StepStatus::Pass);
        } else {
            Fail(&PortData::FWCheckStatus);
        }
    }
    Post();
}

// ---- Step 8: firmware and EEPROM ----
void PortWorker::FirmwareAndEEPROMStage() {
    const PortData r = Record();
    if (!failed_ && settings_.EnEEPROMUpdate != 0) {
        PatchPortEEPROM(r.DiskPath, r.ChipCode, settings_, shared_.eepromOptions, image_, block_);
    }
    // Protection is cleared even after a failure and in the fixture phases, and the answer goes on
    // to the stage in the context.
    const int flashKeepsConfig = ClearFlashProtection(r.ChipCode, r.DiskPath);
    const std::int32_t phase = shared_.fixtureRun.phase;
    // Fixture phases 1 and 2 end here with no progress added; with the fixture setting on, only
    // phase 0 goes on to write firmware.
    if (settings_.EnEPPTypeC != 0 && (phase == 1 || phase == 2)) return;
    // The firmware and EEPROM stage proper runs here, after its preamble.
    if (shared_.stage) {
        // The callbacks capture this worker, so they are valid only during the stage call. Through
        // relink the stage can reset the bridge midway and learn from Relinked whether it came
        // back; a failed relink may also raise failed_. The run's revision is the second byte of
        // FirstChipCodeRev: 0x1234 gives 0x12.
        StageContext context{.slot = slot_,
                             .slotIndex = slotIndex_,
                             .settings = settings_,
                             .failed = failed_,
                             .image = image_,
                             .block = block_,
                             .flashKeepsConfig = flashKeepsConfig,
                             .post = [this] { Post(); },
                             .firmwareCopy = {},
                             .controls = &shared_.controls,
                             .eepromOptions = shared_.eepromOptions,
                             .runRevision = static_cast<std::uint8_t>(shared_.form.FirstChipCodeRev >> 8),
                             .relink = [this](bool restart) {
                                 Relink(restart ? ResetKind::WriteBufferRestart : ResetKind::ResetBridge);
                                 return Record().Relinked == 1;
                             }};
        shared_.stage(context);
        // Moved into the worker because the context ends with this block; EndSequence releases the
        // buffer.
        firmwareCopy_ = std::move(context.firmwareCopy);
        if (context.skipProgress) return;
    }
    AddProgress(10);
    Post();
}

// ---- Step 9: gate and re-link ----
bool PortWorker::RelinkStep() {
    // Phase 0 of a fixture run ends at this gate, as does a port that has already failed, so no
    // disk is partitioned or formatted for either.
    if ((settings_.EnEPPTypeC != 0 && shared_.fixtureRun.phase == 0) || failed_) return false;
    const ChipCode chip = Record().ChipCode;
    const bool reset = settings_.MPPortReset != 0;
    const bool updates = settings_.EnFWUpdate != 0 || settings_.EnEEPROMUpdate != 0;
    // Chips 21, 22 and 24 to 29 take the write buffer restart, and only while EnCloneProduct is
    // off. Chips 19 and 20 take the bridge reset whatever that setting says. Chip 23 is in neither
    // group and ends as Skipped.
    const bool restartChip = chip == 21 || chip == 22 || (chip >= 24 && chip <= 29);
    std::optional<ResetKind> kind;
    if (reset && updates && (chip == 19 || chip == 20)) {
        kind = ResetKind::ResetBridge;
    } else if (reset && settings_.EnCloneProduct == 0 && updates && restartChip) {
        kind = ResetKind::WriteBufferRestart;
    }
    if (kind) {
        // A failed re-link still returns true, so the following steps run and mark themselves
        // skipped or failed.
        Relink(*kind);
        SetStatus(&PortData::ReLinkStatus, failed_ ? StepStatus::Fail : StepStatus::Pass);
    } else {
        SetStatus(&PortData::ReLinkStatus, StepStatus::Skipped);
    }
    Post();
    return true;
}

// ---- Step 10: rescan ----
void PortWorker::Rescan() {
    const PortData r = Record();
    // Serves chips 25 to 28 without firmware when MPPortReset is off, the case in which the step
    // before did no reset. The second afterwards gives the system time to take in the rescan.
    if (failed_ || settings_.MPPortReset != 0 || r.HasFirmware != 0 || r.ChipCode < 25 || r.ChipCode > 28) return;
    DiskpartRescan();
    platform::GetClock().SleepMs(1000);
}

// ---- Step 11: partition ----
void PortWorker::Partition() {
    const PortData r = Record();
    if (settings_.EnPartition == 0 || !shared_.controls.PartitionShown) {
        SetStatus(&PortData::PartitionStatus, StepStatus::Off);
        // With partitioning off, an existing volume's letter is looked up instead, because format,
        // read/write test and copy fail without one. The letter is stored only when the query
        // succeeds.
        if (r.DriveLetter == 0) {
            char letter = 0;
            if (GetDiskLetter(r.DiskPath, letter) != 0) Change([&](PortData& rec) { rec.DriveLetter = letter; });
        }
    } else {
        SetStatus(&PortData::PartitionStatus, StepStatus::Running);
        if (failed_) {
            Change([](PortData& rec) {
                rec.PartitionStatus = StepStatus::Skipped;
                rec.LetterFound = 0;
            });
        } else {
            int done = 0;
            // The Windows 2000 flag goes before the table format: with it set the old MBR routine
            // runs even when the settings ask for GPT.
            if (shared_.win2000Flag) {
                done = CreateMbrPartitionOld(r.DiskPath);
            } else if (settings_.nPartitionTblFmt != 0) {
                done = CreateGptPartition(r.DiskPath);
            } else {
                done = CreateMbrPartition(r.DiskPath);
            }
            // Creating the partition is not enough for a pass; a drive letter must also appear.
            // When creation fails, the poll is not started.
            if (done == 0 || !PollPartitionLetter(r.DiskPath)) {
                Change([](PortData& rec) { rec.LetterFound = 0; });
                Fail(&PortData::PartitionStatus);
            } else {
                SetStatus(&PortData::PartitionStatus, StepStatus::Pass);
            }
        }
        Post();
    }
    AddProgress(25);
}

// Waits a second before each of up to 101 tries, so a volume that never gets a letter holds this
// port for about 101 seconds.
bool PortWorker::PollPartitionLetter(const std::string& path) {
    constexpr int kTries = 101;
    platform::Clock& clock = platform::GetClock();
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        clock.SleepMs(1000);
        if (TakeDiskLetter(path)) return true;
        char line[64];
        std::snprintf(line, sizeof line, "%d Port : GetDiskLetter Fail %d times!!\n", slotIndex_, attempt);
        platform::GetSystem().DebugOutput(line);
        // Asked only after a failed try, so a letter found in the same round still counts. A stop
        // or a vanished device ends the wait early, and Partition then records a failure.
        if (shared_.stopRequested.load() || DeviceGone(path)) return false;
    }
    return false;
}

// ---- Step 12: format ----
void PortWorker::Format() {
    if (settings_.EnFormat == 0 || !shared_.controls.FormatShown) {
        SetStatus(&PortData::FormatStatus, StepStatus::Off);
        AddProgress(35);
        return;
    }
    SetStatus(&PortData::FormatStatus, StepStatus::Running);
    const PortData r = Record();
    if (failed_) {
        Change([](PortData& rec) {
            rec.FormatStatus = StepStatus::Skipped;
            rec.FreeSpaceOk = 0;
        });
    } else if (r.DriveLetter == 0) {
        Change([](PortData& rec) { rec.FreeSpaceOk = 0; });
        Fail(&PortData::FormatStatus);
    } else {
        const std::int32_t index = shared_.controls.FormatTypeIndex;
        // Negative settings become 0 before the cast; without the clamp, -1 would turn into
        // 4294967295.
        const auto clusterBytes = static_cast<std::uint32_t>(std::max(0, settings_.FmtSecPerClus));
        const std::string label = settings_.DiskLabel.Str();
        const int result =
            FormatVolume(std::string(1, r.DriveLetter) + ":\\", 1, label, index, clusterBytes, r.DiskPath);
        bool formatted = result == kFormatOk;
        // Only this one result leads to the second attempt through diskpart; other errors fail the
        // step directly. A type index outside 0 to 2, such as 3, falls back to NTFS.
        if (result == kFormatBatchFailed) {
            static constexpr const char* kNames[] = {"NTFS", "FAT32", "exFAT"};
            const char* name = index >= 0 && index <= 2 ? kNames[index] : kNames[0];
            formatted = DiskpartQuickFormat(r.DiskPath, name, label, clusterBytes, settings_.nPartitionTblFmt != 0) == 1;
        }
        if (formatted) {
            // The final status comes from the free space check: a volume that formatted well but
            // has the wrong size ends as Unmatched and fails the port.
            CheckFreeSpaceInto(&PortData::FormatStatus, true);
            if (NewerWindows()) {
                for (int i = 0; i < kFormatPromptCallsAfterFormat && CloseFormatPrompt() == 0; ++i) {
                    platform::GetClock().SleepMs(5);
                }
            }
        } else {
            Change([](PortData& rec) { rec.FreeSpaceOk = 0; });
            Fail(&PortData::FormatStatus);
        }
    }
    Post();
    AddProgress(35);
}

// After a format or the read/write test: the free space read afresh and checked.
void PortWorker::CheckFreeSpaceInto(StepStatus PortData::*field, bool recordOk) {
    const std::string path = Record().DiskPath;
    const auto freeBytes = static_cast<std::int64_t>(GetFreeSpace(path));
    const bool inRange =
        CheckFreeSpace(path, settings_.FreeSpace, settings_.FreeSpaceRange, FreeSpaceCheckOn.load() != 0) == 1;
    // The read/write test passes recordOk as false, so FreeSpaceOk keeps the format step's answer.
    // Out of range is stored as Unmatched and not Fail, which is why failed_ is raised by hand
    // below.
    Change([&](PortData& rec) {
        rec.FreeBytes = freeBytes;
        if (recordOk) rec.FreeSpaceOk = inRange ? 1 : 0;
        rec.*field = inRange ? StepStatus::Pass : StepStatus::Unmatched;
    });
    if (!inRange) failed_ = true;
}

// ---- Step 13: read/write test ----
void PortWorker::ReadWriteTest() {
    if (settings_.EnRWTest == 0 || !shared_.controls.RWTestShown) {
        SetStatus(&PortData::RWTestStatus, StepStatus::Off);
        AddProgress(10);
        return;
    }
    SetStatus(&PortData::RWTestStatus, StepStatus::Running);
    const PortData r = Record();
    if (failed_) {
        SetStatus(&PortData::RWTestStatus, StepStatus::Skipped);
    } else if (r.DriveLetter == 0) {
        Fail(&PortData::RWTestStatus);
    } else {
        std::int32_t size = settings_.RWDataSize;
        float warmRead = 0.0F;
        float warmWrite = 0.0F;
        RWTest(r.DriveLetter, warmRead, warmWrite, kWarmUpMiB);  // in parallel; its speeds are not kept
        // Only a SuperSpeed link measures the larger pass; a failed speed query is none.
        if (IsUsb3Speed(r.UsbSpeed)) size = std::max(size, kUsb3MeasuredMiB);
        float read = 0.0F;
        float write = 0.0F;
        const int passed = MeasuredRWTest(r.DriveLetter, read, write, size);
        // The scaled speeds are both recorded and compared with the floors: 100 measured with a
        // PerfShift of 1.2 counts as 120.
        const float readMBps = read * settings_.PerfShift;
        const float writeMBps = write * settings_.PerfShift;
        Change([&](PortData& rec) {
            rec.ReadMBps = readMBps;
            rec.WriteMBps = writeMBps;
        });
        // The flushes run whether or not the test passed, and before the free space is read.
        for (int i = 0; i < kFlushesAfterRWTest; ++i) FlushCacheExt(r.DiskPath);
        if (passed == 1) {
            // Sets Pass or Unmatched first; the speed floors below can still replace either with
            // Fail.
            CheckFreeSpaceInto(&PortData::RWTestStatus, false);
            const std::int32_t readFloor = settings_.USBReadPerformance;
            const std::int32_t writeFloor = settings_.USBWritePerformance;
            // The floors work as a pair: a read floor of 100 with a write floor of 0 checks
            // neither speed. A speed equal to its floor passes.
            if (readFloor > 0 && writeFloor > 0 &&
                (static_cast<float>(readFloor) > readMBps || static_cast<float>(writeFloor) > writeMBps)) {
                Fail(&PortData::RWTestStatus);
            }
        } else {
            Fail(&PortData::RWTestStatus);
        }
    }
    Post();
    AddProgress(10);
}

// Letter E and folder Tools give E:\Tools, and an empty folder gives the drive's root. Copy and
// compare share this, so they work on the same place.
std::string PortWorker::DestinationFolder() const {
    return std::string(1, Record().DriveLetter) + ":\\" + settings_.SwDstFolder.Str();
}

// ---- Step 14: software copy ----
void PortWorker::SoftwareCopy() {
    if (settings_.EnSWCopy == 0 || !shared_.controls.SWCopyShown) {
        SetStatus(&PortData::SWCopyStatus, StepStatus::Off);
    } else {
        SetStatus(&PortData::SWCopyStatus, StepStatus::Running);
        const PortData r = Record();
        // The letter is tested before the destination path is built from it. An earlier failure
        // ends as Fail here, not Skipped.
        if (!failed_ && r.DriveLetter != 0 && SWCopy(settings_.SwImgPath.Str(), DestinationFolder()) == 1) {
            SetStatus(&PortData::SWCopyStatus, StepStatus::Pass);
            for (int i = 0; i < 3; ++i) FlushCacheExt(r.DiskPath);
        } else {
            Fail(&PortData::SWCopyStatus);
        }
        Post();
    }
    AddProgress(5);
}

// ---- Step 15: folder compare ----
void PortWorker::FolderCompare() {
    if (settings_.EnFolderCompare == 0 || !shared_.controls.FolderCompareShown) {
        SetStatus(&PortData::FolderCompareStatus, StepStatus::Off);
    } else {
        SetStatus(&PortData::FolderCompareStatus, StepStatus::Running);
        if (failed_) {
            // The compare does not depend on the copy step being enabled; it then checks what is
            // already on the drive against the source.
            Fail(&PortData::FolderCompareStatus);
        } else if (CompareFolders(CompareSourceFolder(settings_.SwImgPath.Str()), DestinationFolder(),
                                  settings_.Folders) == 1) {
            SetStatus(&PortData::FolderCompareStatus, StepStatus::Pass);
        } else {
            Fail(&PortData::FolderCompareStatus);
        }
        Post();
    }
    AddProgress(5);
}

// ---- End of phases 0 and 1: the power to the next phase's side ----
void PortWorker::SwitchFixturePower() {
    platform::Clock& clock = platform::GetClock();
    const FixtureRunStart& run = shared_.fixtureRun;
    FixtureRunState& fixture = shared_.fixture;
    // A negative delay counts as 0, since the sleep takes an unsigned number.
    const auto offDelay = static_cast<std::uint32_t>(settings_.EPPPowerOffDelay < 0 ? 0 : settings_.EPPPowerOffDelay);
    // The whole off-check-on sequence under the lock: nobody switches between the off and the check.
    std::unique_lock<std::mutex> lock(fixture.powerLock, std::defer_lock);
    // The lock was created deferred so that this call can take it. It is held through the sleeps
    // until the function returns, so another worker that wants to switch waits for the whole
    // sequence.
    platform::LockCountedAsBlocked(lock, clock);
    const auto write = [&](std::uint8_t side) {
        // Both side bits are cleared before the wanted one is set, so the two sides are never on
        // together, and the byte's other bits survive. The byte is shared state and is changed
        // only under the lock.
        fixture.EppPowerByte = static_cast<std::uint8_t>((fixture.EppPowerByte & ~(kEppPowerCc1 | kEppPowerCc2)) | side);
        const std::array<std::uint8_t, 1> value{fixture.EppPowerByte};
        static_cast<void>(WriteBridgeMemory(run.devicePath, value, bridge_reg::kFixturePower7059));
    };
    write(0);
    clock.SleepMs(offDelay);
    const std::string path = Record().DiskPath;
    // No answer is the good outcome here. A device that still answers gets a second delay before
    // it fails: with a delay of 500 that is 1000 ms in all.
    if (ReadInfoBlock(path).has_value()) {
        clock.SleepMs(offDelay);
        if (ReadInfoBlock(path).has_value()) failed_ = true;  // the device did not lose power
    }
    // Power comes back even after a failed check. Phase 0 hands over to the CC1 side for phase 1,
    // and phase 1 to CC2 for phase 2.
    write(run.phase == 0 ? kEppPowerCc1 : kEppPowerCc2);
    clock.SleepMs(kEppSwitchSettleMs);
}

// ---- End sequence ----
void PortWorker::EndSequence() {
    // Clearing alone would keep the buffer's capacity; the second call asks for the memory to be
    // given back before the waits below.
    firmwareCopy_.clear();
    firmwareCopy_.shrink_to_fit();

    platform::Clock& clock = platform::GetClock();
    const FixtureRunStart& run = shared_.fixtureRun;
    // Phase 2 has no side left to switch to, and a failed port leaves the fixture's power as it
    // is.
    if (settings_.EnEPPTypeC != 0 && run.deviceFound && !failed_ && (run.phase == 0 || run.phase == 1)) {
        // With another device in the run, cutting the power could hit its flash write.
        if (run.deviceCount == 1) {
            SwitchFixturePower();
        } else {
            failed_ = true;
        }
    }
    if (NewerWindows()) {
        // Unlike the loop after a format, this one makes its full number of calls even when a
        // prompt was closed.
        for (int i = 0; i < kFormatPromptCallsAtEnd; ++i) {
            CloseFormatPrompt();
            clock.SleepMs(2);
        }
    }
    const std::string path = Record().DiskPath;
    for (int i = 0; i < kFlushesAtEnd; ++i) FlushCacheExt(path);
    // Read only now because the power switch above can still fail the port.
    const std::int32_t result = failed_ ? -1 : 1;
    Change([&](PortData& r) {
        r.Result = result;
        r.PendingResult = result;
        r.Progress = 100;
    });
    Post();
    Trace(WorkerTraceEvent::Ended);
}

}  // namespace worker

// Owns the parameter block for the whole run. The worker is a temporary that is gone before the
// block is released, so its references never dangle. The return value is 0 even for a failed port;
// the outcome is in the port's record.
int PortWorkerThread(std::unique_ptr<ThreadParam> param, const WorkerShared& shared) {
    worker::PortWorker(*param, shared).Run();
    param.reset();
    return 0;
}

}  // namespace kmp
