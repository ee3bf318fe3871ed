// The diskpart runner: the script's exact text is on disk while diskpart runs, RelinkLock is
// held around write, run and delete when asked, the file goes on every path, a run killed at
// its time limit fails; the rescan runs twice only after a clean exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "disk/diskpart.h"
#include "disk/locks.h"
#include "platform/system_tools.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

// The probe needs a thread of its own: try_lock by the owner is undefined for a std::mutex and
// succeeds on a recursive one, so neither would reveal the holder. A lock it does get is released
// at once, leaving the state as found.
bool RelinkLockHeldElsewhere() {
    bool taken = false;
    std::thread probe([&] {
        taken = RelinkLock().try_lock();
        if (taken) RelinkLock().unlock();
    });
    probe.join();
    return !taken;
}

// diskpart as a recording: what the script file held, whether the lock was held meanwhile.
class RecordingTools final : public platform::SystemTools {
public:
    struct Seen {
        std::string text;
        bool lockHeld = false;
        std::filesystem::path path;
    };
    // Reply to each run unless exitCodes overrides its last value: the second value is the
    // time-limit flag, the third the exit code.
    platform::ToolRun answer{true, false, 0};
    std::vector<std::uint32_t> exitCodes;  // per run, when set
    std::vector<Seen> seen;

    platform::ToolRun RunDiskpart(const std::filesystem::path& script, std::chrono::milliseconds limit) override {
        EXPECT_EQ(limit, std::chrono::milliseconds(std::chrono::minutes(10)));
        std::ifstream in(script, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // File text and lock state are captured inside the call, because the runner has deleted
        // the file and released the lock by the time the test can look.
        seen.push_back({text.str(), RelinkLockHeldElsewhere(), script});
        platform::ToolRun run = answer;
        // The entry was just added, so the first run has size 1 and takes exitCodes[0]. Runs
        // beyond the list keep the exit code in answer.
        if (seen.size() <= exitCodes.size()) run.exitCode = exitCodes[seen.size() - 1];
        return run;
    }
    platform::ToolRun RunFormatBatch(const std::filesystem::path&, bool, std::chrono::milliseconds) override { return {}; }
    bool LoadFormatLibrary() override { return false; }
    void FormatEx(const platform::FormatExRequest&, const platform::FormatCallback&) override {}
};

// Replaces only the system tools in the bench's services with the recorder, then installs that set
// for the length of a test. Members are destroyed in reverse order, so scoped_ goes before the
// tools_ it points to; keep their declaration order.
class DiskpartRunnerTest : public test::BenchFixture {
protected:
    DiskpartRunnerTest() {
        platform::Services services = bench().Services();
        services.systemTools = &tools_;
        scoped_ = std::make_unique<platform::ScopedServices>(services);
        bench().Tools().SetDiskpartPresent(true);
    }
    // Counts whatever is left in the bench's temporary folder; zero after an operation means its
    // script file is gone.
    int TempFiles() {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(bench().System().TempFolder())) {
            (void)entry;
            ++n;
        }
        return n;
    }
    RecordingTools tools_;
    std::unique_ptr<platform::ScopedServices> scoped_;
};

// Both passes use one name, so the second must write the file again after the first deleted it.
// Exit code 3 still gives result 1: the result says that diskpart ran to its end, and the code is
// passed on separately. Starting from 99 proves that the code was really stored.
TEST_F(DiskpartRunnerTest, ScriptIsOnDiskWhileItRunsAndGoneAfterWithTheLockOnlyWhenAsked) {
    const auto name = DiskpartScriptName::Make();
    ASSERT_TRUE(name);
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold);
        tools_.seen.clear();
        tools_.answer = {true, false, 3};
        std::uint32_t exitCode = 99;
        EXPECT_EQ(RunDiskpartScript(*name, "select disk 4\r\nclean\r\n", hold, exitCode), 1);
        EXPECT_EQ(exitCode, 3u);
        ASSERT_EQ(tools_.seen.size(), 1u);
        EXPECT_EQ(tools_.seen[0].text, "select disk 4\r\nclean\r\n");
        EXPECT_EQ(tools_.seen[0].lockHeld, hold);
        EXPECT_EQ(tools_.seen[0].path, name->Path());
        EXPECT_FALSE(std::filesystem::exists(name->Path()));
        EXPECT_FALSE(RelinkLockHeldElsewhere());
    }
}

TEST_F(DiskpartRunnerTest, KilledOrUnstartedRunFailsWithTheFileDeletedAndTheLockFree) {
    for (const platform::ToolRun answer : {platform::ToolRun{true, true, 0}, platform::ToolRun{false, false, 0}}) {
        SCOPED_TRACE(answer.timedOut ? "killed" : "not started");
        tools_.answer = answer;
        {
            // The name lives in an inner block so that the folder is counted after its destructor
            // has run as well.
            const auto name = DiskpartScriptName::Make();
            ASSERT_TRUE(name);
            std::uint32_t exitCode = 77;
            EXPECT_EQ(RunDiskpartScript(*name, "rescan\r\n", true, exitCode), 0);
            EXPECT_EQ(exitCode, 77u) << "no exit code is reported";
            EXPECT_FALSE(std::filesystem::exists(name->Path()));
        }
        EXPECT_FALSE(RelinkLockHeldElsewhere());
        EXPECT_EQ(TempFiles(), 0);
    }
}

TEST_F(DiskpartRunnerTest, NamesAreUniquePerOperationAndGoWithTheOperation) {
    std::filesystem::path first;
    {
        // Both names are alive together, so a repeated name could not pass unnoticed.
        const auto a = DiskpartScriptName::Make();
        const auto b = DiskpartScriptName::Make();
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->Path(), b->Path());
        // Pointers to the held names let the loop visit both without copying them.
        for (const auto* name : {&*a, &*b}) {
            const std::string file = name->Path().filename().string();
            EXPECT_EQ(file.substr(0, 3), "dvr");
            EXPECT_EQ(file.size(), std::string("dvrXXXX.tmp").size());
            EXPECT_EQ(name->Path().parent_path(), bench().System().TempFolder());
            EXPECT_TRUE(std::filesystem::exists(name->Path())) << "the name is held by its file";
        }
        // The path is copied out because a, which owns the name, ends with this block.
        first = a->Path();
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(TempFiles(), 0);

    // With the folder gone no name can be made, and the rescan must then give 0 without starting
    // diskpart at all.
    std::filesystem::remove_all(bench().System().TempFolder());
    EXPECT_FALSE(DiskpartScriptName::Make()) << "no shared fallback name when no unique one can be made";
    EXPECT_EQ(DiskpartRescan(), 0);
    EXPECT_TRUE(tools_.seen.empty());
}

// Names held by files of other programs are passed over, and those files are left as they are.
TEST_F(DiskpartRunnerTest, ANameAnotherProgramHoldsIsNeverTaken) {
    unsigned next = 0;
    {
        const auto probe = DiskpartScriptName::Make();
        ASSERT_TRUE(probe);
        next = (std::stoul(probe->Path().stem().string().substr(3), nullptr, 16) + 1) % 0x10000;
    }
    const auto nameOf = [&](unsigned value) {
        char file[16];
        std::snprintf(file, sizeof file, "dvr%04X.tmp", value % 0x10000);
        return bench().System().TempFolder() / file;
    };
    for (unsigned i = 0; i < 3; ++i) std::ofstream(nameOf(next + i), std::ios::binary) << "another program's";
    {
        const auto name = DiskpartScriptName::Make();
        ASSERT_TRUE(name);
        EXPECT_EQ(name->Path(), nameOf(next + 3));
    }
    for (unsigned i = 0; i < 3; ++i) {
        std::ifstream in(nameOf(next + i), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "another program's") << i;
    }
}

// Result 1 needs only a first run that finished. Codes {0, 5} give two runs and still 1, while {1}
// stops after one run, also with 1. A run that never started or was killed gives 0 and is not
// repeated, although the recorder counts the attempt.
TEST_F(DiskpartRunnerTest, RescanRunsTwiceOnlyAfterACleanExit) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> exitCodes;
        platform::ToolRun answer;
        std::size_t runs;
        int result;
    };
    const Case cases[] = {
        {"CleanExit", {0, 0}, {true, false, 0}, 2, 1},
        {"FirstFails", {1}, {true, false, 0}, 1, 1},
        {"SecondFails", {0, 5}, {true, false, 0}, 2, 1},
        {"CannotStart", {}, {false, false, 0}, 1, 0},
        {"Killed", {}, {true, true, 0}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools_.seen.clear();
        tools_.exitCodes = c.exitCodes;
        tools_.answer = c.answer;
        EXPECT_EQ(DiskpartRescan(), c.result);
        ASSERT_EQ(tools_.seen.size(), c.runs);
        for (const auto& run : tools_.seen) {
            EXPECT_EQ(run.text, "rescan\r\n");
            EXPECT_TRUE(run.lockHeld);
            EXPECT_EQ(run.path, tools_.seen[0].path) << "one name for the operation";
        }
        EXPECT_EQ(TempFiles(), 0);
    }
    tools_.seen.clear();
    // When diskpart is absent the rescan returns 0 before any call reaches the recorder.
    bench().Tools().SetDiskpartPresent(false);
    EXPECT_EQ(DiskpartRescan(), 0);
    EXPECT_TRUE(tools_.seen.empty());
}

}  // namespace
}  // namespace kmp
