/*
 * Links mounted drive letters to disk records by comparing device numbers, and appends each
 * matching letter to the record's master or slave list. Where a record has two drives behind one
 * interface, the volume is asked to identify itself and the answer is compared with the stored
 * data. If the set of letters changed during a pass, the lists are cleared and the pass is
 * repeated. The first pass appends without clearing, so the lists need to be empty on entry.
 */
#include "device/drive_letters.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "device/identify_taskfile.h"
#include "device/transport.h"
#include "device/vendor_commands.h"
#include "platform/services.h"
#include "platform/volumes.h"

namespace kmp {
namespace {

enum class DrivePosition { Master, Slave };

// IDENTIFY DEVICE (never the packet form) to one drive on the volume path, then SMART RETURN
// STATUS, which always addresses the master: the volume is that drive's when both succeed and
// the data equal what the disk's interface gave for it.
bool VolumeAnswersAs(const std::string& volumePath, std::uint8_t device,
                     const std::array<std::uint8_t, kIdentifySize>& stored) {
    std::array<std::uint8_t, kIdentifySize> answer{};
    const bool identified = SendTaskfile(volumePath, IdentifyTaskfile(device, kAtaIdentifyDevice), answer) == 1;
    const bool smartGood = SmartReturnStatus(volumePath) == 1;
    // All 512 bytes must match; they include the serial number, which tells two drives of the same
    // model apart.
    return identified && smartGood && answer == stored;
}

// Commands are sent only when both drives are present, as a single drive leaves nothing to decide.
// If neither answer matches, the letter goes to the master.
DrivePosition ChoosePosition(const DiskRecord& record, const std::string& volumePath) {
    if (record.masterPresent && record.slavePresent) {
        if (VolumeAnswersAs(volumePath, kAtaDeviceMaster, record.masterIdentify)) return DrivePosition::Master;
        if (VolumeAnswersAs(volumePath, kAtaDeviceSlave, record.slaveIdentify)) return DrivePosition::Slave;
        return DrivePosition::Master;
    }
    if (record.slavePresent) return DrivePosition::Slave;
    return DrivePosition::Master;
}

std::string& LettersAt(DiskRecord& record, DrivePosition position) {
    switch (position) {
        case DrivePosition::Master: return record.masterLetters;
        case DrivePosition::Slave: return record.slaveLetters;
    }
    return record.masterLetters;
}

void OnePass(std::span<DiskRecord> records, platform::DriveMask mask, char systemLetter) {
    platform::Volumes& volumes = platform::GetVolumes();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!platform::DriveInMask(mask, letter) || letter == systemLetter) continue;
        if (volumes.GetDriveType(platform::DriveRootFolder(letter)) == platform::DriveType::Remote) continue;
        const std::string volumePath = platform::VolumePath(letter);
        platform::DeviceNumber number;
        if (GetDeviceNumber(volumePath, number) != 1) continue;
        for (DiskRecord& record : records) {
            // The loop goes on after a match, so records that share a disk number each receive the
            // letter.
            if (!record.deviceNumber || !SameDisk(*record.deviceNumber, number)) continue;
            std::string& letters = LettersAt(record, ChoosePosition(record, volumePath));
            if (letters.size() < kMaxDriveLetters) letters.push_back(letter);
        }
    }
}

}  // namespace

char WindowsDirectoryLetter() {
    const std::string folder = platform::GetVolumes().WindowsDirectory();
    // '\0' equals none of A to Z, so an unreadable folder excludes no letter.
    return folder.empty() ? '\0' : folder.front();
}

void AssignDriveLetters(std::span<DiskRecord> records) {
    platform::Volumes& volumes = platform::GetVolumes();
    const char systemLetter = WindowsDirectoryLetter();
    platform::DriveMask mask = volumes.LogicalDrives();
    for (int pass = 1;; ++pass) {
        OnePass(records, mask, systemLetter);
        const platform::DriveMask now = volumes.LogicalDrives();
        // Returns before the lists are cleared, so the letters of the final pass survive even when
        // the mask is still changing.
        if (now == mask || pass >= kMaxLetterPasses) return;
        for (DiskRecord& record : records) {
            record.masterLetters.clear();
            record.slaveLetters.clear();
        }
        mask = now;
    }
}

}  // namespace kmp
