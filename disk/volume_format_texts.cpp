#include "disk/volume_format_texts.h"

#include <algorithm>

namespace kmp {

std::optional<std::string> FileSystemName(int formatTypeIndex) {
    switch (formatTypeIndex) {
        case kFormatNtfs: return "NTFS";
        case kFormatFat32: return "FAT32";
        case kFormatExfat: return "exFAT";
        default: return std::nullopt;
    }
}

bool FormatLabelAccepted(std::string_view label) {
    if (!label.empty() && label.front() == '/') return false;
    return std::none_of(label.begin(), label.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7F || std::string_view("\"&|<>^%").find(ch) != std::string_view::npos;
    });
}

bool Fat32LabelAccepted(std::string_view label) {
    if (!label.empty() && label.front() == ' ') return false;
    return std::none_of(label.begin(), label.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte >= 0x7F || std::string_view("\"*+,./:;<=>?[\\]|").find(ch) != std::string_view::npos;
    });
}

std::optional<std::string> ClusterSizeText(std::uint32_t clusterBytes) {
    switch (clusterBytes) {
        case 512: return "512";
        case 4096: return "4096";
        case 8192: return "8192";
        case 16384: return "16K";
        case 32768: return "32K";
        case 65536: return "64K";
        default: return std::nullopt;
    }
}

std::string FormatBatchLine(char driveLetter, const std::string& fileSystemName, std::uint32_t clusterBytes,
                            const std::string& label) {
    const std::string drive = std::string(1, driveLetter) + ":";
    std::string line = "echo y | format.com " + drive + " /q /fs:" + fileSystemName + " /x";
    // 16384 adds " /a:16K"; 0 or an unlisted size adds nothing, which leaves the choice to
    // format.com.
    if (const auto unit = ClusterSizeText(clusterBytes)) line += " /a:" + *unit;
    line += " && echo. |label " + drive + " " + label;
    return line;
}

std::string QuickFormatScript(std::uint32_t diskNumber, const std::string& fileSystemName, const std::string& label,
                              std::uint32_t clusterBytes, bool gptLayout) {
    std::string script = "rescan\r\n";
    script += " select disk ";
    script += std::to_string(diskNumber);
    script += "\r\n";
    script += gptLayout ? "select partition 2" : "select partition 1";
    script += "\r\n";
    script += "\r\n";
    script += "format FS=";
    script += fileSystemName;
    script += " label = \"" + label + " \" quick";
    // Plain bytes here, not the "16K" form: 16384 gives " unit=16384".
    if (clusterBytes != 0) script += " unit=" + std::to_string(clusterBytes);
    script += " \r\n";
    script += "assign\r\n";
    script += "rescan\r\n";
    return script;
}

}  // namespace kmp
