#include "device/flash_waits.h"

#include <functional>

#include "device/flash_commands.h"
#include "platform/services.h"

namespace kmp {
namespace {

struct PollBudget {
    unsigned maxRereads;  // re-reads before giving up
    unsigned okRereads;   // re-reads within which a satisfied poll counts
};

// Reads once, then re-reads every poll interval while `done` is false. The deadline is twice
// okRereads poll intervals of clock time from the start.
int PollStatus(const std::string& path, PollBudget budget, const std::function<bool(std::uint8_t)>& done) {
    platform::Clock& clock = platform::GetClock();
    const std::uint64_t deadline = clock.NowMs() + 2ull * budget.okRereads * kFlashPollMs;
    std::uint8_t status = 0;
    SpiFlashStatus(path, status);
    unsigned rereads = 0;
    while (!done(status)) {
        if (rereads >= budget.maxRereads || clock.NowMs() > deadline) return 0;
        clock.SleepMs(kFlashPollMs);
        SpiFlashStatus(path, status);
        ++rereads;
    }
    return rereads <= budget.okRereads ? 1 : 0;
}

constexpr std::uint8_t kBusyBit = 0x01;
constexpr std::uint8_t kWriteEnableBit = 0x02;
constexpr std::uint8_t kProtectBit = 0x04;

}  // namespace

int WaitSpiReady(const std::string& path) {
    return PollStatus(path, {502, 500}, [](std::uint8_t s) { return (s & kBusyBit) == 0; });
}

int WaitSpiWriteEnabled(const std::string& path) {
    return PollStatus(path, {302, 300}, [](std::uint8_t s) { return (s & kWriteEnableBit) != 0; });
}

int WaitSpiProtectionClear(const std::string& path) {
    return PollStatus(path, {302, 300}, [](std::uint8_t s) { return (s & (kWriteEnableBit | kProtectBit)) == 0; });
}

int WaitParFlashReady(const std::string& path) {
    constexpr unsigned kMaxPolls = 100 * 500;
    platform::Clock& clock = platform::GetClock();
    const std::uint64_t deadline = clock.NowMs() + 2ull * kMaxPolls * kFlashPollMs;
    for (unsigned poll = 0; poll < kMaxPolls; ++poll) {
        if (ParFlashBusy(path) == 0) return 1;
        if (clock.NowMs() > deadline) return 0;
        clock.SleepMs(kFlashPollMs);
    }
    return 0;
}

}  // namespace kmp
