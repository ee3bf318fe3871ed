#pragma once
// Every command that reached the bench transport, in order, for wire-format tests.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/transport.h"

namespace kmp::sim {

struct LoggedCommand {
    std::string path;
    std::vector<std::uint8_t> cdb;
    platform::DataDirection direction = platform::DataDirection::None;
    std::uint32_t requestedLength = 0;  // the data buffer's size as the caller passed it
    std::uint32_t timeoutSeconds = 0;
    std::vector<std::uint8_t> dataOut;  // what a data-out command carried, up to the capture limit
    platform::CommandResult result;
    std::uint64_t atUs = 0;  // bench time when the command was issued
};

class CommandLog {
public:
    // Bulk sector writes would otherwise keep every byte a test ever wrote.
    static constexpr std::size_t kDefaultDataCapture = 64 * 1024;

    void Record(LoggedCommand entry);
    void SetDataCapture(std::size_t bytes);
    std::size_t DataCapture() const;
    std::vector<LoggedCommand> Entries() const;
    // Entries whose CDB starts with the given bytes.
    std::vector<LoggedCommand> Matching(const std::vector<std::uint8_t>& cdbPrefix) const;
    std::size_t Size() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LoggedCommand> entries_;
    std::size_t dataCapture_ = kDefaultDataCapture;
};

}  // namespace kmp::sim
