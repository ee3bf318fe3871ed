#pragma once
// SCSI pass-through on a device path: the one way a command reaches a device.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/disk_layout.h"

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

    // Disk and volume requests. A disk handle addresses the whole disk, a volume handle
    // ("\\.\X:") its partition: offsets count from the partition's first byte there. Each
    // request answers on its own; a backend without it fails with kErrorInvalidFunction.
    virtual std::optional<DiskGeometry> DriveGeometry() { return std::nullopt; }
    virtual std::optional<PartitionInformation> GetPartitionInfo() { return std::nullopt; }
    virtual RequestResult SetPartitionInfo(const PartitionInfoUpdate& /*update*/) { return Unsupported(); }
    virtual RequestResult CreateDisk(const CreateDiskRequest& /*request*/) { return Unsupported(); }
    // Fails with kErrorInsufficientBuffer when the layout has more than maxEntries entries, and
    // in the Legacy form on a disk that is not MBR.
    virtual std::optional<DriveLayout> GetDriveLayout(LayoutForm /*form*/, std::uint32_t /*maxEntries*/) {
        return std::nullopt;
    }
    // Entries with rewritePartition set are written; the Legacy form writes MBR only.
    virtual RequestResult SetDriveLayout(LayoutForm /*form*/, const DriveLayout& /*layout*/) { return Unsupported(); }
    // The system re-reads the disk's table: volumes come and go after it.
    virtual RequestResult UpdateProperties() { return Unsupported(); }
    virtual RequestResult LockVolume() { return Unsupported(); }
    virtual RequestResult DismountVolume() { return Unsupported(); }
    virtual RequestResult UnlockVolume() { return Unsupported(); }
    // Asks the device to verify a byte range.
    virtual RequestResult VerifyRange(std::uint64_t /*offset*/, std::uint64_t /*length*/) { return Unsupported(); }
    // Unbuffered reads and writes at a byte offset (whole sectors on a real device).
    virtual IoResult ReadAt(std::uint64_t /*offset*/, std::span<std::uint8_t> /*data*/) {
        return {false, kErrorInvalidFunction, 0};
    }
    virtual IoResult WriteAt(std::uint64_t /*offset*/, std::span<const std::uint8_t> /*data*/) {
        return {false, kErrorInvalidFunction, 0};
    }

protected:
    static RequestResult Unsupported() { return RequestResult::Failure(kErrorInvalidFunction); }
};

class Transport {
public:
    virtual ~Transport() = default;
    // Null when the path cannot be opened (no such device, device away).
    virtual std::unique_ptr<DeviceHandle> Open(const std::string& path, Access access) = 0;
};

}  // namespace kmp::platform
