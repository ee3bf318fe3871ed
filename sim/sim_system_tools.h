#pragma once
// The system's disk tools on the bench: diskpart runs the stand-in on the script file's text,
// the format batch is read as the one line the program writes, FormatEx formats with the real
// Linux tools. Runs take no bench time. diskpart.exe and format.com are plain files in the
// system folder only when the bench places them; the format library loads unless told not to.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/system_tools.h"

namespace kmp::sim {

class Bench;

// How the next runs of a tool end instead of running.
enum class ToolOutcome { Runs, CannotStart, HangsUntilKilled };

struct BatchRun {
    std::string text;
    bool elevated = false;
};

class SimSystemTools final : public platform::SystemTools {
public:
    explicit SimSystemTools(Bench& bench);

    platform::ToolRun RunDiskpart(const std::filesystem::path& script, std::chrono::milliseconds limit) override;
    platform::ToolRun RunFormatBatch(const std::filesystem::path& batch, bool elevate,
                                     std::chrono::milliseconds limit) override;
    bool LoadFormatLibrary() override;
    void FormatEx(const platform::FormatExRequest& request, const platform::FormatCallback& callback) override;

    // Places or removes "diskpart.exe" / "format.com" in the system folder.
    void SetDiskpartPresent(bool present);
    void SetFormatToolPresent(bool present);
    void SetFormatLibraryPresent(bool present);
    // The next `runs` runs of diskpart (or of the batch) end so.
    void SetDiskpartOutcome(ToolOutcome outcome, int runs = 1);
    void SetBatchOutcome(ToolOutcome outcome, int runs = 1);
    // diskpart exits with this code on the given 1-based run, whatever the script says.
    void SetDiskpartExitOnRun(int run, std::uint32_t exitCode);

    // What the tools were given, in order.
    std::vector<std::string> DiskpartScripts() const;
    std::vector<BatchRun> Batches() const;
    int FormatExCalls() const;
    int LibraryLoads() const;

private:
    std::uint32_t RunBatchLine(const std::string& line);
    ToolOutcome Take(ToolOutcome& outcome, int& runs);

    Bench& bench_;
    mutable std::mutex mutex_;
    bool libraryPresent_ = true;
    ToolOutcome diskpartOutcome_ = ToolOutcome::Runs;
    int diskpartOutcomeRuns_ = 0;
    ToolOutcome batchOutcome_ = ToolOutcome::Runs;
    int batchOutcomeRuns_ = 0;
    std::vector<std::pair<int, std::uint32_t>> exitOnRun_;
    std::vector<std::string> scripts_;
    std::vector<BatchRun> batches_;
    int formatExCalls_ = 0;
    int libraryLoads_ = 0;
};

}  // namespace kmp::sim
