#pragma once
// Test files on a drive, kept in memory: each chunk keeps its first 64 KiB and whether the rest
// repeats it (as the test's pattern does), so it reads back whole; transfers cost bench time at
// set rates, and the faults the read/write test must
// catch can be set: short or failed transfers, a corrupted chunk, a file that vanishes before
// the delete, a delete that leaves the file, opens that fail.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/pattern_file.h"
#include "platform/services.h"
#include "platform/volume_files.h"

namespace kmp::test {

class ScriptedVolumeFiles final : public platform::VolumeFiles {
public:
    struct Stored {
        std::vector<std::vector<std::uint8_t>> chunks;  // first 64 KiB of each transfer
        std::vector<bool> repeats;                      // the rest of the transfer repeats them
    };

    platform::OpenedFile Open(const std::string& path, platform::FileOpenMode mode) override {
        opens.push_back(path);
        if (mode == platform::FileOpenMode::CreateNew) {
            if (failCreate) return {nullptr, platform::kErrorAccessDenied};
            if (files.count(path) != 0) return {nullptr, platform::kErrorFileExists};
            files[path] = Stored{};
            return {std::make_unique<File>(*this, path, true), 0};
        }
        if (failOpenExisting || files.count(path) == 0) return {nullptr, platform::kErrorFileNotFound};
        return {std::make_unique<File>(*this, path, false), 0};
    }
    platform::RequestResult Delete(const std::string& path) override {
        ++deleteCalls;
        if (files.count(path) == 0) return platform::RequestResult::Failure(platform::kErrorFileNotFound);
        if (deleteSaysNotFound) return platform::RequestResult::Failure(platform::kErrorFileNotFound);
        if (!deleteKeepsFile) files.erase(path);
        return platform::RequestResult::Success();
    }
    bool Exists(const std::string& path) override { return files.count(path) != 0; }

    std::map<std::string, Stored> files;
    std::vector<std::string> opens;
    std::uint64_t writeMiBPerSecond = 128;  // 0: transfers take no time
    std::uint64_t readMiBPerSecond = 256;
    std::optional<std::size_t> shortWriteAt;   // chunk index that moves half its bytes
    std::optional<std::size_t> failedWriteAt;  // chunk index that fails
    std::optional<std::size_t> shortReadAt;
    std::optional<std::size_t> corruptChunk;   // one byte of it reads back changed
    std::size_t corruptOffset = 100;           // which byte of the chunk
    bool vanishAfterRead = false;
    bool deleteKeepsFile = false;
    bool deleteSaysNotFound = false;  // the file stays, yet the delete answers "not found"
    bool failCreate = false;
    bool failOpenExisting = false;
    int deleteCalls = 0;
    std::size_t writes = 0;
    std::size_t reads = 0;

private:
    class File final : public platform::VolumeFile {
    public:
        File(ScriptedVolumeFiles& owner, std::string path, bool writing)
            : owner_(owner), path_(std::move(path)), writing_(writing) {}
        ~File() override {
            if (!writing_ && owner_.vanishAfterRead) owner_.files.erase(path_);
        }
        platform::IoResult Write(std::span<const std::uint8_t> data) override {
            const std::size_t index = owner_.writes++;
            Charge(data.size(), owner_.writeMiBPerSecond);
            if (owner_.failedWriteAt == index) return {false, platform::kErrorWriteFault, 0};
            auto& stored = owner_.files[path_];
            stored.chunks.emplace_back(data.begin(), data.begin() + kPatternBankSize);
            bool repeats = true;
            for (std::size_t at = kPatternBankSize; repeats && at < data.size(); at += kPatternBankSize) {
                repeats = std::equal(data.begin(), data.begin() + kPatternBankSize, data.begin() + at);
            }
            stored.repeats.push_back(repeats);
            return {true, 0, owner_.shortWriteAt == index ? data.size() / 2 : data.size()};
        }
        platform::IoResult Read(std::span<std::uint8_t> data) override {
            const std::size_t index = owner_.reads++;
            Charge(data.size(), owner_.readMiBPerSecond);
            auto& chunks = owner_.files[path_].chunks;
            if (next_ >= chunks.size()) return {true, 0, 0};
            const auto& head = chunks[next_];
            const bool repeats = owner_.files[path_].repeats[next_];
            std::fill(data.begin(), data.end(), std::uint8_t{0});
            for (std::size_t at = 0; at < data.size(); at += kPatternBankSize) {
                std::copy(head.begin(), head.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
                if (!repeats) break;
            }
            if (owner_.corruptChunk == next_) data[owner_.corruptOffset] ^= 0x40;
            ++next_;
            return {true, 0, owner_.shortReadAt == index ? data.size() / 2 : data.size()};
        }

    private:
        static void Charge(std::size_t bytes, std::uint64_t mibPerSecond) {
            if (mibPerSecond == 0) return;
            platform::GetClock().SleepMs(static_cast<std::uint32_t>(bytes / 1048576 * 1000 / mibPerSecond));
        }
        ScriptedVolumeFiles& owner_;
        std::string path_;
        bool writing_;
        std::size_t next_ = 0;
    };
};

}  // namespace kmp::test
