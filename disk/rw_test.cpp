/*
 * Measures a drive's write and read speed by moving one 32 MiB pattern buffer repeatedly into a
 * new file and back out. RWTest drives it: it works out the size, fills the buffer, times a write
 * pass, times a read pass if the write held, then deletes the file. The write buffer is also the
 * reference that each chunk read is compared with. Results gather in local variables and reach the
 * caller only after the deletion, so an early return leaves both speeds at 0.
 */
#include "disk/rw_test.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "device/io_buffer.h"
#include "device/pattern_file.h"
#include "disk/locks.h"
#include "platform/services.h"
#include "platform/volume_files.h"

namespace kmp {

namespace {

constexpr std::uint32_t kMiB = 1024 * 1024;
// With the 200 ms pause after each call, 102 calls give a stubborn file about 20.4 seconds before
// the test gives up.
constexpr int kMaxDeleteCalls = 102;
constexpr std::uint32_t kDeleteSleepMs = 200;

// A modal box with no owner and the system's default caption; the worker waits for it.
void Message(const char* text) {
    platform::MessageRequest box;
    box.text = text;
    platform::GetDialogs().ShowMessage(box);
}

// MiB per second; nullopt when no time was measured (a speed that would be infinite).
std::optional<float> Speed(std::uint32_t bytes, std::uint64_t elapsedUs) {
    if (elapsedUs == 0) {
        platform::GetSystem().DebugOutput("R/W test: the pass took no measurable time; no speed is given");
        return std::nullopt;
    }
    // Whole MiB over seconds: 64 MiB in 500000 us gives 64 / 0.5 = 128.
    return static_cast<float>(static_cast<double>(bytes / kMiB) / (static_cast<double>(elapsedUs) / 1e6));
}

// Writes (or reads) every chunk whole; false at the first error or short transfer.
template <typename Transfer>
bool MoveChunks(std::uint32_t bytes, Transfer transfer) {
    // The size must be a multiple of the 32 MiB chunk, as RWTestBytes makes it: 64 MiB means two
    // transfers. At the 2016 MiB limit the counter still stays below 2^32, so it cannot wrap.
    for (std::uint32_t done = 0; done < bytes; done += kRWChunkBytes) {
        const platform::IoResult io = transfer();
        if (!io.ok || io.transferred != kRWChunkBytes) return false;
    }
    return true;
}

}  // namespace

std::string RWTestFilePath(char driveLetter) {
    std::string path = "c:\\targetTestFile.mas";
    path[0] = driveLetter;
    return path;
}

std::uint32_t RWTestBytes(std::int32_t sizeMiB) {
    if (sizeMiB < 1 || sizeMiB > kRWTestMaxMiB) return 0;
    // Adding 31 and clearing the low five bits rounds up: 33 becomes 64, while 32 stays 32.
    return static_cast<std::uint32_t>((sizeMiB + 31) & ~31) * kMiB;
}

int RWTest(char driveLetter, float& readMBps, float& writeMBps, std::int32_t sizeMiB) {
    readMBps = 0;
    writeMBps = 0;
    const std::uint32_t bytes = RWTestBytes(sizeMiB);
    if (bytes == 0) {
        char line[96];
        std::snprintf(line, sizeof line, "R/W test size %d MiB refused: it must lie within 1 and %d", sizeMiB,
                      kRWTestMaxMiB);
        platform::GetSystem().DebugOutput(line);
        return 0;
    }

    IoBuffer writeBuffer = AllocIoBuffer(kRWChunkBytes, kIoAlignment);
    if (!writeBuffer) {
        Message("Failed to allocate memory for data write!");
        return 0;
    }
    IoBuffer readBuffer = AllocIoBuffer(kRWChunkBytes, kIoAlignment);
    if (!readBuffer) {
        Message("Failed to allocate memory for data read!");
        return 0;
    }
    const auto pattern = PatternBank(0);
    const std::span<std::uint8_t> out = writeBuffer.aligned();
    const std::span<std::uint8_t> in = readBuffer.aligned();
    // Each copy is a whole pattern, so the pattern's length must divide the buffer's, or the last
    // copy would run past the end.
    for (std::size_t at = 0; at < out.size(); at += pattern.size()) {
        std::copy(pattern.begin(), pattern.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }

    auto& files = platform::GetVolumeFiles();
    auto& clock = platform::GetClock();
    const std::string path = RWTestFilePath(driveLetter);
    if (files.Exists(path)) (void)files.Delete(path);

    int result = 1;
    float measuredWrite = 0;
    float measuredRead = 0;
    {
        platform::OpenedFile target = files.Open(path, platform::FileOpenMode::CreateNew);
        if (!target.file) {
            Message(" Create write target file fail");
            return 0;
        }
        const std::uint64_t start = clock.NowUs();
        const bool written = MoveChunks(bytes, [&] { return target.file->Write(out); });
        const std::uint64_t end = clock.NowUs();
        // Closed after the end time is taken, so the close is not measured, and before the file is
        // opened again or deleted.
        target.file.reset();
        const auto speed = written ? Speed(bytes, end - start) : std::nullopt;
        if (speed) {
            measuredWrite = *speed;
        } else {
            result = 0;
        }
    }

    if (result == 1) {
        platform::OpenedFile source = files.Open(path, platform::FileOpenMode::OpenExisting);
        if (!source.file) {
            Message(" Create read target file fail");
            result = 0;
        } else {
            // Every chunk read is compared whole with what was written, so a device that
            // corrupts any byte of the file fails; only the transfers are timed.
            std::uint64_t elapsedUs = 0;
            bool matched = true;
            const bool read = MoveChunks(bytes, [&] {
                const std::uint64_t start = clock.NowUs();
                const platform::IoResult io = source.file->Read(in);
                elapsedUs += clock.NowUs() - start;
                // A mismatch only sets the flag: the loop goes on and the read speed is still
                // reported, though the result becomes 0.
                if (io.ok && io.transferred == kRWChunkBytes && !std::equal(out.begin(), out.end(), in.begin())) {
                    matched = false;
                }
                return io;
            });
            source.file.reset();
            const auto speed = read ? Speed(bytes, elapsedUs) : std::nullopt;
            if (speed) {
                measuredRead = *speed;
            } else {
                result = 0;
            }
            if (!matched) result = 0;
        }
    }

    if (files.Exists(path)) {
        for (int calls = 1;; ++calls) {
            const platform::RequestResult deleted = files.Delete(path);
            clock.SleepMs(kDeleteSleepMs);
            // Only a file-not-found answer ends the loop normally, so a delete that succeeds is
            // followed by another call that confirms it. Giving up returns with both speeds still
            // 0.
            if (!deleted.ok && deleted.lastError == platform::kErrorFileNotFound) break;
            if (calls >= kMaxDeleteCalls) return 0;
        }
    } else {
        Message("R/W test file disappear\n");
    }

    // Reached after a failed pass too: if the write holds and the read fails, the caller gets the
    // write speed, a read speed of 0 and the result 0.
    readMBps = measuredRead;
    writeMBps = measuredWrite;
    if (files.Exists(path)) {
        Message("Delete the RW temp file fail");
        result = 0;
    }
    return result;
}

int MeasuredRWTest(char driveLetter, float& readMBps, float& writeMBps, std::int32_t sizeMiB) {
    std::unique_lock<std::mutex> measuring(SpeedTestLock(), std::defer_lock);
    platform::LockCountedAsBlocked(measuring, platform::GetClock());
    return RWTest(driveLetter, readMBps, writeMBps, sizeMiB);
}

}  // namespace kmp
