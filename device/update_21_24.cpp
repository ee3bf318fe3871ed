/*
 * Updates one port in one of three ways: firmware with configuration, configuration alone or
 * firmware alone. Each way fills image_ from the file or the bridge, patches the texts where
 * needed, seals the headers where the bridge state calls for it, and downloads the result. Clone
 * products running normal firmware are erased and re-linked first, so anything wanted from the
 * bridge must be read before that. The re-link may change path_, and later commands and the result
 * use the new one. The identity record follows the download, and the collected results decide the
 * outcome.
 */
#include "device/update_21_24.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "device/firmware_check_readback.h"
#include "device/flash_commands.h"
#include "device/identity_record.h"
#include "device/iup0.h"
#include "device/process_values.h"
#include "device/standard_commands.h"
#include "device/transport.h"
#include "device/two_bank_image.h"
#include "device/vendor_commands.h"
#include "device/write_buffer_download.h"
#include "platform/services.h"

namespace kmp {
namespace {

constexpr std::uint32_t kAfterEraseMs = 500;
constexpr std::size_t kVpdC3Size = 84;

std::string_view Text(std::span<const char> field) { return FieldText(field); }

// A string area's text from the bridge: 32 bytes from `at`, ending at its first 00h, at most
// 30 characters, kept as a zero-filled settings field.
void TakeString(std::span<const std::uint8_t> page, std::size_t at, std::array<char, 32>& field) {
    // Clears the whole field first, so a shorter text leaves nothing of the previous one behind.
    // Callers pass the area's offset plus 2 to skip its length and type bytes.
    field.fill('\0');
    for (std::size_t i = 0; i < kStringAreaChars && page[at + i] != 0; ++i) field[i] = static_cast<char>(page[at + i]);
}

template <std::size_t N>
void TakeField(std::span<const std::uint8_t> page, std::size_t at, std::array<char, N>& field) {
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(page[at + i]);
}

// The views point into the settings arrays, so the settings must outlive them and must be filled
// before this call.
TwoBankTexts TextsOf(const TwoBankUpdateSettings& s) {
    return {Text(s.inquiryVendor), Text(s.inquiryProduct), Text(s.stringC32), Text(s.stringB32)};
}

// An info block that cannot be read or lacks its mark counts as ROM state, just like byte 6 equal
// to 1. A configuration-only update then fails before it sends anything.
bool RomState(const std::string& path) {
    const auto info = ReadInfoBlock(path);
    return !info || !info->HasMark() || info->bytes[6] == 1;
}

// Asks the bridge on each call; a failed read counts as not manufacturing.
bool Manufacturing(const std::string& path) { return CheckInfoBlockMode(path) == 1; }

// The vendor command is sent only when SetStandbyTimer fails; either success is enough.
int SetStandby(const std::string& path, std::int64_t minutes) {
    const std::uint32_t m = ClampStandbyMinutes(minutes);
    return SetStandbyTimer(path, m) || SetStandbyTimerVendor(path, m) ? 1 : 0;
}

class Update {
public:
    Update(const std::string& path, TwoBankUpdateSettings& settings, const TwoBankUpdateContext& context)
        : path_(path), settings_(settings), context_(context) {}

    TwoBankUpdateResult Run(bool firmware, bool configuration);

private:
    // Chip erase, then the re-link; false ends the worker's device work.
    bool EraseAndReset() {
        if (!WriteFlash(path_, 0, {}, erase_type::kChip)) return false;
        platform::GetClock().SleepMs(kAfterEraseMs);
        // A missing relink callback is treated like a port that did not come back.
        const auto back = context_.relink ? context_.relink(path_) : std::nullopt;
        if (!back) return false;
        // The new path is stored before the port list is notified and before any further command.
        path_ = *back;
        if (context_.portListChanged) context_.portListChanged();
        // Set without asking the bridge: its flash is now empty, and Run must take the sealing
        // branches from here on.
        rom_ = true;
        return true;
    }
    // Takes a private copy of the first 40000h bytes, since patching and sealing change it while
    // the file is only read. Bytes beyond that are ignored, and a shorter file is refused.
    bool LoadFileImage() {
        if (context_.firmware.size() < kTwoBankSize) return false;
        image_.assign(context_.firmware.begin(), context_.firmware.begin() + kTwoBankSize);
        return true;
    }
    TwoBankUpdateResult Ends() { return {DeviceStep::EndsDeviceWork, path_, std::nullopt}; }
    int WriteIdentity() {
        // Keeps a negative or oversized length out of the view: -1 gives an empty serial.
        const std::size_t n = std::clamp<std::int32_t>(settings_.serialLength, 0, kIdentitySerialSize);
        const std::string_view serial(settings_.serialText.data(), n);
        const IdentityRecord record =
            BuildIdentityRecord(platform::GetSystem().LocalNow(), context_.identityRandom, serial);
        return WriteIdentityRecord(path_, settings_.vid, settings_.pid, record);
    }

    std::string path_;
    // The caller's object: a firmware-only update overwrites fields here with what it reads from
    // the bridge, and the caller sees the change.
    TwoBankUpdateSettings& settings_;
    const TwoBankUpdateContext& context_;
    bool rom_ = false;
    std::vector<std::uint8_t> image_;
    // Stays zeroed unless a non-clone image is sealed, yet goes along with every download.
    Iup0Block iup0_{};
    std::optional<SavedStandby> standby_;
};

TwoBankUpdateResult Update::Run(bool firmware, bool configuration) {
    // Steps start as passed, so one that does not run cannot fail the update.
    int fw = 1;
    int identity = 1;
    int standby = 1;
    bool identityDue = configuration;
    rom_ = RomState(path_);
    const bool clone = settings_.clone;

    if (firmware && configuration) {
        // Nothing is erased or sent for a file that cannot hold the two banks.
        if (!LoadFileImage()) return {DeviceStep::Failed, path_, std::nullopt};
        // The tests run left to right and the erase comes last, so only a clone with normal
        // firmware is erased. Afterwards rom_ is true and the image is sealed below.
        if (clone && !rom_ && !Manufacturing(path_) && !EraseAndReset()) return Ends();
        PatchTwoBankConfig(image_, TextsOf(settings_), settings_.manuProdSource, settings_.inquirySource, clone);
        if (rom_ || Manufacturing(path_)) {
            SealTwoBankImage(image_);
            if (!clone) BuildIup0Block(iup0_, settings_.standbyMinutes, EnDVR228StandbyTime.load());
        } else {
            // No IUP0 block is built on this branch, so the standby time goes to the bridge by
            // command, before the download.
            standby = SetStandby(path_, settings_.standbyMinutes);
        }
        fw = UpdateFirmwareTwoBank(path_, 0, image_, rom_, iup0_);
    } else if (configuration) {
        // A bridge without firmware has no configuration to update: nothing is sent.
        if (rom_) return {DeviceStep::Failed, path_, std::nullopt};
        // The read-back fills memory that already has its full size; read tells how much of it
        // really came from the bridge.
        image_.assign(kTwoBankSize, 0);
        std::size_t read = 0;
        const bool ok = clone ? ReadBackClone(path_, 0, image_, ReadCloneMarker(path_), &read)
                              : ReadBackBank(path_, 0, image_, &read);
        // Only a whole image goes back; a short read would download empty banks.
        if (!ok || read < kTwoBankSize) {
            fw = 0;
        } else {
            PatchTwoBankConfig(image_, TextsOf(settings_), settings_.manuProdSource, settings_.inquirySource, clone);
            if (!clone) {
                standby = SetStandby(path_, settings_.standbyMinutes);
            } else {
                // Only now, with the whole image in memory, may the flash be erased, as the bridge
                // holds the source of that image.
                if (!EraseAndReset()) return Ends();
                SealTwoBankImage(image_);
            }
            fw = UpdateFirmwareTwoBank(path_, 0, image_, rom_, iup0_);
        }
    } else if (firmware) {
        if (!LoadFileImage()) return {DeviceStep::Failed, path_, std::nullopt};
        // Taken once before any erase; the test after the branches asks again, because the state
        // may have changed by then.
        const bool manufacturing = Manufacturing(path_);
        if (!clone && (rom_ || manufacturing)) {
            SealTwoBankImage(image_);
            BuildIup0Block(iup0_, 0, EnDVR228StandbyTime.load());
        } else if (!clone) {
            std::array<std::uint8_t, kConfigPageSize> page{};
            // Page offsets equal bank offsets, so the same constants serve both. The texts on the
            // bridge are carried into the new image; if the page cannot be read, the file's own
            // configuration stays.
            if (ReadConfigPage(path_, page)) {
                TakeField(page, kConfigVendorAt, settings_.inquiryVendor);
                TakeField(page, kConfigProductAt, settings_.inquiryProduct);
                TakeString(page, kManufacturerAreaAt + 2, settings_.stringC32);
                TakeString(page, kProductAreaAt + 2, settings_.stringB32);
                PatchTwoBankConfig(image_, TextsOf(settings_), settings_.manuProdSource, settings_.inquirySource, false);
            }
        } else if (!rom_ && !manufacturing) {
            // The erase also removes the identity, so it is written again even though no
            // configuration update was asked for.
            identityDue = true;
            std::array<std::uint8_t, kConfigPageSize> page{};
            if (ReadConfigPage(path_, page)) {
                // Each text group is taken from the bridge only when its source bit is set. A
                // value of 02h takes the two strings from the page and leaves vendor and product
                // as in the settings; the patch then writes the same two bits back.
                const std::uint8_t m = page[kSourceModeAt];
                if ((m & 0x01) != 0) {
                    TakeField(page, kConfigVendorAt, settings_.inquiryVendor);
                    TakeField(page, kConfigProductAt, settings_.inquiryProduct);
                }
                if ((m & 0x02) != 0) {
                    TakeString(page, kManufacturerAreaAt + 2, settings_.stringC32);
                    TakeString(page, kProductAreaAt + 2, settings_.stringB32);
                }
                PatchTwoBankConfig(image_, TextsOf(settings_), (m & 0x02) != 0, (m & 0x01) != 0, true);
                std::array<std::uint8_t, kVpdC3Size> vpd{};
                if (InquiryVpdC3(path_, vpd)) {
                    // The IDs are big-endian: 12h 34h gives 1234h. The serial takes the last 20
                    // bytes of the 84-byte page, from offset 64.
                    settings_.vid = static_cast<std::uint16_t>(vpd[8] << 8 | vpd[9]);
                    settings_.pid = static_cast<std::uint16_t>(vpd[10] << 8 | vpd[11]);
                    std::copy_n(vpd.begin() + 64, settings_.serialText.size(), settings_.serialText.begin());
                    settings_.serialLength = static_cast<std::int32_t>(settings_.serialText.size());
                }
            }
            std::array<std::uint8_t, kPowerPageSize> power{};
            if (ModeSensePowerPage(path_, power)) {
                // Kept for the caller to pass to RestoreStandby; nothing here sends it back.
                standby_ = SavedStandby{power[11], ReadBe32(power, 16)};
            }
            if (!EraseAndReset()) return Ends();
        }
        if (clone && (rom_ || Manufacturing(path_))) SealTwoBankImage(image_);
        fw = UpdateFirmwareTwoBank(path_, 0, image_, rom_, iup0_);
    } else {
        return {DeviceStep::Passed, path_, std::nullopt};
    }

    // Sent to path_, which is the port's new path after a re-link.
    if (identityDue) identity = WriteIdentity();
    const bool pass = fw == 1 && identity == 1 && standby == 1;
    return {pass ? DeviceStep::Passed : DeviceStep::Failed, path_, standby_};
}

}  // namespace

TwoBankUpdateResult UpdateTwoBankPort(const std::string& path, bool firmware, bool configuration,
                                      TwoBankUpdateSettings& settings, const TwoBankUpdateContext& context) {
    // A new object for each call, so no image, ROM state or saved standby carries over to the next
    // port.
    Update update(path, settings, context);
    return update.Run(firmware, configuration);
}

int RestoreStandby(const std::string& path, const SavedStandby& saved) {
    auto list = BuildStandbyParameterList(0, false);
    // Offsets 11 and 16-19 match those read from the power page, so the saved values replace the
    // defaults built above.
    list[11] = saved.flag;
    WriteBe32(list, 16, saved.timer);
    if (ScsiCmdOut(path, BuildModeSelectPowerPageCdb().span(), list)) return 1;
    // The vendor form carries the flag only as 0 or 1, whereas the parameter list above keeps the
    // byte as it was read.
    return ScsiCmdIn(path, BuildStandbyTimerVendorCdb(saved.flag != 0, saved.timer).span(), {});
}

}  // namespace kmp
