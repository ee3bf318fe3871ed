#pragma once
// The pass-through transport: one SCSI command per call on a device path (opened and closed
// for each command) or on a handle the caller keeps open. No queue, no retry, no sense data,
// no lock. Every call returns 1 for success and 0 for failure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "platform/transport.h"

namespace kmp {

// A CDB of up to 16 bytes with its length.
struct Cdb {
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t length = 0;

    constexpr Cdb() = default;
    // The listed bytes, the rest of `cdbLength` zero. Extra bytes beyond cdbLength are dropped.
    constexpr Cdb(std::uint8_t cdbLength, std::initializer_list<std::uint8_t> leading)
        : length(cdbLength > 16 ? 16 : cdbLength) {
        std::size_t i = 0;
        for (std::uint8_t b : leading) {
            if (i >= length) break;
            bytes[i++] = b;
        }
    }
    constexpr std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    constexpr std::uint8_t operator[](std::size_t i) const { return bytes[i]; }
    [[nodiscard]] std::span<const std::uint8_t> span() const { return {bytes.data(), length}; }
    friend constexpr bool operator==(const Cdb&, const Cdb&) = default;
};

// Data-out time-outs in seconds.
inline constexpr std::uint32_t kDataOutTimeoutSeconds = 50;
inline constexpr std::uint32_t kLongDataOutTimeoutSeconds = 100;

// The length that goes on the wire: a 1-byte transfer is carried as 2 bytes.
[[nodiscard]] constexpr std::uint32_t EffectiveLength(std::uint32_t length) {
    return length == 1 ? 2u : length;
}

// 100 s for the flash chip erase (byte 2 = 13h) and for the flash write that erases the whole
// chip first (byte 11 = FBh with an erase type of 3, 6 or 7 in the low bits of byte 1); 50 s
// for every other data-out or no-data command.
[[nodiscard]] std::uint32_t DataOutTimeoutSeconds(std::span<const std::uint8_t> cdb);

// Data-in (or no-data) command on a path; waits SCSITimeout seconds. The requested length is
// buffer.size(); that many bytes are copied back even when the command fails. When the path
// cannot be opened (or a buffer cannot be obtained) neither buffer nor *transferred is touched.
int ScsiCmdIn(const std::string& path, std::span<const std::uint8_t> cdb,
              std::span<std::uint8_t> buffer, std::uint32_t* transferred = nullptr);

// Data-out (or no-data when data is empty) command on a path; waits DataOutTimeoutSeconds.
int ScsiCmdOut(const std::string& path, std::span<const std::uint8_t> cdb,
               std::span<const std::uint8_t> data, std::uint32_t* transferred = nullptr);

// The same on a handle the caller keeps open; both wait SCSITimeout seconds. Success needs
// only the request and a good SCSI status.
int ScsiCmdInByHandle(platform::DeviceHandle& handle, std::span<const std::uint8_t> cdb,
                      std::span<std::uint8_t> buffer, std::uint32_t* transferred = nullptr);
int ScsiCmdOutByHandle(platform::DeviceHandle& handle, std::span<const std::uint8_t> cdb,
                       std::span<const std::uint8_t> data, std::uint32_t* transferred = nullptr);

// Opens the path with no access rights and reads its device number. `out` is written only
// on success.
int GetDeviceNumber(const std::string& path, platform::DeviceNumber& out);

// Two device numbers name the same disk when type and number agree.
[[nodiscard]] constexpr bool SameDisk(const platform::DeviceNumber& a, const platform::DeviceNumber& b) {
    return a.deviceType == b.deviceType && a.deviceNumber == b.deviceNumber;
}

}  // namespace kmp
