// A worker's re-link: reset its bridge, find its disk again, and wait until no other port is
// being re-enumerated. RelinkLock covers the reset and its settle time and each
// re-identification's list rebuild, never a wait between them.
#include <algorithm>
#include <mutex>

#include "device/standard_commands.h"
#include "device/vendor_commands.h"
#include "disk/locks.h"
#include "platform/services.h"
#include "production/port_scan.h"
#include "production/port_worker_steps.h"

namespace kmp::worker {
namespace {

constexpr std::uint32_t kSettleMs = 500;
constexpr std::uint32_t kPollGapMs = 1000;
constexpr std::uint32_t kLinkedWaitMs = 500;
constexpr std::uint8_t kRestartMode = 0x0F;

std::unique_lock<std::mutex> TakeRelinkLock() {
    std::unique_lock<std::mutex> lock(RelinkLock(), std::defer_lock);
    platform::LockCountedAsBlocked(lock, platform::GetClock());
    return lock;
}

}  // namespace

void PortWorker::Relink(ResetKind kind) {
    platform::Clock& clock = platform::GetClock();
    {
        const std::unique_lock lock = TakeRelinkLock();
        shared_.form.LinkedPortCount.fetch_sub(1);
        Change([](PortData& r) { r.Relinked = 0; });
        const std::string path = Record().DiskPath;
        if (kind == ResetKind::ResetBridge) {
            ResetBridge(path);
        } else {
            WriteBuffer(path, 0, kRestartMode, 0, {});
        }
        Trace(WorkerTraceEvent::ResetSent);
        clock.SleepMs(kSettleMs);
    }
    const int attempts = std::max(1, settings_.MPResetWait);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        clock.SleepMs(kPollGapMs);
        IdentifyPortDisk(*shared_.form.Ports, static_cast<std::size_t>(slotIndex_), settings_.EnEPPTypeC != 0, RelinkLock(),
                         shared_.supportODD);
        if (Record().Relinked == 1) break;
    }
    if (!failed_ && Record().Relinked == 0) failed_ = true;
    {
        const std::unique_lock lock = TakeRelinkLock();
        shared_.form.LinkedPortCount.fetch_add(1);
    }
    Trace(WorkerTraceEvent::PortBack);
    while (shared_.form.ActivePortCount.load() != shared_.form.LinkedPortCount.load()) clock.SleepMs(kLinkedWaitMs);
    Trace(WorkerTraceEvent::WaitOver);
}

}  // namespace kmp::worker
