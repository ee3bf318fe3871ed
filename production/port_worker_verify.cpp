// The worker's verification of what the device reports against the settings' verify values.
#include <algorithm>
#include <cctype>

#include "device/chip_codes.h"
#include "device/chip_identification.h"
#include "device/disk_queries.h"
#include "disk/device_presence.h"
#include "platform/services.h"
#include "production/port_worker_steps.h"

namespace kmp::worker {
namespace {

// PollDriveLetter sleeps after every failed try, the last one included, so a disk that never gets
// a letter holds VerifyItems for about 51 x 1000 ms, or 51 seconds.
constexpr int kLetterTries = 51;
constexpr std::uint32_t kLetterGapMs = 1000;

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// Leaves the record untouched when GetDiskLetter returns 0. Otherwise the letter and its flag go
// in through a single Change, so they are set together.
bool PortWorker::TakeDiskLetter(const std::string& path) {
    char letter = 0;
    if (GetDiskLetter(path, letter) == 0) return false;
    Change([&](PortData& r) {
        r.DriveLetter = letter;
        r.LetterFound = 1;
    });
    return true;
}

bool PortWorker::PollDriveLetter(int failedTries) {
    platform::Clock& clock = platform::GetClock();
    const std::string path = Record().DiskPath;
    for (int attempt = 1; attempt <= failedTries; ++attempt) {
        if (TakeDiskLetter(path)) return true;
        if (DeviceGone(path)) return false;  // left the bus: no letter will come
        clock.SleepMs(kLetterGapMs);
        if (shared_.stopRequested.load()) return false;
    }
    return false;
}

// Returns one bit per failed item, 0 when everything checked matches. A switched-off check sets no
// bit.
std::int32_t PortWorker::VerifyItems(const PortData& record) {
    std::int32_t mask = 0;
    std::string vid;
    std::string pid;
    GetVidFromId(record.DeviceId, vid);
    GetPidFromId(record.DeviceId, pid);
    // Only the device's side is upper-cased, so the settings must already hold upper-case text: an
    // expected "0abc" would not match a device reporting 0ABC.
    if (Upper(vid) != settings_.VerifyVenderID.View() || Upper(pid) != settings_.VerifyProductID.View()) {
        mask |= MaskOf(VerifyFailMaskBit::VidPid);
    }
    if (record.Manufacturer.View() != settings_.VerifyStringA.View()) mask |= MaskOf(VerifyFailMaskBit::Manufacturer);
    if (record.Product.View() != settings_.VerifyStringB.View()) mask |= MaskOf(VerifyFailMaskBit::Product);
    if (settings_.EnCheckDiskName != 0 && CompareInquiryText(record.DiskPath, settings_.DiskName.View()) == 0) {
        mask |= MaskOf(VerifyFailMaskBit::DiskName);
    }
    if (settings_.EnCheckHDDFwRev != 0 && shared_.controls.HddFwRevCheckShown &&
        CompareDiskFirmwareRev(record.DiskPath, settings_.HDDFwRev.View(), UsesSatIdentify(record.ChipCode)) == 0) {
        mask |= MaskOf(VerifyFailMaskBit::DiskFirmwareRev);
    }
    // The label comes last and only while nothing else has failed, because it may wait for a drive
    // letter. A device that already has a failure bit therefore gets no label check.
    if (mask == 0 && settings_.EnCheckVolLabel != 0 && shared_.controls.VolLabelCheckShown) {
        if (!PollDriveLetter(kLetterTries)) {
            // The poll stored the letter in the slot after `record` was taken, so it has to be
            // read from a fresh snapshot.
            mask |= MaskOf(VerifyFailMaskBit::NoDriveLetter);
        } else if (const char letter = Record().DriveLetter; letter != 0) {
            std::string label;
            int type = kFileSystemOther;
            const std::uint32_t error = GetFileSystemType(std::string(1, letter) + ":\\", label, type);
            // A failed query has no label to compare; it never matches an empty expected one.
            if (error != 0 || label != settings_.VolumeLabel.View()) mask |= MaskOf(VerifyFailMaskBit::VolumeLabel);
        }
    }
    return mask;
}

void PortWorker::Verification() {
    if (settings_.EnVenderCheck == 0) {
        SetStatus(&PortData::VendorCheckStatus, StepStatus::Off);
        return;
    }
    SetStatus(&PortData::VendorCheckStatus, StepStatus::Running);
    // An earlier failure skips the device queries and leaves VerifyFailMask as it was.
    if (failed_) {
        SetStatus(&PortData::VendorCheckStatus, StepStatus::Skipped);
        Post();
        return;
    }
    const std::int32_t mask = VerifyItems(Record());
    if (mask != 0) failed_ = true;
    // Past the check above, failed_ can only have been set by this mask, so Fail here means a
    // verify item did not match.
    Change([&](PortData& r) {
        r.VerifyFailMask |= mask;
        r.VendorCheckStatus = failed_ ? StepStatus::Fail : StepStatus::Pass;
    });
    Post();
}

}  // namespace kmp::worker
