#pragma once
// SCSI pass-through on a device path: the one way a command reaches a device.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kmp::platform {

enum class Access { ReadWrite, None };
enum class DataDirection { In, Out, None };

// One CDB with its data phase. For Out the backend only reads `data`.
struct CommandRequest {
    std::span<const std::uint8_t> cdb;  // 6 to 16 bytes
    DataDirection direction = DataDirection::None;
    std::span<std::uint8_t> data;       // its size is the transfer length
    std::uint32_t timeoutSeconds = 0;
};

// What the request reports back. A CHECK CONDITION is requestOk with scsiStatus 02h.
// lastError is 0 whenever the request succeeded.
struct CommandResult {
    bool requestOk = false;
    std::uint32_t lastError = 0;
    std::uint8_t scsiStatus = 0;
    std::uint32_t transferred = 0;
};

// Two paths lead to the same disk when deviceType and deviceNumber are equal.
struct DeviceNumber {
    std::uint32_t deviceType = 0;
    std::uint32_t deviceNumber = 0;
    std::uint32_t partitionNumber = 0;
};

// An open device path. Closing is destruction.
class DeviceHandle {
public:
    virtual ~DeviceHandle() = default;
    virtual CommandResult Execute(const CommandRequest& request) = 0;
    virtual std::optional<DeviceNumber> QueryDeviceNumber() = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Null when the path cannot be opened (no such device, device away).
    virtual std::unique_ptr<DeviceHandle> Open(const std::string& path, Access access) = 0;
};

}  // namespace kmp::platform
