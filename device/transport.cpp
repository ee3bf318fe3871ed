#include "device/transport.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "device/io_buffer.h"
#include "device/process_values.h"
#include "platform/services.h"

namespace kmp {
namespace {

using platform::CommandRequest;
using platform::CommandResult;
using platform::DataDirection;

constexpr std::size_t kMaxCdbLength = 16;

bool CdbUsable(std::span<const std::uint8_t> cdb) { return !cdb.empty() && cdb.size() <= kMaxCdbLength; }

// Keeps the later casts to 32 bits exact: the largest length accepted is FFFFFFFEh.
bool LengthUsable(std::size_t length) { return length <= std::numeric_limits<std::uint32_t>::max() - 1; }

// A setting of 0 or less would read as "no limit" on one system and "at once" on another:
// every command waits at least one second, on every backend.
std::uint32_t DataInTimeoutSeconds() {
    const std::int32_t seconds = SCSITimeout.load();
    return seconds > 0 ? static_cast<std::uint32_t>(seconds) : 1u;
}

// Stricter than the handle form: a non-zero lastError fails the command even when the SCSI status
// is good.
bool PathCommandSucceeded(const CommandResult& r) { return r.requestOk && r.lastError == 0 && r.scsiStatus == 0; }

bool HandleCommandSucceeded(const CommandResult& r) { return r.requestOk && r.scsiStatus == 0; }

// An empty wire span overrides the direction with None, so callers can name In or Out without
// checking for a payload. The CDB and wire memory must stay valid until Execute returns.
CommandRequest MakeRequest(std::span<const std::uint8_t> cdb, DataDirection direction, std::span<std::uint8_t> wire,
                           std::uint32_t timeoutSeconds) {
    CommandRequest request;
    request.cdb = cdb;
    request.direction = wire.empty() ? DataDirection::None : direction;
    request.data = wire;
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

}  // namespace

// The size tests come before each index, so a short CDB falls through to 50 s. With FBh in byte
// 11, a byte 1 of 86h gives type 6 and 100 s, while 85h gives type 5 and 50 s. The EEPROM write
// also ends in FBh, but its byte 1 is 00h, so it keeps 50 s.
std::uint32_t DataOutTimeoutSeconds(std::span<const std::uint8_t> cdb) {
    if (cdb.size() > 2 && cdb[2] == 0x13) return kLongDataOutTimeoutSeconds;
    if (cdb.size() > 11 && cdb[11] == 0xFB) {
        // Erase types 3, 6 and 7 erase the whole chip before writing, with or without bit 7.
        switch (cdb[1] & 0x07) {
            case 3:
            case 6:
            case 7:
                return kLongDataOutTimeoutSeconds;
            default:
                break;
        }
    }
    return kDataOutTimeoutSeconds;
}

int ScsiCmdIn(const std::string& path, std::span<const std::uint8_t> cdb, std::span<std::uint8_t> buffer,
              std::uint32_t* transferred) {
    if (!CdbUsable(cdb) || !LengthUsable(buffer.size())) return 0;
    auto handle = platform::GetTransport().Open(path, platform::Access::ReadWrite);
    if (!handle) return 0;

    // A one-byte request gets a two-byte wire buffer, so the copy back below takes the first byte
    // and drops the second.
    const std::uint32_t effective = EffectiveLength(static_cast<std::uint32_t>(buffer.size()));
    IoBuffer data;
    std::span<std::uint8_t> wire;
    if (effective > 0) {
        data = AllocIoBuffer(effective, kIoAlignment);
        if (!data) return 0;
        wire = data.aligned();
    }

    const CommandResult result =
        handle->Execute(MakeRequest(cdb, DataDirection::In, wire, DataInTimeoutSeconds()));

    // Copied back also on failure: the zeroed buffer means a caller never sees older data.
    if (!buffer.empty()) std::copy_n(wire.begin(), buffer.size(), buffer.begin());
    // The transport's own count, not adjusted to buffer.size(): it refers to the wire length,
    // which is 2 for a one-byte request.
    if (transferred != nullptr) *transferred = result.transferred;
    return PathCommandSucceeded(result) ? 1 : 0;
}

int ScsiCmdOut(const std::string& path, std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> data,
               std::uint32_t* transferred) {
    if (!CdbUsable(cdb) || !LengthUsable(data.size())) return 0;
    auto handle = platform::GetTransport().Open(path, platform::Access::ReadWrite);
    if (!handle) return 0;

    const std::uint32_t effective = EffectiveLength(static_cast<std::uint32_t>(data.size()));
    IoBuffer out;
    std::span<std::uint8_t> wire;
    if (effective > 0) {
        out = AllocIoBuffer(effective, kIoAlignment);
        if (!out) return 0;
        wire = out.aligned();
        // Copies data.size() bytes, which for a one-byte payload leaves the second wire byte as
        // allocated.
        std::copy(data.begin(), data.end(), wire.begin());
    }

    const CommandResult result =
        handle->Execute(MakeRequest(cdb, DataDirection::Out, wire, DataOutTimeoutSeconds(cdb)));
    if (transferred != nullptr) *transferred = result.transferred;
    return PathCommandSucceeded(result) ? 1 : 0;
}

int ScsiCmdInByHandle(platform::DeviceHandle& handle, std::span<const std::uint8_t> cdb,
                      std::span<std::uint8_t> buffer, std::uint32_t* transferred) {
    if (!CdbUsable(cdb) || !LengthUsable(buffer.size())) return 0;
    std::array<std::uint8_t, 2> pair{};
    // Longer transfers go straight into the caller's buffer, without the copy that the path form
    // makes.
    const bool oneByte = buffer.size() == 1;
    const std::span<std::uint8_t> wire = oneByte ? std::span<std::uint8_t>(pair) : buffer;

    const CommandResult result = handle.Execute(MakeRequest(cdb, DataDirection::In, wire, DataInTimeoutSeconds()));

    // Done on failure too; pair starts zeroed, so the caller gets 00h when nothing arrived.
    if (oneByte) buffer[0] = pair[0];
    if (transferred != nullptr) *transferred = result.transferred;
    return HandleCommandSucceeded(result) ? 1 : 0;
}

int ScsiCmdOutByHandle(platform::DeviceHandle& handle, std::span<const std::uint8_t> cdb,
                       std::span<const std::uint8_t> data, std::uint32_t* transferred) {
    if (!CdbUsable(cdb) || !LengthUsable(data.size())) return 0;
    std::array<std::uint8_t, 2> pair{};
    std::span<std::uint8_t> wire;
    if (data.size() == 1) {
        pair[0] = data[0];
        wire = pair;
    } else {
        // The backend only reads an Out buffer; the request record is shared by both directions.
        wire = std::span<std::uint8_t>(const_cast<std::uint8_t*>(data.data()), data.size());
    }

    // Uses the SCSITimeout wait, so the 50 s and 100 s rules of DataOutTimeoutSeconds do not apply
    // on a kept handle.
    const CommandResult result = handle.Execute(MakeRequest(cdb, DataDirection::Out, wire, DataInTimeoutSeconds()));
    if (transferred != nullptr) *transferred = result.transferred;
    return HandleCommandSucceeded(result) ? 1 : 0;
}

int GetDeviceNumber(const std::string& path, platform::DeviceNumber& out) {
    auto handle = platform::GetTransport().Open(path, platform::Access::None);
    if (!handle) return 0;
    const std::optional<platform::DeviceNumber> number = handle->QueryDeviceNumber();
    if (!number) return 0;
    out = *number;
    return 1;
}

}  // namespace kmp
