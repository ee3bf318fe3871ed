/*
 * Fills the process-wide disk list with disks and then CD-ROM devices, and prints each record as a
 * short block of text. The discovery calls do the work and fill the records; the helpers here only
 * turn missing values into a dash and cut the model name out of the IDENTIFY data.
 */
#include "app/demo_disks.h"

#include <string>

#include "device/disk_list.h"
#include "device/standard_commands.h"

namespace kmp::app {
namespace {

// IDENTIFY data is counted in 16-bit words: the model name starts at word 27, byte 54, and takes
// 20 words.
constexpr std::size_t kIdentifyModelOffset = 54;
constexpr std::size_t kIdentifyModelLength = 40;

std::string ModelOf(bool present, bool atapi, const std::array<std::uint8_t, kIdentifySize>& identify) {
    if (!present) return "-";
    const std::string model = CopyIdentifyString(identify, kIdentifyModelOffset, kIdentifyModelLength);
    return "\"" + model + "\"" + (atapi ? " (ATAPI)" : "");
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

}  // namespace

void RunDiskDemo(std::ostream& out) {
    DiskList& list = ProcessDiskList();
    std::size_t count = list.records.size();
    // count goes in as the number of records the list can hold and is read afterwards as the
    // number found.
    if (EnumDiskDevices(list.records, &count) != 1) count = 0;
    std::size_t total = count;
    // CD-ROM records follow the disks, starting at index count. If this step fails, count still
    // covers the disks alone.
    if (EnumCdromDevices(list.records, count, &total) == 1) count = total;
    list.count = count;

    out << "Disk list: " << count << " record(s)\n";
    for (std::size_t i = 0; i < count; ++i) {
        const DiskRecord& record = list.records[i];
        out << "[" << i << "] " << OrDash(record.interfacePath) << "\n";
        out << "    parent " << OrDash(record.parentId) << (record.foundThroughScsi ? ", through SCSI" : "") << "\n";
        out << "    physical drive "
            << (record.deviceNumber ? std::to_string(record.deviceNumber->deviceNumber) : std::string("-"))
            << ", letters master " << OrDash(record.masterLetters) << ", slave " << OrDash(record.slaveLetters)
            << "\n";
        out << "    master " << ModelOf(record.masterPresent, record.masterAtapi, record.masterIdentify) << ", slave "
            << ModelOf(record.slavePresent, record.slaveAtapi, record.slaveIdentify) << "\n";
    }
}

}  // namespace kmp::app
