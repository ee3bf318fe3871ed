#pragma once
// Firmware download by WRITE BUFFER for chip codes 21-29: the bridge takes the image into its
// download buffer (mode 0Eh, in pieces of its offset boundary) and writes its own flash. A
// bridge in ROM state first takes a manufacturing image built into the program (mode 06h).
// Every download is read back through buffer ID 0 and compared. Results are 1 or 0.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/chip_codes.h"
#include "device/eeprom_image.h"
#include "device/iup0.h"

namespace kmp {

inline constexpr std::uint32_t kIup0DownloadAt = 0x45000;
// A bridge that reports a larger download buffer is not believed.
inline constexpr std::uint32_t kMaxDownloadCapacity = 0x100000;
inline constexpr std::uint32_t kConfigSectorSize = 512;

// Which manufacturing image a bridge in ROM state takes: chip codes 21-24 by the info block's
// ROM number (byte 7) and letter (byte 5), chip code 26 by its revision.
struct MfgSelector {
    ChipCode chip = 0;
    std::uint8_t romNumber = 0;
    std::uint8_t letter = 0;
    std::uint8_t revision = 0;
};
// The resource name; nullopt when no image exists for the selector.
[[nodiscard]] std::optional<std::string_view> MfgImageName(const MfgSelector& selector);
// The size every manufacturing image of the chip has (10000h or C400h; 0 for other chips).
[[nodiscard]] std::size_t MfgImageSize(ChipCode chip);
// Copies the chosen image into `destination` and returns its size; 0 when it is missing, has
// another size than its family's, or does not fit (nothing is copied then).
std::size_t LoadMfgImage(std::span<std::uint8_t> destination, const MfgSelector& selector);

// ---- Chip codes 21-24 ----
// Sends `image` (the two-bank image) and, after a manufacturing image or in manufacturing
// mode, the IUP0 block at 45000h of the download buffer. `mfgSent` is the update's own record
// across its attempts: set here when the manufacturing image is sent. In ROM state a bridge
// whose manufacturing image runs goes straight to the erase and download only when `mfgSent`
// is set (a retry); otherwise nothing is sent and the result is 0.
int DownloadFirmwareTwoBank(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> image,
                            bool romState, std::span<const std::uint8_t, kIup0BlockSize> iup0, bool& mfgSent);
int ReadBackTwoBank(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination);
// Up to three attempts of download, read-back and compare (the whole image after ROM state or
// in manufacturing mode, else bank 1; the sealed headers left out).
int UpdateFirmwareTwoBank(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> image,
                          bool romState, std::span<const std::uint8_t, kIup0BlockSize> iup0);

// ---- Chip codes 25-29 ----
struct MfgDownload {
    ChipCode chip = 0;
    std::uint8_t revision = 0;  // chip code 26
    bool enPd = false;          // chip code 26, revision 2
};
// Sends the first `size` bytes of `firmware` (the loaded file), after the manufacturing image
// in ROM state. `mfgSent` as for DownloadFirmwareTwoBank.
int DownloadFirmwareMfg(const std::string& path, std::uint32_t base, std::span<const std::uint8_t> firmware,
                        std::size_t size, bool romState, const MfgDownload& chip, bool& mfgSent);
int ReadBackImage(const std::string& path, std::uint32_t base, std::span<std::uint8_t> destination);

struct Update1KRequest {
    ChipCode chip = 0;
    std::uint8_t revision = 0;            // the port's own
    std::optional<std::uint8_t> runRevision{};  // chip code 26: the run's; another port revision fails
    bool enPd = false;
    std::size_t size = 0;                 // C400h (25, 26) or 10400h (27-29)
    bool romState = false;
    std::uint32_t sectorAddress = 0;      // D000h (25), 11000h (27-29), D000h or 1D000h (26)
    bool largeImage = false;              // chip code 26
    std::uint8_t infoByte7 = 0;           // chip code 26: which copy of the sector to move
    bool configSwitch = false;            // EnEEPROMUpdate
    bool firmwareSwitch = false;          // EnFWUpdate
    std::span<const std::uint8_t> firmware{};  // the loaded file (its loaded bytes)
    ConfigBlock config{};
};
// The firmware of the file's first `size` bytes and the 512-byte configuration sector.
int UpdateFirmware1K(const std::string& path, const Update1KRequest& request);
// The drivers by family, for the worker's dispatch.
int UpdateFirmwareD403(const std::string& path, Update1KRequest request);  // chip code 25
int UpdateFirmwareD340(const std::string& path, Update1KRequest request);  // 26
int UpdateFirmwareD466(const std::string& path, Update1KRequest request);  // 27
int UpdateFirmwareD479(const std::string& path, Update1KRequest request);  // 28, 29

// The shortest firmware file each family's update takes (0 for the chips outside 21-29).
[[nodiscard]] std::size_t MinimumFirmwareLength(ChipCode chip);

}  // namespace kmp
