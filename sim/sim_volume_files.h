#pragma once
// Files on the bench's volumes, in the host folders the volumes' path rule gives. Each transfer
// costs bench time on the calling thread: the bridge's service model (a fixed part per transfer
// plus the data at its rate), or, with no rate set, the data at a rate from the bridge's link
// speed, so that a read/write test measures fixed, repeatable speeds.
#include <cstdint>

#include "platform/volume_files.h"

namespace kmp::sim {

class Bench;
class SimBridge;

// Bytes per millisecond a link carries when the bridge sets no rate: 1 MiB/s at full speed,
// 40 MiB/s at high speed, 400 MiB/s at SuperSpeed, 800 MiB/s above.
std::uint32_t LinkBytesPerMs(const SimBridge& bridge);

class SimVolumeFiles final : public platform::VolumeFiles {
public:
    explicit SimVolumeFiles(Bench& bench);
    platform::OpenedFile Open(const std::string& path, platform::FileOpenMode mode) override;
    platform::RequestResult Delete(const std::string& path) override;
    bool Exists(const std::string& path) override;

private:
    Bench& bench_;
};

}  // namespace kmp::sim
