#pragma once
// What a disk, volume or file request reports: ok, or the system's error code, and for a
// transfer how many bytes went through.
#include <cstdint>

namespace kmp::platform {

// The system's error codes that disk and volume requests report.
inline constexpr std::uint32_t kErrorInvalidFunction = 1;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorWriteFault = 29;
inline constexpr std::uint32_t kErrorReadFault = 30;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidData = 13;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorLabelTooLong = 154;
inline constexpr std::uint32_t kErrorDeviceInUse = 2404;

// What a request reports: ok, or the system's error code.
struct RequestResult {
    bool ok = false;
    std::uint32_t lastError = 0;
    explicit operator bool() const { return ok; }
    static RequestResult Success() { return {true, 0}; }
    static RequestResult Failure(std::uint32_t error) { return {false, error}; }
};

// A read or write at a byte offset: how many bytes went through, and the error when not all did.
struct IoResult {
    bool ok = false;
    std::uint32_t lastError = 0;
    std::uint64_t transferred = 0;
};

}  // namespace kmp::platform
