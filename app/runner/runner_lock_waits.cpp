/*
 * Turns a run's recorded lock waits into text: the named mutexes get a line each, in table order,
 * and the waits on the remaining mutexes are merged into one last line.
 */
#include "app/runner/runner_lock_waits.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "device/enumeration_lock.h"
#include "disk/locks.h"

namespace kmp::runner {
namespace {

std::string Line(const std::string& name, const sim::LockWait& wait) {
    // A longer line would be cut to 159 characters and lose its newline.
    char text[160];
    std::snprintf(text, sizeof text, "lock wait %s: %.1f ms in %llu waits, longest %.1f ms\n", name.c_str(),
                  static_cast<double>(wait.totalUs) / 1000.0, static_cast<unsigned long long>(wait.count),
                  static_cast<double>(wait.longestUs) / 1000.0);
    return text;
}

}  // namespace

std::string LockWaitLines(const sim::HostTime& time) {
    const std::vector<std::pair<std::string, const std::mutex*>> named = {
        {"RelinkLock", &RelinkLock()},
        {"SpeedTestLock", &SpeedTestLock()},
        {"DVUSBAcess", &EnumerationLock().ThreadLock()},
    };
    auto all = time.AllWaits();
    std::string out;
    for (const auto& [name, lock] : named) {
        out += Line(name, time.WaitsFor(*lock));
        // Mutexes are matched by address; erasing from this local copy keeps named waits out of
        // the sum below.
        all.erase(lock);
    }
    sim::LockWait others;
    for (const auto& [lock, wait] : all) {
        others.totalUs += wait.totalUs;
        others.count += wait.count;
        // A maximum, not a sum: longest waits of 300 and 500 us give 500, printed as 0.5 ms.
        others.longestUs = std::max(others.longestUs, wait.longestUs);
    }
    out += Line("other locks", others);
    return out;
}

}  // namespace kmp::runner
