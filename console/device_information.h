#pragma once
// The Device Information window's texts for one port: partly the port's record, partly what
// the bridge and its disk answer at the moment the window opens. A command that fails leaves
// its field empty; the window still opens.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "device/chip_codes.h"
#include "production/port_data.h"

namespace kmp {

struct DeviceInformation {
    std::string chipId;            // ChipIDEdit
    std::string firmwareVersion;   // FwVerEdit
    std::string flashType;         // SFlashTypeEdit
    std::string vendorId;          // VendorIDEdit
    std::string productId;         // ProductIDEdit
    std::string manufacturer;      // StringAEdit
    std::string product;           // StringBEdit
    std::string serialNumber;      // String3Edit (hidden)
    std::string diskName;          // ModNumEdit
    std::string diskLetter;        // DiskLetterEdit
    std::string hddCapacity;       // HDCapEdit
    std::string hddFirmwareRev;    // HDDFWRevEdit
    std::string deviceType;        // DeviceTypeEdit
    bool hddFirmwareRevEnabled = true;
};

// The chip name; for chip 20 the revision block on `diskPath` chooses the series text.
std::string ChipNameText(ChipCode chipCode, const std::string& diskPath);
// INQUIRY's vendor and product fields, each without trailing blanks, joined by one blank;
// empty when INQUIRY fails.
std::string DiskNameText(const std::string& diskPath);
// The disk's firmware revision from IDENTIFY (SAT or the bridge's taskfile, by chip code);
// empty when IDENTIFY fails.
std::string DiskFirmwareRevisionText(ChipCode chipCode, const std::string& diskPath);

// Every field for the port's record; `anySelected21To24` disables the HDD FW revision field.
DeviceInformation BuildDeviceInformation(const PortData& port, bool anySelected21To24);
// The window for `selectedPort` (1-16) of the table; nullopt for a number outside the table or
// a slot that holds no device any more.
std::optional<DeviceInformation> BuildDeviceInformationForPort(const PortTable& table, std::int32_t selectedPort);

}  // namespace kmp
