#pragma once
// Firmware updates of the older bridges' flash: the serial-flash models (chip codes 1-6, 9,
// 15, 16, 18 and the others whose flash keeps the configuration) and the parallel flash of
// the chip-745 family (30, 35). Every procedure copies what it needs out of the loaded
// firmware image (it is shared by all workers and never changed), refuses a firmware switch
// with nothing loaded or a file too long for what it writes before it erases anything, erases
// the whole range it programs, and returns 1 only when everything it wrote read back equal.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "device/chip_codes.h"
#include "device/eeprom_image.h"

namespace kmp {

inline constexpr std::uint32_t kSpiPieceSize = 0x4000;   // transfers of these procedures
inline constexpr std::uint32_t kSpiBlockSize = 0x8000;   // one SPI block erase
inline constexpr std::uint32_t kSpi48KFirmwareLimit = 0x8000;
inline constexpr std::uint32_t kSpi48KSize = 0xC000;
inline constexpr std::uint32_t kParFlashImageSize = 0x10000;  // the chip-745 parallel flash

inline constexpr char kFirmwareUpdateNotSupported[] = "This device not support Firmware Update!";
inline constexpr char kDeviceInitialNotReady[] = "0.1 Device initial not ready!!";
inline constexpr char kDefaultParFlashProduct[] = "USB to ATA/ATAPI bridge";
inline constexpr char kMakerName[] = "Dorvane";

// Identity area of the 64 KB parallel-flash image.
namespace par_identity {
inline constexpr std::size_t kVendorId = 0x4008;
inline constexpr std::size_t kProductId = 0x400A;
inline constexpr std::size_t kSerialSource = 0x4010;
inline constexpr std::size_t kManufacturer = 0x40A0;
inline constexpr std::size_t kProduct = 0x40E0;
inline constexpr std::size_t kSerial = 0x4120;
inline constexpr std::size_t kInquiry1 = 0x4160;
inline constexpr std::size_t kInquiry2 = 0x417C;
inline constexpr std::size_t kEnd = 0x4194;  // one past the second INQUIRY copy
inline constexpr std::size_t kDescriptorSize = 64;
inline constexpr std::size_t kInquirySize = 24;
// The bytes the update writes per device; everything else in 4000h-41FFh is firmware.
struct Field {
    std::size_t begin;
    std::size_t end;  // one past
};
inline constexpr Field kFields[] = {
    {kVendorId, kProductId + 2},
    {kSerialSource, kSerialSource + 1},
    {kManufacturer, kInquiry1 + kInquirySize},
    {kInquiry2, kEnd},
};
inline constexpr std::uint8_t kSerialFromText = 3;
inline constexpr std::uint8_t kSerialFromDevice = 5;
}  // namespace par_identity

// What the worker hands to UpdateParFlashImage from its settings copy.
struct ParFlashRecord {
    std::string vendorId;      // up to 4 hexadecimal digits; empty: the maker's vendor ID
    std::string productId;     // up to 4 hexadecimal digits; empty: "2" and the model digits
    std::string manufacturer;  // StringA
    std::string product;       // StringB
    std::string serial;        // String3
    bool mapToHDName = false;  // MapToHDName
};

// The simple path's firmware write: 1-6, 15, 16, 18 -> UpdateSpiFirmware; 7 -> the disk-resident
// firmware file; 30, 35 -> UpdateParFlash with `parallelFlashType` (the FlashType setting);
// any other code shows "This device not support Firmware Update!" (caption "Error") and gives 0.
int UpdateFirmware(const std::string& path, ChipCode chipCode, std::uint8_t parallelFlashType);

// The loaded firmware from SPI flash address 0.
int UpdateSpiFirmware(const std::string& path);
// The loaded firmware from address 0 of the parallel flash; at most 64 KB.
int UpdateParFlash(const std::string& path, std::uint8_t parallelFlashType);

// Chip code 9: a 4 KB head (its first 128 bytes the configuration), then the firmware at 1000h
// (or the file's own head and firmware from 0).
int UpdateSpiFirmwareKeepHead(const std::string& path, bool configuration, bool firmware,
                              std::span<const std::uint8_t, kEEPROMImageSize> image);
// 0-7FFFh the firmware (at most 8000h bytes), 8000h the configuration (the image, or the 512
// bytes that were there), the rest of the 48 KB zero. `sst`: program by SST auto-increment.
int UpdateSpi48K(const std::string& path, bool configuration, bool firmware,
                 std::span<const std::uint8_t, kEEPROMImageSize> image, bool sst);
// Chip codes 30, 35: the 64 KB image with the USB identity at 4008h-4193h. A parallel flash
// type of 255 counts as 0; the standby timer is not used. A vendor or product ID text that
// is not hexadecimal (or longer than 4 digits) fails before anything is erased.
int UpdateParFlashImage(const std::string& path, bool configuration, bool firmware, const ParFlashRecord& record,
                        std::int32_t standbyTimer, std::uint8_t parallelFlashType);

// A 64-byte USB string descriptor: bLength 2n+2, type 03h, n <= 31 characters as UTF-16LE
// (each byte taken as its Latin-1 character); the rest zero.
void MakeStringDescriptor64(std::span<std::uint8_t, par_identity::kDescriptorSize> area, std::string_view text);
// INQUIRY vendor (8) and product (16) from one text: blank-filled; the text without leading
// blanks, cut to 24; its first p characters (p = its first blank's position or 8, whichever is
// smaller) at 0; the rest after p, leading blanks dropped, cut to 16, at 8.
void MakeInquiryText(std::span<std::uint8_t, par_identity::kInquirySize> area, std::string_view text);
[[nodiscard]] int IsAllFF(std::span<const std::uint8_t> buffer);

}  // namespace kmp
