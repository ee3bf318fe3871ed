/*
 * Makes the input of a demo pass: settings text with CRLF line ends, and the files which those
 * settings name. The firmware variant is derived by editing the plain demo text, so its search
 * strings have to match that text to the letter. File contents come from fixed formulas, and every
 * run writes the same bytes.
 */
#include "app/runner/runner_files.h"

#include <cstdint>
#include <fstream>

namespace kmp::runner {
namespace {

namespace fs = std::filesystem;

// Missing folders are made first, because an output stream creates only the file itself. Binary
// mode leaves the CRLF pairs as they are.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

std::string DemoSettingsText() {
    std::string text;
    text += "[setting]\r\n";
    text += std::string("WriteFileName=") + kPatternFileName + "\r\n";
    text += "RWDataSize=2\r\n";
    text += "MPResetWait=10\r\n";
    text += "MPPassLabel=0\r\n";
    text += "[DVEXECUTE]\r\n";
    text += "EnPartition=1\r\n";
    text += "nPartitionTblFmt=0\r\n";
    text += "EnFormat=1\r\n";
    text += "DiskFormat=1\r\n";
    text += "DiskLabel=KESTRIN\r\n";
    text += "EnRWTest=1\r\n";
    text += "EnSWCopy=1\r\n";
    text += std::string("SwImgPath=") + kSoftwareFolder + "\r\n";
    text += "SwDstFolder=software\r\n";
    text += "EnFolderCompare=1\r\n";
    text += "bAdvenceCompare=1\r\n";
    text += "EnEEPROMUpdate=0\r\n";
    text += "EnFWUpdate=0\r\n";
    text += "EnVenderCheck=0\r\n";
    return text;
}

std::string DemoFirmwareSettingsText() {
    std::string text = DemoSettingsText();
    // Replaces the first match only. Text that is not found stays unchanged without a message, so
    // a changed line in the demo text needs the same change here.
    const auto replace = [&](const std::string& from, const std::string& to) {
        if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("EnEEPROMUpdate=0\r\n", "EnEEPROMUpdate=1\r\n");
    // One line becomes two, which keeps the file name in the same section as its switch.
    replace("EnFWUpdate=0\r\n", std::string("EnFWUpdate=1\r\nFwFileName=") + kFirmwareFileName + "\r\n");
    text += "[DVEEPROM]\r\nString3=0001\r\nStringMaxSn=FFFF\r\n";
    return text;
}

void WriteBenchFiles(const fs::path& driveC) {
    // Two 64 KB banks of hexadecimal text: a counting pattern.
    std::string pattern;
    constexpr char kDigits[] = "0123456789ABCDEF";
    // Each step writes the low byte of i as two digits, so the pattern repeats every 256 bytes: i
    // = 1A3h writes "A3". The 131072 bytes fill 4096 lines of 64 digits.
    for (int i = 0; i < 2 * 65536; ++i) {
        pattern += kDigits[(i >> 4) & 0xF];
        pattern += kDigits[i & 0xF];
        if (i % 32 == 31) pattern += "\r\n";
    }
    WriteFile(driveC / "kmp" / "pattern.txt", pattern);
    // 32 KB of firmware for the bench's bridges (their flash takes at most 8000h bytes).
    std::string firmware(0x8000, '\0');
    // A fixed seed makes the contents repeatable. Each byte comes from bits 16 to 23, since the
    // lowest bits of such a generator repeat after a few steps.
    std::uint32_t x = 0x4B4D5046;
    for (char& byte : firmware) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<char>(x >> 16);
    }
    WriteFile(driveC / "kmp" / "firmware.bin", firmware);
    const fs::path software = driveC / "kmp" / "software";
    WriteFile(software / "setup.exe", std::string(40000, 'S'));
    WriteFile(software / "readme.txt", "Kestrin demo software\r\n");
    WriteFile(software / "data" / "table.bin", std::string(100000, '\x5A'));
    WriteFile(software / "data" / "more" / "empty.dat", "");
}

}  // namespace kmp::runner
