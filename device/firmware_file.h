#pragma once
// The operator's firmware file: whether it suits a chip (the header rules per chip code), and
// its loading into the process-wide firmware image at START with the clone test. File names are
// settings texts ("C:\fw\image.bin") and are opened through the host's path rule.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

namespace kmp {

inline constexpr std::size_t kFirmwareHeaderLength = 10;
inline constexpr char kOpenFirmwareFileError[] = "Open Firmware File Error!!";

// The stream's length in bytes; the read position is put back where it was. 0 when the
// stream cannot tell.
[[nodiscard]] std::uint64_t GetFileLength(std::istream& stream);

// 1 when the file suits the chip, else 0. chipCodeWord: chip code in the low byte, revision
// number in the high byte. A file that cannot be opened (missing, a folder, a name this host
// cannot map) shows "Open Firmware File Error!!" (caption "Error"); an empty file and a header
// that the file ends inside never suit. chip26DiskPath: the disk path of the port that decides
// the size rule of chip 26 revision 2 (the first present, selected code-26 port), or none.
int CheckFirmwareFile(const std::string& fileName, std::uint16_t chipCodeWord,
                      const std::optional<std::string>& chip26DiskPath = std::nullopt);

enum class FirmwareLoadResult {
    Loaded,
    OpenFailed,     // no file to read (missing, a folder, a name this host cannot map)
    Empty,          // nothing to write to a device
    NotCloneImage,  // the clone box is checked and the image is an ordinary one
    CloneImage,     // the clone box is clear and the image is a clone-product one
};

// The bank tails at 1FFFCh and 3FFFCh (big-endian 32-bit) of the 256 KB image differ.
[[nodiscard]] bool IsCloneImage();

// Empties the firmware image, then reads at most 256 KB of the file into it and applies the
// clone test. On every result but Loaded the image is left empty (length 0).
FirmwareLoadResult LoadFirmwareFile(const std::string& fileName, bool cloneProduct);

}  // namespace kmp
