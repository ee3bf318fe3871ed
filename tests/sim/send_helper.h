/*
 * Helpers for tests that talk to a simulated drive at command level: one builds the configuration
 * of a plain disk bridge, others open a path, execute a single command and drop the handle, and a
 * check sums up the outcome.
 */
#pragma once
// Sends one CDB through the bench transport, as the program's transport would.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sim/bench.h"

namespace kmp::sim::testing {

struct Sent {
    bool opened = false;
    platform::CommandResult result;
};

inline Sent Send(Bench& bench, const std::string& path, std::vector<std::uint8_t> cdb,
                 platform::DataDirection direction, std::span<std::uint8_t> data,
                 std::uint32_t timeoutSeconds = 10) {
    auto handle = bench.Transport().Open(path, platform::Access::ReadWrite);
    // The default result keeps opened false, which lets a test tell a path that would not open
    // from a command that was sent and failed.
    if (!handle) return {};
    platform::CommandRequest request;
    request.cdb = cdb;
    request.direction = direction;
    request.data = data;
    request.timeoutSeconds = timeoutSeconds;
    return {true, handle->Execute(request)};
}

inline Sent SendNoData(Bench& bench, const std::string& path, std::vector<std::uint8_t> cdb,
                       std::uint32_t timeoutSeconds = 10) {
    return Send(bench, path, std::move(cdb), platform::DataDirection::None, {}, timeoutSeconds);
}

// All three must hold: a command answered with status 0x02 (CHECK CONDITION) is not good even if
// the request itself went through.
inline bool Good(const Sent& s) { return s.opened && s.result.requestOk && s.result.scsiStatus == 0; }

inline BridgeConfig DiskBridge(const std::string& serial, std::uint64_t sectors = 8192,
                               std::uint32_t sectorSize = 512) {
    BridgeConfig config;
    config.usb.serial = serial;
    AtaDriveConfig disk;
    disk.serial = "SD" + serial;
    disk.sectors = sectors;
    disk.logicalSectorSize = sectorSize;
    config.master = disk;
    return config;
}

}  // namespace kmp::sim::testing
