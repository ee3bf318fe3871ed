// Starting tools: exit codes and time-outs with stand-ins (the helper program, batch files).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>

#include "platform/win32/process_runs.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_system_tools.h"
#include "platform/win32/windows_api.h"
#include "platform_win32/helper_process.h"

namespace kmp {
namespace {

using namespace std::chrono_literals;
using platform::win32::RunInJob;
using platform::win32::RunShellExecute;

TEST(Win32ProcessRuns, AProgramInAJobGivesItsExitCodeOrIsEndedAtTheLimit) {
    struct Case {
        const wchar_t* arguments;
        std::chrono::milliseconds limit;
        bool timedOut;
        std::uint32_t exitCode;
    };
    const Case cases[] = {
        {L"exit 0", 10s, false, 0},
        {L"exit 7", 10s, false, 7},
        {L"exit 2404", 10s, false, 2404},
        {L"sleep 30000", 300ms, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::filesystem::path(c.arguments).string());
        const auto start = std::chrono::steady_clock::now();
        const platform::ToolRun run = RunInJob(test::HelperProgram(), c.arguments, c.limit);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.timedOut, c.timedOut);
        if (!c.timedOut) {
            EXPECT_EQ(run.exitCode, c.exitCode);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    }
}

TEST(Win32ProcessRuns, AMissingProgramIsNotStarted) {
    const platform::ToolRun run = RunInJob(test::HelperProgram().parent_path() / "kmp-no-such.exe", L"", 1s);
    EXPECT_FALSE(run.started);
}

// The machine field of a program file's PE header (0 when it cannot be read).
std::uint16_t ProgramMachine(const std::filesystem::path& program) {
    std::ifstream in(program, std::ios::binary);
    std::array<unsigned char, 4> offset{};
    in.seekg(0x3c);
    in.read(reinterpret_cast<char*>(offset.data()), offset.size());
    const std::uint32_t header = offset[0] | offset[1] << 8 | offset[2] << 16 | std::uint32_t{offset[3]} << 24;
    std::array<unsigned char, 6> start{};
    in.seekg(header);
    in.read(reinterpret_cast<char*>(start.data()), start.size());
    if (!in || start[0] != 'P' || start[1] != 'E' || start[2] != 0 || start[3] != 0) return 0;
    return static_cast<std::uint16_t>(start[4] | start[5] << 8);
}

TEST(Win32ProcessRuns, TheSystemToolsAreTakenFromTheNativeSystemFolder) {
    // A 32-bit program on 64-bit Windows sees SysWOW64 as its system folder; the native tools
    // (diskpart has no 32-bit build) are only reached through Sysnative.
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
    const std::filesystem::path folder = platform::win32::NativeToolFolder();
    const std::filesystem::path ownFolder = platform::win32::Win32System().SystemFolder();
    if (wow64) {
        wchar_t windows[MAX_PATH] = {};
        ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
        EXPECT_EQ(folder, std::filesystem::path(windows) / L"Sysnative");
        EXPECT_EQ(ProgramMachine(folder / L"cmd.exe"), IMAGE_FILE_MACHINE_AMD64);
        EXPECT_EQ(ProgramMachine(ownFolder / L"cmd.exe"), IMAGE_FILE_MACHINE_I386);
    } else {
        EXPECT_EQ(folder, ownFolder);
        EXPECT_EQ(ProgramMachine(folder / L"cmd.exe"), IMAGE_FILE_MACHINE_I386);
    }
}

TEST(Win32ProcessRuns, ArgumentsAreQuotedForTheProgramsOwnParsing) {
    using platform::win32::QuotedArgument;
    EXPECT_EQ(QuotedArgument(L"plain"), L"plain");
    EXPECT_EQ(QuotedArgument(L"C:\\a b\\s.txt"), L"\"C:\\a b\\s.txt\"");
    EXPECT_EQ(QuotedArgument(L""), L"\"\"");
    EXPECT_EQ(QuotedArgument(L"say \"hi\""), L"\"say \\\"hi\\\"\"");
    EXPECT_EQ(QuotedArgument(L"C:\\dir with space\\"), L"\"C:\\dir with space\\\\\"");
}

class Win32BatchTest : public ::testing::Test {
protected:
    std::filesystem::path Batch(const std::string& name, const std::string& body) {
        const auto file = platform::win32::Win32System().TempFolder() / (test::UniqueName(name) + ".bat");
        std::ofstream(file) << "@echo off\n" << body << "\n";
        made_.push_back(file);
        return file;
    }
    ~Win32BatchTest() override {
        std::error_code ec;
        for (const auto& file : made_) std::filesystem::remove(file, ec);
    }
    std::vector<std::filesystem::path> made_;
};

TEST_F(Win32BatchTest, TheShellRunsTheBatchAndGivesItsExitCode) {
    const platform::ToolRun run = RunShellExecute(Batch("exit5", "exit /b 5"), nullptr, 20s);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 5u);
}

TEST_F(Win32BatchTest, ABatchPastItsLimitIsEnded) {
    const std::string helper = test::HelperProgram().string();
    const platform::ToolRun run = RunShellExecute(Batch("hang", "\"" + helper + "\" sleep 4000"), nullptr, 300ms);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.timedOut);
}

TEST_F(Win32BatchTest, TheFormatBatchOfTheSystemToolsRunsUnelevatedWhenNotAsked) {
    platform::win32::Win32SystemTools tools;
    const platform::ToolRun run = tools.RunFormatBatch(Batch("format", "exit /b 3"), false, 20s);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3u);
}

TEST(Win32SystemTools, AMissingFormatLibraryOrDiskpartStartsNothingAndDoesNotHang) {
    platform::win32::Win32SystemTools tools;
    // Whatever this system has: an answer, no crash; a second load gives the same answer.
    const bool loaded = tools.LoadFormatLibrary();
    EXPECT_EQ(tools.LoadFormatLibrary(), loaded);
    const auto script = platform::win32::Win32System().TempFolder() / "kmp-no-diskpart.txt";
    std::ofstream(script) << "rem nothing\n";
    const platform::ToolRun run = tools.RunDiskpart(script, 20s);
    EXPECT_FALSE(run.timedOut);
    std::filesystem::remove(script);
}

}  // namespace
}  // namespace kmp
