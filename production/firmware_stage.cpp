// The firmware and EEPROM stage: the choice of path, the combined path's preparation, clone
// follow-up and statuses, and the simple path.
#include "production/firmware_stage.h"

#include <algorithm>
#include <new>

#include "device/firmware_buffer.h"
#include "device/flash_update.h"
#include "device/iup0.h"
#include "device/parameter_sector.h"
#include "device/standard_commands.h"
#include "device/update_21_24.h"
#include "device/vendor_commands.h"
#include "platform/services.h"
#include "production/eeprom_builder.h"
#include "production/firmware_stage_steps.h"
#include "production/process_settings.h"

namespace kmp {
namespace stage {
namespace {

constexpr const char* kAllocationFailedText = "Error: Failed to allocate memory!";

// These chips skip the port strings in CombinedPath, because their two-bank routine runs the whole
// procedure itself.
bool IsTwoBankChip(ChipCode chip) { return chip >= 21 && chip <= 24; }

// Translates the simple path's operations so that they pass through the same Call hook as the
// stage's own routines. EEPROMWriteVerify leaves the switch and shares the final return.
StageRoutine RoutineOf(SimpleEEPROMOperation op) {
    switch (op) {
        case SimpleEEPROMOperation::TestEEPROM: return StageRoutine::TestEEPROM;
        case SimpleEEPROMOperation::ParameterSector: return StageRoutine::WriteParameterSector;
        case SimpleEEPROMOperation::DiskFirmware: return StageRoutine::WriteDiskFirmware;
        case SimpleEEPROMOperation::EEPROMWriteVerify: break;
    }
    return StageRoutine::EEPROMWriteVerify;
}

}  // namespace

// The chip code and the two update flags are fixed here for the whole stage. The call is held by
// reference, so it must outlive this object.
FirmwareStage::FirmwareStage(StageContext& context, const StageCall& call)
    : context_(context),
      call_(call),
      settings_(context.settings),
      chip_(context.slot.Snapshot().ChipCode),
      fw_(context.settings.EnFWUpdate != 0),
      ee_(context.settings.EnEEPROMUpdate != 0) {}

// An empty StageCall tests false, and the real routine then runs directly.
int FirmwareStage::Call(StageRoutine routine, const std::function<int()>& real) {
    return call_ ? call_(routine, real) : real();
}

// Changes one field under the slot's lock and posts nothing; callers post once their statuses are
// set.
void FirmwareStage::SetStatus(StepStatus PortData::*field, StepStatus value) {
    context_.slot.Update([&](PortData& r) { r.*field = value; });
}

void FirmwareStage::Run() {
    if (context_.failed) return;
    // All three conditions must hold. With EEPROMOnly 0, flashKeepsConfig 1 and only the EEPROM
    // update on, the combined path runs. With both updates off the simple path runs, and it sets
    // both statuses to Off.
    const bool combined =
        EEPROMOnly.load() == 0 && (IsChip745Family(chip_) || context_.flashKeepsConfig == 1) && (fw_ || ee_);
    if (combined) {
        CombinedPath();
    } else {
        SimplePath();
    }
}

bool FirmwareStage::MakeFirmwareCopy() {
    return Call(StageRoutine::FirmwareCopy, [this] {
               try {
                   const auto image = FirmwareImage();
                   context_.firmwareCopy.assign(image.begin(), image.end());
               } catch (const std::bad_alloc&) {
                   // Turns the exception into a 0 result with an empty copy, so a failed
                   // allocation becomes a port failure and does not leave the worker as an
                   // exception.
                   context_.firmwareCopy = {};
                   return 0;
               }
               return 1;
           }) == 1;
}

void FirmwareStage::WritePortStrings() {
    context_.slot.Update([&](PortData& r) { r.SerialWritten = settings_.String3.View(); });
    // Used when the context has no captured controls: every box then counts as unchecked and
    // hidden.
    static const RunControls kNoControls{};
    WritePortStringDescriptors(context_.image, settings_, chip_,
                               context_.controls != nullptr ? *context_.controls : kNoControls);
}

void FirmwareStage::CombinedPath() {
    if (fw_) {
        SetStatus(&PortData::FirmwareStatus, StepStatus::Running);
        if (!MakeFirmwareCopy()) {
            platform::GetDialogs().ShowMessage(
                {.caption = "Error", .text = kAllocationFailedText, .icon = platform::MessageIcon::Error});
            SetStatus(&PortData::FirmwareStatus, StepStatus::Fail);
            context_.failed = true;
            context_.skipProgress = true;
            return;
        }
        context_.post();
    }
    if (ee_ && !IsTwoBankChip(chip_)) {
        SetStatus(&PortData::EEPROMStatus, StepStatus::Running);
        WritePortStrings();
    }
    const Outcome outcome = Dispatch();
    // Unlike Failed, this outcome returns before the clone follow-up and also sets skipProgress.
    if (outcome == Outcome::EndsDeviceWork) {
        if (fw_) SetStatus(&PortData::FirmwareStatus, StepStatus::Fail);
        if (ee_) SetStatus(&PortData::EEPROMStatus, StepStatus::Fail);
        context_.failed = true;
        context_.skipProgress = true;
        context_.post();
        return;
    }
    bool ok = outcome == Outcome::Passed;
    // The follow-up can only lower the result: Passed with a failed re-link ends as Fail, while
    // Failed stays Fail even if the follow-up succeeds.
    if (!CloneFollowUp()) ok = false;
    const StepStatus status = ok ? StepStatus::Pass : StepStatus::Fail;
    if (fw_) SetStatus(&PortData::FirmwareStatus, status);
    if (ee_) SetStatus(&PortData::EEPROMStatus, status);
    if (!ok) context_.failed = true;
    context_.post();
}

bool FirmwareStage::CloneFollowUp() {
    const PortData r = context_.slot.Snapshot();
    // True here means there was nothing to follow up, so the caller's result stands.
    if (settings_.EnCloneProduct == 0 || context_.failed ||
        (r.FirmwareStatus == StepStatus::Off && r.EEPROMStatus == StepStatus::Off)) {
        return true;
    }
    // The bridge starts its new firmware at once; without a port to come back there is
    // nothing to set the standby timer on.
    if (!context_.relink || !context_.relink(true)) return false;
    // Read after the re-link, which may have put a new path into the record.
    const std::string path = Path();
    // An updated EEPROM with the standby option on takes the clamped minutes from the settings.
    // Otherwise a saved standby state is put back, if there is one.
    if (r.EEPROMStatus != StepStatus::Off && EnDVR228StandbyTime.load() != 0) {
        return SetStandbyTimer(path, ClampStandbyMinutes(settings_.StandbyTimer)) == 1;
    }
    if (savedStandby_) return RestoreStandby(path, *savedStandby_) == 1;
    return true;
}

// The two parts are judged separately. A failed firmware update marks the port failed, but the
// EEPROM part still runs and gets its own status.
void FirmwareStage::SimplePath() {
    if (fw_) {
        SetStatus(&PortData::FirmwareStatus, StepStatus::Running);
        const std::string path = Path();
        const std::uint8_t flashType = FlashType.load();
        const int done = Call(StageRoutine::UpdateFirmware, [&] { return UpdateFirmware(path, chip_, flashType); });
        if (done == 1) {
            SetStatus(&PortData::FirmwareStatus, StepStatus::Pass);
        } else {
            SetStatus(&PortData::FirmwareStatus, StepStatus::Fail);
            context_.failed = true;
        }
        context_.post();
    } else {
        SetStatus(&PortData::FirmwareStatus, StepStatus::Off);
    }
    if (ee_) {
        SimpleEEPROM();
    } else {
        SetStatus(&PortData::EEPROMStatus, StepStatus::Off);
    }
}

void FirmwareStage::SimpleEEPROM() {
    const std::string path = Path();
    SetStatus(&PortData::EEPROMStatus, StepStatus::Running);
    // Must come before the write below, which sends this same image.
    WritePortStrings();
    const SimpleEEPROMOptions options{.eepromAtHdd = MPEEPROMAtHDD.load() != 0,
                                      .customerBuild = MPBrevikCustomer.load() != 0,
                                      .eepromRetry = settings_.EEPROMRetry};
    // The callback routes each operation through Call, so a test can answer them one by one.
    const int written = WriteEEPROMSimplePath(
        path, chip_, context_.image, options, [this](SimpleEEPROMOperation op, const std::function<int()>& real) {
            return Call(RoutineOf(op), real);
        });
    if (written == 1) {
        SetStatus(&PortData::EEPROMStatus, StepStatus::Pass);
    } else {
        SetStatus(&PortData::EEPROMStatus, StepStatus::Fail);
        context_.failed = true;
    }
    context_.post();
}

}  // namespace stage

FirmwareEEPROMStage MakeFirmwareEEPROMStage(StageCall call) {
    // The lambda owns its copy of the call, which keeps the stage's reference valid during Run.
    return [call = std::move(call)](StageContext& context) { stage::FirmwareStage(context, call).Run(); };
}

// The temporary empty StageCall lives until the full expression ends, so it outlasts Run.
void FirmwareAndEEPROMStage(StageContext& context) { stage::FirmwareStage(context, StageCall{}).Run(); }

}  // namespace kmp
