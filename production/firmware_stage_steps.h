#pragma once
// The stage's working state for one port (inside production/ only).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "device/update_21_24.h"

#include "production/firmware_stage.h"

namespace kmp::stage {

// What a chip-family routine left: its result, or the end of the worker's device work.
enum class Outcome { Failed, Passed, EndsDeviceWork };

class FirmwareStage {
public:
    FirmwareStage(StageContext& context, const StageCall& call);
    void Run();

private:
    // firmware_stage.cpp
    void CombinedPath();
    void SimplePath();
    void SimpleEEPROM();
    bool MakeFirmwareCopy();
    void WritePortStrings();
    // A failed re-link or standby follow-up of a clone product turns a good result bad.
    bool CloneFollowUp();
    void SetStatus(StepStatus PortData::*field, StepStatus value);
    int Call(StageRoutine routine, const std::function<int()>& real);

    // firmware_stage_dispatch.cpp
    Outcome Dispatch();
    int Chips11To13And19();
    int Chip20();
    Outcome Chips21To24();
    int Chips25To29();
    int Chip26();
    int OtherFlashKeeps();
    int ParallelFlash();
    void PatchAgain();
    // The image and block from the bridge's own configuration when only the EEPROM is updated,
    // else built; then patched for the port. false, the port failed, when the bridge's
    // configuration could not be read.
    bool PrepareImageAndBlock(const std::function<bool()>& mergeFromBridge);
    bool MergeConfigSectorAt(const std::string& path, std::uint32_t address);

    // The port's path as it stands now: a re-link writes a new one into the record.
    [[nodiscard]] std::string Path() const { return context_.slot.Snapshot().DiskPath; }

    StageContext& context_;
    const StageCall& call_;
    MPSetting& settings_;
    const ChipCode chip_;
    const bool fw_;
    const bool ee_;
    std::optional<SavedStandby> savedStandby_;
};

}  // namespace kmp::stage
