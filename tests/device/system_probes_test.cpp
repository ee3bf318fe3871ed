// Version tests, OsFamily and the other probes, answered by the bench's system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "device/process_values.h"
#include "device/system_probes.h"
#include "platform/services.h"
#include "sim/sim_system.h"
#include "sim/virtual_clock.h"

namespace kmp {
namespace {

using platform::VersionRecord;

// Installs a simulated system and a virtual clock as the process's services for the length of one
// test. The folder name holds the random seed and the test name, so different tests do not share
// files.
class ProbeTest : public ::testing::Test {
protected:
    ProbeTest()
        : dir_(std::filesystem::temp_directory_path() /
               ("kmp_probes_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          system_(clock_, dir_),
          scope_(Services()) {}
    ~ProbeTest() override {
        // The error code form does not throw, which matters inside a destructor. A folder that
        // cannot be removed is left behind without failing the test.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    platform::Services Services() {
        platform::Services s;
        s.system = &system_;
        s.clock = &clock_;
        return s;
    }

    // The order of these members matters: system_ is built from the clock and the folder, and
    // scope_ installs pointers to system_ and clock_. Since members are destroyed in reverse, the
    // services are withdrawn before the objects they point to are gone.
    std::filesystem::path dir_;
    sim::VirtualClock clock_;
    sim::SimSystem system_;
    platform::ScopedServices scope_;
};

// The two records are the answers to the extended and the basic query, and nullopt stands for a
// query that fails. The numbers after them are the expected result of each test function, followed
// by the value for OsFamily.
struct VersionRow {
    const char* name;
    std::optional<VersionRecord> extended;
    std::optional<VersionRecord> basic;
    int win2000, vista, vistaSp, win6x, win8, win10, vistaOrLater;
    std::uint8_t osFamily;
};

// The tests match exact versions, apart from IsVistaOrLater, which holds from 6.0 upwards. IsWin6x
// leaves out 6.0, and IsWin8 takes 6.2 and 6.3. The family is 2 for 6.1 and for 6.x versions after
// 6.3, 3 for 6.2, 6.3 and 10.0, and 0 for the rest, so 10.1 and 11.0 count as later than 6.0 but
// have family 0.
const VersionRow kVersionRows[] = {
    {"5.0", VersionRecord{5, 0, 4}, VersionRecord{5, 0, 0}, 1, 0, 0, 0, 0, 0, 0, 0},
    {"5.1", VersionRecord{5, 1, 3}, VersionRecord{5, 1, 0}, 0, 0, 0, 0, 0, 0, 0, 0},
    {"6.0 SP0", VersionRecord{6, 0, 0}, VersionRecord{6, 0, 0}, 0, 1, 0, 0, 0, 0, 1, 0},
    {"6.0 SP1", VersionRecord{6, 0, 1}, VersionRecord{6, 0, 0}, 0, 1, 1, 0, 0, 0, 1, 0},
    {"6.1", VersionRecord{6, 1, 1}, VersionRecord{6, 1, 0}, 0, 0, 0, 1, 0, 0, 1, 2},
    {"6.2", VersionRecord{6, 2, 0}, VersionRecord{6, 2, 0}, 0, 0, 0, 1, 1, 0, 1, 3},
    {"6.3", VersionRecord{6, 3, 0}, VersionRecord{6, 3, 0}, 0, 0, 0, 1, 1, 0, 1, 3},
    {"6.4 (a later 6.x)", VersionRecord{6, 4, 0}, VersionRecord{6, 4, 0}, 0, 0, 0, 1, 0, 0, 1, 2},
    {"10.0", VersionRecord{10, 0, 0}, VersionRecord{10, 0, 0}, 0, 0, 0, 0, 0, 1, 1, 3},
    {"10.1", VersionRecord{10, 1, 0}, VersionRecord{10, 1, 0}, 0, 0, 0, 0, 0, 0, 1, 0},
    {"11.0", VersionRecord{11, 0, 0}, VersionRecord{11, 0, 0}, 0, 0, 0, 0, 0, 0, 1, 0},
    // Only the basic record: no service pack, so 6.0 never counts as 6.0 with one.
    {"extended fails, basic 6.0", std::nullopt, VersionRecord{6, 0, 2}, 0, 1, 0, 0, 0, 0, 1, 0},
    {"extended fails, basic 6.3", std::nullopt, VersionRecord{6, 3, 0}, 0, 0, 0, 1, 1, 0, 1, 3},
    {"both fail", std::nullopt, std::nullopt, 0, 0, 0, 0, 0, 0, 0, 0},
};

TEST_F(ProbeTest, VersionTestsAndOsFamilyFollowTheSystemAnswer) {
    for (const VersionRow& row : kVersionRows) {
        SCOPED_TRACE(row.name);
        // The answer changes between rows within one process, so the probes have to ask the system
        // again on each call and may not keep an earlier answer.
        system_.SetVersion(row.extended, row.basic);
        EXPECT_EQ(IsWin2000(), row.win2000);
        EXPECT_EQ(IsVista(), row.vista);
        EXPECT_EQ(IsVistaSp(), row.vistaSp);
        EXPECT_EQ(IsWin6x(), row.win6x);
        EXPECT_EQ(IsWin8(), row.win8);
        EXPECT_EQ(IsWin10(), row.win10);
        EXPECT_EQ(IsVistaOrLater(), row.vistaOrLater);

        // No row expects 99, so the second check shows that ComputeOsFamily stores its result as
        // well as returning it.
        OsFamily.store(99);
        EXPECT_EQ(ComputeOsFamily(), row.osFamily);
        EXPECT_EQ(OsFamily.load(), row.osFamily);
    }
    // OsFamily is shared by the whole process and goes back to 0 for later tests.
    OsFamily.store(0);
}

TEST_F(ProbeTest, BasicRecordServicePackIsIgnoredEvenWhenTheSourceReportsOne) {
    // A source that wrongly fills the service pack into the basic form must not make 6.0 count
    // as 6.0 with a service pack.
    struct LeakySystem final : platform::System {
        std::optional<VersionRecord> QueryVersion(bool extended) override {
            // Failing the extended query forces the fallback to the basic record.
            if (extended) return std::nullopt;
            return VersionRecord{6, 0, 1};
        }
        std::filesystem::path ProgramFolder() override { return {}; }
        std::filesystem::path TempFolder() override { return {}; }
        std::filesystem::path SystemFolder() override { return {}; }
        std::optional<std::uint32_t> FileAttributes(const std::string&) override { return std::nullopt; }
        platform::LocalTime LocalNow() override { return {}; }
        std::int64_t UnixTimeSeconds() override { return 0; }
        bool CloseTopLevelWindow(std::string_view, std::string_view) override { return false; }
        void DebugOutput(std::string_view) override {}
    } leaky;
    platform::Services s = Services();
    s.system = &leaky;
    // Replaces the fixture's services until the end of the test. It is declared after leaky, so it
    // is gone before the object it points to.
    platform::ScopedServices inner(s);
    EXPECT_EQ(IsVista(), 1);
    EXPECT_EQ(IsVistaSp(), 0);
}

TEST_F(ProbeTest, PlainFileIsAnExistingNonDirectory) {
    const auto file = system_.TempFolder() / "format.com";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is probed.
    std::ofstream(file) << "x";
    EXPECT_EQ(IsPlainFile(file.string()), 1);
    EXPECT_EQ(IsPlainFile(system_.TempFolder().string()), 0);
    EXPECT_EQ(IsPlainFile((system_.TempFolder() / "missing.exe").string()), 0);
    EXPECT_EQ(IsPlainFile(""), 0);
}

TEST_F(ProbeTest, FormatPromptIsClosedOnlyForTheExactClassAndTitle) {
    EXPECT_EQ(CloseFormatPrompt(), 0);

    // Three near misses: a longer title, another window class and a title in other letter case.
    // None of them may be closed.
    system_.OpenWindow({"#32770", "Microsoft Windows - Format"});
    system_.OpenWindow({"Notepad", "Microsoft Windows"});
    system_.OpenWindow({"#32770", "microsoft windows"});
    EXPECT_EQ(CloseFormatPrompt(), 0);
    EXPECT_EQ(system_.CloseRequests(), 0u);

    system_.OpenWindow({"#32770", "Microsoft Windows"});
    EXPECT_EQ(CloseFormatPrompt(), 1);
    EXPECT_EQ(system_.CloseRequests(), 1u);
    // The matching window is gone after the first call, so a second call finds nothing.
    EXPECT_EQ(CloseFormatPrompt(), 0);
    // The three near misses are still open.
    EXPECT_EQ(system_.OpenWindows().size(), 3u);
}

}  // namespace
}  // namespace kmp
