#pragma once
// The whole firmware and configuration update of one port whose bridge has chip code 21-24:
// the ROM-state test, the port's copy of the two-bank image from the firmware file or from the
// bridge's own image, clone products (chip erase and bridge reset first), download and verify,
// the standby timer and the identity record.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kmp {

// The fields of the worker's settings copy that the update reads and, on some paths, takes
// from the bridge.
struct TwoBankUpdateSettings {
    std::array<char, 8> inquiryVendor{};
    std::array<char, 16> inquiryProduct{};
    std::array<char, 32> stringC32{};  // manufacturer string
    std::array<char, 32> stringB32{};  // product string
    bool manuProdSource = false;       // EnManuProdStrSourceCtl
    bool inquirySource = false;        // EnInquiryStrSourceCtl
    bool clone = false;                // EnCloneProduct
    std::int64_t standbyMinutes = 0;   // StandbyTimer
    std::uint16_t vid = 0;             // VidValue
    std::uint16_t pid = 0;             // PidValue
    std::array<char, 20> serialText{};
    std::int32_t serialLength = 0;
};

// The outcome of a device step: failed, passed, or "ends the worker's device work" (a failed
// erase or re-link: the statuses of the running updates go to -1 and the worker does no more
// device steps).
enum class DeviceStep { Failed = 0, Passed = 1, EndsDeviceWork = 2 };

// The standby state of a clone product as MODE SENSE read it, to put back after the re-link.
struct SavedStandby {
    std::uint8_t flag = 0;
    std::uint32_t timer = 0;  // 100 ms units
};

struct TwoBankUpdateContext {
    // The loaded firmware file (its loaded bytes); only read.
    std::span<const std::uint8_t> firmware{};
    // The worker's re-link after ResetBridge: resets the bridge and waits for the port to come
    // back; the path it has then, or nullopt when it did not come back.
    std::function<std::optional<std::string>(const std::string& path)> relink{};
    // Posted after a re-link (the port list shows the new state).
    std::function<void()> portListChanged{};
    // The worker's own random value for the identity record, 1..255.
    std::uint8_t identityRandom = 1;
};

struct TwoBankUpdateResult {
    DeviceStep outcome = DeviceStep::Failed;
    std::string path;                    // the port's path after any re-link
    std::optional<SavedStandby> standby;  // saved only for clone products, after a good MODE SENSE
};

// Firmware switch `firmware` (EnFWUpdate), configuration switch `configuration`
// (EnEEPROMUpdate). The caller has set the statuses of the running updates to 2 (and posted
// the port list) before it calls.
TwoBankUpdateResult UpdateTwoBankPort(const std::string& path, bool firmware, bool configuration,
                                      TwoBankUpdateSettings& settings, const TwoBankUpdateContext& context);

// Sends a saved standby state back as it was read: MODE SELECT, else FF 04 A3.
int RestoreStandby(const std::string& path, const SavedStandby& saved);

}  // namespace kmp
