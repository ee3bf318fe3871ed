/*
 * Plays the system's part for the format step, so tests need no real disk or tool. A test fills
 * the answer fields first, runs the code, then reads the recorded calls. Queued answers are used
 * up one per call, and an empty queue falls back to success. ScriptedTools reads script and batch
 * files during the call itself, and calls that change a disk also note through RelinkHeld whether
 * the lock was held.
 */
#pragma once
// Scripted system tools and volumes for the format step: what the batch and the format library
// answer, what the label and volume queries answer, and a record of every call with whether
// RelinkLock was held at that moment.
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disk/locks.h"
#include "platform/system_tools.h"
#include "platform/volumes.h"

namespace kmp::test {

// True when some thread holds RelinkLock right now (asked from a thread of its own, so the
// caller may be the holder).
inline bool RelinkHeld() {
    bool held = false;
    // The calling thread cannot ask for itself: on a plain mutex it already holds, try_lock is
    // undefined, and a recursive one would just succeed.
    std::thread probe([&held] {
        if (RelinkLock().try_lock()) {
            // Given back at once, so the question leaves the lock as it was.
            RelinkLock().unlock();
        } else {
            held = true;
        }
    });
    // Joining before held is read makes the thread's write visible here. The answer holds for that
    // moment only.
    probe.join();
    return held;
}

class ScriptedTools final : public platform::SystemTools {
public:
    struct BatchCall {
        std::string text;
        bool elevate = false;
        bool lockHeld = false;
        std::chrono::milliseconds limit{};
    };

    platform::ToolRun RunDiskpart(const std::filesystem::path& script, std::chrono::milliseconds limit) override {
        // The text is copied now because the caller may delete the script after the call. A file
        // that cannot be opened is recorded as empty text.
        std::ifstream in(script, std::ios::binary);
        diskpartScripts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Runs parallel to diskpartScripts: the same index belongs to the same call.
        diskpartLockHeld.push_back(RelinkHeld());
        diskpartLimit = limit;
        return diskpartRun;
    }
    platform::ToolRun RunFormatBatch(const std::filesystem::path& batch, bool elevate,
                                     std::chrono::milliseconds limit) override {
        std::ifstream in(batch, std::ios::binary);
        batches.push_back({std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), elevate,
                           RelinkHeld(), limit});
        // Only the path of the latest batch is kept, while batches keeps the text of each.
        batchPath = batch;
        return batchRun;
    }
    bool LoadFormatLibrary() override {
        ++libraryLoads;
        return libraryPresent;
    }
    void FormatEx(const platform::FormatExRequest& request, const platform::FormatCallback& callback) override {
        requests.push_back(request);
        formatExLockHeld.push_back(RelinkHeld());
        // With formatExResults holding one false, the first call fails and the second succeeds.
        const bool success = formatExResults.empty() ? true : formatExResults.front();
        if (!formatExResults.empty()) formatExResults.pop_front();
        platform::FormatArgument progress;
        progress.percent = 50;
        // Both callbacks run on the caller's thread before FormatEx returns: progress at 50
        // percent, then the end with its result. FormatEx returns nothing, so success reaches the
        // caller only through the second one.
        callback(platform::kFormatProgress, 0, progress);
        platform::FormatArgument done;
        done.success = success;
        callback(platform::kFormatDone, 0, done);
    }

    // Unlike the queued answers, these stay the same for every call until a test changes them.
    platform::ToolRun batchRun{true, false, 0};
    platform::ToolRun diskpartRun{true, false, 0};
    bool libraryPresent = true;
    std::deque<bool> formatExResults;  // per call; empty: success
    std::vector<BatchCall> batches;
    std::filesystem::path batchPath;
    std::vector<std::string> diskpartScripts;
    std::vector<bool> diskpartLockHeld;
    std::chrono::milliseconds diskpartLimit{};
    std::vector<platform::FormatExRequest> requests;
    std::vector<bool> formatExLockHeld;
    int libraryLoads = 0;
};

class ScriptedVolumes final : public platform::Volumes {
public:
    // Bit 0 stands for A, so bit 4 makes E the only drive.
    platform::DriveMask LogicalDrives() override { return 1u << 4; }
    platform::DriveType GetDriveType(const std::string& root) override {
        driveTypeRoots.push_back(root);
        return driveType;
    }
    std::string WindowsDirectory() override { return "C:\\Windows"; }
    std::optional<platform::DiskGeometry> Geometry(const std::string&) override { return std::nullopt; }
    // Taken from the same space field that QueryDiskSpace returns, so the two answers agree.
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string&) override { return space.freeForCaller; }
    platform::VolumeInformation QueryVolumeInformation(const std::string& root) override {
        infoRoots.push_back(root);
        platform::VolumeInformation info;
        info.serialNumber = 0x1234ABCD;
        info.fileSystemName = "NTFS";
        // A queued error goes into lastError only; serial number and file system name stay filled
        // in, so a caller has to look at lastError.
        if (!infoErrors.empty()) {
            info.lastError = infoErrors.front();
            infoErrors.pop_front();
        }
        return info;
    }
    platform::DiskSpace QueryDiskSpace(const std::string&) override { return space; }
    std::optional<std::filesystem::path> HostPath(const std::string&) override { return std::nullopt; }
    platform::RequestResult SetVolumeLabel(const std::string& root, const std::string& label) override {
        // Recorded before the result is chosen, so failed calls appear in labelCalls too.
        labelCalls.push_back({root, label, RelinkHeld()});
        // A call with an empty label succeeds without using up a queued result; the queue is meant
        // for the calls that set a real label.
        if (labelResults.empty() || label.empty()) return platform::RequestResult::Success();
        const auto result = labelResults.front();
        labelResults.pop_front();
        return result;
    }

    struct LabelCall {
        std::string root;
        std::string label;
        bool lockHeld;
    };
    platform::DriveType driveType = platform::DriveType::Removable;
    std::deque<std::uint32_t> infoErrors;  // per query; empty: answered
    platform::DiskSpace space{true, 0, 7000000, 8000000, 7000000};
    std::deque<platform::RequestResult> labelResults;  // per non-empty label call; empty: success
    std::vector<LabelCall> labelCalls;
    std::vector<std::string> driveTypeRoots;
    std::vector<std::string> infoRoots;
};

}  // namespace kmp::test
