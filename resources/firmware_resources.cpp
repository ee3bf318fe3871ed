#include "resources/firmware_resources.h"

#include <fstream>
#include <system_error>

namespace kmp::resources {

std::optional<std::size_t> FirmwareResourceSize(std::string_view name) {
    for (const FirmwareResource& r : kFirmwareResources) {
        if (r.name == name) return r.size;
    }
    return std::nullopt;
}

std::filesystem::path FirmwareFolder(const std::filesystem::path& programFolder) {
    return programFolder / kFirmwareFolderName;
}

std::optional<std::vector<std::uint8_t>> FolderResources::Load(std::string_view type, std::string_view name) {
    if (type != kFirmwareType) return std::nullopt;
    // Only table names reach the file system, so a name can never lead out of the folder.
    const auto size = FirmwareResourceSize(name);
    if (!size) return std::nullopt;
    const std::filesystem::path file = folder_ / (std::string(name) + ".bin");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    const auto onDisk = std::filesystem::file_size(file, ec);
    if (ec || onDisk != *size) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(*size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that shrank or grew while we read it is not the image the table names.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()) || in.peek() != std::char_traits<char>::eof()) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace kmp::resources
