#pragma once
// Files on the bench's volumes, in the host folders the volumes' path rule gives. Each transfer
// costs bench time on the calling thread: the bridge's service model (a fixed part per transfer
// plus the data at its rate), or, with no rate set, the data at a rate from the bridge's link
// speed, so that a read/write test measures fixed, repeatable speeds.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/volume_files.h"
#include "sim/fault_injection.h"

namespace kmp::sim {

class Bench;
class SimBridge;

// Bytes per millisecond a link carries when the bridge sets no rate: 1 MiB/s at full speed,
// 40 MiB/s at high speed, 400 MiB/s at SuperSpeed, 800 MiB/s above.
std::uint32_t LinkBytesPerMs(const SimBridge& bridge);

enum class FileTransfer { Read, Write };

class SimVolumeFiles final : public platform::VolumeFiles {
public:
    explicit SimVolumeFiles(Bench& bench);
    platform::OpenedFile Open(const std::string& path, platform::FileOpenMode mode) override;
    platform::RequestResult Delete(const std::string& path) override;
    bool Exists(const std::string& path) override;

    // Transfers of that kind on the bridge's volumes meet the fault; nullopt takes it away.
    void SetFault(const SimBridge& bridge, FileTransfer transfer, std::optional<TransferFault> fault);
    // The fault one transfer meets, counted.
    std::optional<TransferFault> MeetTransferFault(const SimBridge& bridge, FileTransfer transfer);

private:
    Bench& bench_;
    std::mutex mutex_;
    std::map<std::pair<const SimBridge*, FileTransfer>, std::optional<TransferFault>> faults_;
};

}  // namespace kmp::sim
