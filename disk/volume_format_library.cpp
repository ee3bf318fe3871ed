// The format library's side of volume formatting: loading it, its progress callback with the
// process-wide format-failed flag, and the error report of the volume queries.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "disk/volume_format.h"
#include "platform/request_result.h"
#include "platform/services.h"

namespace kmp {

namespace {

std::atomic<bool>& FormatFailedFlag() {
    static std::atomic<bool> failed{false};
    return failed;
}

const char* SystemMessage(std::uint32_t code) {
    switch (code) {
        case 0: return "The operation completed successfully.";
        case platform::kErrorInvalidFunction: return "Incorrect function.";
        case platform::kErrorFileNotFound: return "The system cannot find the file specified.";
        case platform::kErrorPathNotFound: return "The system cannot find the path specified.";
        case platform::kErrorAccessDenied: return "Access is denied.";
        case platform::kErrorNotReady: return "The device is not ready.";
        case platform::kErrorWriteFault: return "The system cannot write to the specified device.";
        case platform::kErrorReadFault: return "The system cannot read from the specified device.";
        case platform::kErrorNotSupported: return "The request is not supported.";
        case platform::kErrorLabelTooLong: return "The volume label you entered exceeds the label character limit of the target file system.";
        default: return nullptr;
    }
}

}  // namespace

bool LoadFormatLibrary() {
    // Up to 16 workers ask at once; the platform loads the library on the first call and
    // answers from the loaded module afterwards.
    static std::mutex loading;
    std::lock_guard lock(loading);
    return platform::GetSystemTools().LoadFormatLibrary();
}

bool FormatProgressCallback(std::uint32_t command, std::uint32_t /*subAction*/, const platform::FormatArgument& argument) {
    switch (command) {
        case platform::kFormatProgress:
            std::printf("%d percent completed.\r", static_cast<int>(argument.percent));
            break;
        case platform::kFormatDone:
            if (!argument.success) {
                std::printf("FormatEx was unable to complete successfully.\n\n");
                FormatFailedFlag() = true;
            }
            break;
        case platform::kFormatOutput: std::printf("%s", argument.text.c_str()); break;
        default: break;
    }
    return true;
}

bool FormatExFailed() { return FormatFailedFlag().load(); }
void ClearFormatExFailed() { FormatFailedFlag() = false; }

void ReportSystemError(const std::string& text, std::uint32_t errorCode) {
    if (const char* message = SystemMessage(errorCode)) {
        std::printf("%s: %s\n", text.c_str(), message);
    } else {
        std::printf("%s: System error %u.\n", text.c_str(), errorCode);
    }
}

}  // namespace kmp
