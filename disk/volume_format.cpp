#include "disk/volume_format.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "device/system_probes.h"
#include "device/transport.h"
#include "disk/device_presence.h"
#include "disk/diskpart.h"
#include "disk/fat32_writer.h"
#include "disk/locks.h"
#include "disk/volume_format_texts.h"
#include "platform/services.h"
#include "platform/volumes.h"

namespace kmp {

namespace {

void Debug(const std::string& line) { platform::GetSystem().DebugOutput(line); }

std::uint32_t MediaTypeOf(platform::DriveType type) {
    switch (type) {
        case platform::DriveType::Fixed: return platform::kMediaFixed;
        case platform::DriveType::Removable: return platform::kMediaRemovable;
        default: return platform::kMediaUnknown;  // no prompt: nothing here reads standard input
    }
}

void SleepSecond() { platform::GetClock().SleepMs(1000); }

bool WriteBatchFile(const std::filesystem::path& path, const std::string& line) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    // fclose flushes the buffered line, so a full disk may show up only here; both results must
    // hold.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

void RemoveFile(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void RefuseLabel(const std::string& label) { Debug("Label refused for the format command line: " + label); }
void RefuseFat32Label(const std::string& label) { Debug("Label refused for a FAT32 volume: " + label); }

// The device has left the bus: no retry can help. Said once on the debugger output.
bool Gone(const std::string& devicePath) {
    if (!DeviceGone(devicePath)) return false;
    Debug("Device gone, no more retries: " + devicePath);
    return true;
}

// FAT32: the program's own writer, up to the retry count, one second apart.
int FormatWithWriter(char letter, const std::string& label, std::uint32_t clusterBytes, int quick,
                     const std::string& devicePath) {
    const std::int32_t tries = g_nHDDAccessRetry.load();
    const Fat32Options options = MakeFat32Options(clusterBytes, label);
    for (std::int32_t attempt = 1; attempt <= tries; ++attempt) {
        if (FormatFat32(letter, options, quick, devicePath) == 1) return kFormatOk;
        if (Gone(devicePath)) return kFormatFailed;
        char line[96];
        std::snprintf(line, sizeof line, "Retry format for the %dth time, g_nHDDAccessRetry=%d", attempt, tries);
        Debug(line);
        SleepSecond();
    }
    return kFormatFailed;
}

// NTFS/exFAT through format.com: the one-line batch file, run elevated from Vista on.
int FormatWithBatch(const std::string& root, char letter, const std::string& fileSystem, std::uint32_t clusterBytes,
                    const std::string& label) {
    (void)platform::GetVolumes().SetVolumeLabel(root, "");
    const std::filesystem::path folder = platform::GetSystem().TempFolder();
    if (folder.empty()) return kFormatFailed;  // no file can be written, so nothing would format
    // The name is fixed, so two formats at once would overwrite each other's batch; FormatVolume
    // holds RelinkLock across this call.
    const std::filesystem::path batch = folder / "dvfmt.bat";
    if (!WriteBatchFile(batch, FormatBatchLine(letter, fileSystem, clusterBytes, label))) {
        RemoveFile(batch);
        return kFormatFailed;
    }
    const platform::ToolRun run =
        platform::GetSystemTools().RunFormatBatch(batch, IsVistaOrLater() == 1, platform::kFormatTimeLimit);
    RemoveFile(batch);
    // A batch that never ran (or was killed) formatted nothing: the old file system would
    // still answer the queries below, so it must not count as formatted.
    if (!run.started || run.timedOut) return kFormatFailed;
    // A nonzero exit code gets its own result, which lets FormatVolume go on to the label and the
    // queries instead of stopping.
    return run.exitCode == 0 ? kFormatOk : kFormatBatchFailed;
}

// NTFS/exFAT through the format library, re-run while its callback reports failure.
int FormatWithLibrary(const std::string& root, std::uint32_t mediaType, const std::string& fileSystem,
                      const std::string& label, int quick, std::uint32_t clusterBytes, const std::string& devicePath) {
    platform::FormatExRequest request;
    request.root = root;
    request.mediaType = mediaType;
    request.fileSystemName = fileSystem;
    request.label = label;
    request.quick = quick != 0;
    request.clusterBytes = clusterBytes;
    auto& tools = platform::GetSystemTools();
    ClearFormatExFailed();
    tools.FormatEx(request, FormatProgressCallback);
    Debug("First Format " + root);
    const std::int32_t reruns = g_nHDDAccessRetry.load();
    for (std::int32_t i = 0; i < reruns && FormatExFailed(); ++i) {
        if (Gone(devicePath)) return kFormatFailed;
        SleepSecond();
        ClearFormatExFailed();
        tools.FormatEx(request, FormatProgressCallback);
    }
    return FormatExFailed() ? kFormatFailed : kFormatOk;
}

enum class LabelRetry { Set, NotSet, DeviceGone };

// Label retries: up to the retry count, each after "%d Label" and a second.
LabelRetry RetryLabel(const std::string& root, const std::string& label, const std::string& devicePath,
                      platform::RequestResult& last) {
    const std::int32_t tries = g_nHDDAccessRetry.load();
    for (std::int32_t i = 0; i < tries; ++i) {
        if (Gone(devicePath)) return LabelRetry::DeviceGone;
        Debug(std::to_string(i) + " Label");
        SleepSecond();
        last = platform::GetVolumes().SetVolumeLabel(root, label);
        if (last.ok) return LabelRetry::Set;
    }
    return LabelRetry::NotSet;
}

// 0 when the label is set or its retries are done; -2 or -3 as the codes say; -1 when the
// device left during the retries.
int SetLabel(const std::string& root, const std::string& label, bool fat32, const std::string& devicePath) {
    platform::RequestResult first = platform::GetVolumes().SetVolumeLabel(root, label);
    if (first.ok) return kFormatOk;
    if (fat32 && first.lastError == platform::kErrorLabelTooLong) return kFormatLabelTooLong;
    platform::RequestResult last = first;
    const LabelRetry retried = RetryLabel(root, label, devicePath, last);
    if (retried == LabelRetry::DeviceGone) return kFormatFailed;
    if (retried == LabelRetry::Set || first.lastError != 0) return kFormatOk;
    if (last.lastError != platform::kErrorAccessDenied) return kFormatLabelRefused;
    if (RetryLabel(root, label, devicePath, last) == LabelRetry::DeviceGone) return kFormatFailed;
    return kFormatOk;
}

// The volume queries that decide whether the new file system answers.
int QueryFormattedVolume(const std::string& root) {
    auto& volumes = platform::GetVolumes();
    if (volumes.QueryVolumeInformation(root).lastError != 0) return kFormatNoVolumeInformation;
    const platform::DiskSpace space = volumes.QueryDiskSpace(root);
    if (!space.ok) {
        ReportSystemError("Could not query volume size", space.lastError);
        return kFormatNoFreeSpace;
    }
    std::printf("\n%" PRIu64 " bytes total disk space.\n", space.totalBytes);
    std::printf("%" PRIu64 " bytes available on disk.\n", space.freeForCaller);
    const platform::VolumeInformation second = volumes.QueryVolumeInformation(root);
    if (second.lastError != 0) {
        ReportSystemError("Could not query volume", second.lastError);
        return kFormatNoSecondInformation;
    }
    // The serial is split into its high and low 16 bits: 0x1234ABCD prints as 1234-ABCD.
    std::printf("\nVolume Serial Number is %04X-%04X\n", second.serialNumber >> 16, second.serialNumber & 0xFFFFu);
    return kFormatOk;
}

}  // namespace

int FormatVolume(const std::string& rootText, int quick, const std::string& label, int formatTypeIndex,
                 std::uint32_t clusterBytes, const std::string& devicePath) {
    const auto fileSystem = FileSystemName(formatTypeIndex);
    if (!fileSystem || rootText.size() < 2 || rootText[1] != ':') return kFormatFailed;
    const char letter = rootText[0];
    const bool fat32 = formatTypeIndex == kFormatFat32;
    const bool formatCom = IsPlainFile((platform::GetSystem().SystemFolder() / "format.com").string()) == 1;

    std::unique_lock<std::mutex> relink(RelinkLock(), std::defer_lock);
    if (!fat32) {
        if (!formatCom && !LoadFormatLibrary()) {
            std::printf("Could not located FMIFS entry points.\n\n");
            return kFormatFailed;
        }
        platform::LockCountedAsBlocked(relink, platform::GetClock());
    }

    const std::string root = rootText.substr(0, 2) + "\\";
    const std::uint32_t mediaType = MediaTypeOf(platform::GetVolumes().GetDriveType(root));

    int result = kFormatOk;
    if (fat32) {
        if (!Fat32LabelAccepted(label)) {
            RefuseFat32Label(label);
            return kFormatFailed;
        }
        result = FormatWithWriter(letter, label, clusterBytes, quick, devicePath);
    } else if (formatCom) {
        if (!FormatLabelAccepted(label)) {
            RefuseLabel(label);
            return kFormatFailed;
        }
        result = FormatWithBatch(root, letter, *fileSystem, clusterBytes, label);
    } else {
        result = FormatWithLibrary(root, mediaType, *fileSystem, label, quick, clusterBytes, devicePath);
    }
    if (result == kFormatFailed) return result;

    std::printf("Format complete.\n");
    std::printf("Volume Label (11 characters, Enter for none)? ");
    if (const int labelResult = SetLabel(root, label, fat32, devicePath); labelResult != kFormatOk) return labelResult;

    if (const int queries = QueryFormattedVolume(root); queries != kFormatOk) return queries;
    return result;
}

int DiskpartQuickFormat(const std::string& devicePath, const std::string& fileSystemName, const std::string& label,
                        std::uint32_t clusterBytes, bool gptLayout) {
    platform::DeviceNumber number;
    // Device number 0 is refused just like a failed lookup, so no script is ever built for disk 0.
    if (GetDeviceNumber(devicePath, number) == 0 || number.deviceNumber == 0) return 0;
    if (!FormatLabelAccepted(label)) {
        RefuseLabel(label);
        return 0;
    }
    // The match is exact and case-sensitive: exFAT passes, EXFAT does not.
    if (fileSystemName != "NTFS" && fileSystemName != "FAT32" && fileSystemName != "exFAT") return 0;
    const auto name = DiskpartScriptName::Make();
    if (!name) return 0;
    // Starts at 1 so that a run that stores no exit code cannot pass for a success. The && below
    // reads it only after the call has returned.
    std::uint32_t exitCode = 1;
    const std::string script = QuickFormatScript(number.deviceNumber, fileSystemName, label, clusterBytes, gptLayout);
    return RunDiskpartScript(*name, script, false, exitCode) == 1 && exitCode == 0 ? 1 : 0;
}

}  // namespace kmp
