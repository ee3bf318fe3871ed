#pragma once
// The run state of the main window beside its engine side (MainForm): the result of the last
// run, the stop request, and the Type-C fixture state the workers read.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kmp {

// The Type-C power fixture as the workers see it. The path and the found flag are set before
// a run; the power byte is changed by several workers, so under its lock.
struct FixtureRunState {
    bool EppDeviceFound = false;
    std::string EppDevicePath;
    std::atomic<std::int32_t> Cc1PortNumber{0};
    std::mutex powerLock;
    std::uint8_t EppPowerByte = 0;  // under powerLock
};

// What the main window keeps about runs.
struct RunState {
    std::atomic<std::int32_t> RunFailed{0};
    // Raised when the window closes: workers end at their next step boundary.
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> RunActive{false};
    bool Win2000Flag = false;  // the older MBR partitioning
    FixtureRunState fixture;
};

}  // namespace kmp
