#pragma once
// The firmware images of type "FW" that the program knows by name, with the one size each
// must have, and the provider that reads them from the folder "firmware" beside the program:
// "<exact resource name>.bin". The images are the bridge maker's data; a file of another size
// counts as missing, as does a name outside the table.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/resources.h"

namespace kmp::resources {

inline constexpr std::string_view kFirmwareType = "FW";
inline constexpr std::string_view kFirmwareFolderName = "firmware";

struct FirmwareResource {
    std::string_view name;
    std::size_t size;
};

inline constexpr std::array<FirmwareResource, 12> kFirmwareResources{{
    {"DVR228_ROM0_MFG", 65536},
    {"DVR247_ROM0_MFG", 65536},
    {"DVR228_ROM1_MFG", 65536},
    {"DVR247_ROM1_MFG", 65536},
    {"DVR261_ROM1_MFG", 65536},
    {"DVR275_ROM1_MFG", 65536},
    {"DVR381_ROM0_MFG", 50176},
    {"DVR340_ROM_MFG_A0", 50176},
    {"DVR340_ROM_MFG_A1", 50176},
    {"DVR466_ROM0_MFG", 65536},
    {"DVR479_ROM0_MFG", 65536},
    {"DVN784FW", 32768},
}};

// The size the table gives a name; nullopt for a name it does not hold (exact match).
[[nodiscard]] std::optional<std::size_t> FirmwareResourceSize(std::string_view name);

class FolderResources final : public platform::Resources {
public:
    explicit FolderResources(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::optional<std::vector<std::uint8_t>> Load(std::string_view type, std::string_view name) override;

private:
    std::filesystem::path folder_;
};

// The folder beside the program that the shipped program reads its images from.
[[nodiscard]] std::filesystem::path FirmwareFolder(const std::filesystem::path& programFolder);

}  // namespace kmp::resources
