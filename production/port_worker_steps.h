#pragma once
// The worker's steps as one object per worker thread (inside production/ only).
#include <cstdint>
#include <string>

#include "device/eeprom_image.h"
#include "production/port_worker.h"

namespace kmp::worker {

enum class ResetKind { ResetBridge, WriteBufferRestart };

class PortWorker {
public:
    PortWorker(ThreadParam& param, const WorkerShared& shared);
    void Run();

private:
    // Steps; each returns false to go to the end sequence.
    bool LoopDebugErase();
    bool OperatorFlashErase();
    bool EraseAndRelink(bool settle);
    // false: fixture phase 0 goes straight to the stage.
    bool FixtureChecks();
    void ReadLinkSpeed();
    void Verification();
    void Usb3Check();
    void FirmwareCheck();
    void FirmwareAndEEPROMStage();
    bool RelinkStep();
    void Rescan();
    void Partition();
    void Format();
    void ReadWriteTest();
    void CheckFreeSpaceInto(StepStatus PortData::*field, bool recordOk);
    void SoftwareCopy();
    void FolderCompare();
    void SwitchFixturePower();
    void EndSequence();
    // "%c:\%s" of the drive letter and the destination folder.
    std::string DestinationFolder() const;

    // port_worker_relink.cpp
    void Relink(ResetKind kind);
    // port_worker_verify.cpp
    std::int32_t VerifyItems(const PortData& record);
    bool PollDriveLetter(int failedTries);
    bool PollPartitionLetter(const std::string& path);
    // The disk's drive letter into the record, when it has one.
    bool TakeDiskLetter(const std::string& path);

    bool Stopped();
    PortData Record() const { return slot_.Snapshot(); }
    template <typename Fn>
    void Change(Fn&& change) {
        slot_.Update(std::forward<Fn>(change));
    }
    void SetStatus(StepStatus PortData::*field, StepStatus value);
    void Fail(StepStatus PortData::*field);
    void AddProgress(std::int32_t amount);
    void Post();
    void Trace(WorkerTraceEvent event);

    ThreadParam& param_;
    const WorkerShared& shared_;
    PortSlot& slot_;
    const std::int32_t slotIndex_;
    MPSetting& settings_;
    bool failed_ = false;
    EEPROMImage image_{};
    ConfigBlock block_{};
    std::vector<std::uint8_t> firmwareCopy_;
};

}  // namespace kmp::worker
