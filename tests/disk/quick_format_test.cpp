/*
 * Checks DiskpartQuickFormat without touching a real disk: a fake transport answers the disk
 * number query, while scripted tools record the script text and return a chosen outcome. The
 * fixture puts both into the scoped services before a test makes its call, so the number set on
 * the transport ends up in the script's "select disk" line. A result of 1 means the script ran and
 * ended well; 0 covers refused input and tool failures alike. The script is a temporary file, so
 * tests also count what is left in the temp folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disk/volume_format.h"
#include "format_fakes.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

// Every path opens to a disk with the given number (none: the query fails).
class NumberedTransport final : public platform::Transport {
public:
    std::unique_ptr<platform::DeviceHandle> Open(const std::string& path, platform::Access) override {
        paths.push_back(path);
        // The handle copies the number when it is opened, so a test must set it before the call; a
        // later change does not reach an open handle.
        return std::make_unique<Handle>(number);
    }
    std::optional<std::uint32_t> number = 2;
    std::vector<std::string> paths;

private:
    class Handle final : public platform::DeviceHandle {
    public:
        explicit Handle(std::optional<std::uint32_t> n) : n_(n) {}
        platform::CommandResult Execute(const platform::CommandRequest&) override { return {}; }
        std::optional<platform::DeviceNumber> QueryDeviceNumber() override {
            if (!n_) return std::nullopt;
            return platform::DeviceNumber{7, *n_, 0};
        }

    private:
        std::optional<std::uint32_t> n_;
    };
};

class QuickFormatTest : public test::BenchFixture {
protected:
    QuickFormatTest() {
        auto services = bench().Services();
        services.transport = &transport_;
        services.systemTools = &tools_;
        scoped_ = std::make_unique<platform::ScopedServices>(services);
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // the test body starts.
        std::ofstream(bench().System().SystemFolder() / "diskpart.exe") << "tool";
    }

    std::size_t FilesInTemp() {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(bench().System().TempFolder())) ++n;
        return n;
    }

    // Both fakes are declared before scoped_, so scoped_ is destroyed first, while the objects its
    // services point to still exist.
    NumberedTransport transport_;
    test::ScriptedTools tools_;
    std::unique_ptr<platform::ScopedServices> scoped_;
};

TEST_F(QuickFormatTest, RunsItsScriptWithoutTheLockAndDeletesIt) {
    EXPECT_EQ(DiskpartQuickFormat("\\\\?\\usbstor#disk", "NTFS", "USB Disk", 32768, false), 1);
    ASSERT_EQ(tools_.diskpartScripts.size(), 1u);
    // Disk 2 comes from the transport and 32768 becomes the unit; the label gains a space before
    // its closing quote.
    EXPECT_EQ(tools_.diskpartScripts[0],
              "rescan\r\n select disk 2\r\nselect partition 1\r\n\r\nformat FS=NTFS label = \"USB Disk \" quick "
              "unit=32768 \r\nassign\r\nrescan\r\n");
    EXPECT_FALSE(tools_.diskpartLockHeld[0]);
    EXPECT_EQ(tools_.diskpartLimit, platform::kDiskpartTimeLimit);
    EXPECT_EQ(FilesInTemp(), 0u);
}

TEST_F(QuickFormatTest, GptLayoutSelectsTheDataPartition) {
    EXPECT_EQ(DiskpartQuickFormat("\\\\?\\usbstor#disk", "exFAT", "USB Disk", 0, true), 1);
    ASSERT_EQ(tools_.diskpartScripts.size(), 1u);
    // With the last argument false the script selects partition 1, as in the test above; true
    // makes it 2.
    EXPECT_NE(tools_.diskpartScripts[0].find("\r\nselect partition 2\r\n"), std::string::npos);
}

struct RefusalCase {
    const char* name;
    std::optional<std::uint32_t> diskNumber;
    const char* fileSystem;
    const char* label;
    platform::ToolRun run;
    bool scriptRuns;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class QuickFormatFailure : public QuickFormatTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(QuickFormatFailure, GivesZero) {
    const auto& c = GetParam();
    transport_.number = c.diskNumber;
    tools_.diskpartRun = c.run;
    EXPECT_EQ(DiskpartQuickFormat("\\\\?\\usbstor#disk", c.fileSystem, c.label, 0, false), 0);
    // The script count tells input refused before diskpart is run from a run that went wrong,
    // since both return 0.
    EXPECT_EQ(tools_.diskpartScripts.size(), c.scriptRuns ? 1u : 0u);
    EXPECT_EQ(FilesInTemp(), 0u);
}

// The first five cases have a tool that would succeed, so their 0 must come from the disk number,
// label or file system. The last three have good input and vary only the tool's outcome.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickFormatFailure,
    ::testing::Values(RefusalCase{"diskZero", 0u, "NTFS", "USB Disk", {true, false, 0}, false},
                      RefusalCase{"noDiskNumber", std::nullopt, "NTFS", "USB Disk", {true, false, 0}, false},
                      RefusalCase{"refusedLabel", 2u, "NTFS", "USB & Disk", {true, false, 0}, false},
                      RefusalCase{"quoteInLabel", 2u, "NTFS", "USB\" Disk", {true, false, 0}, false},
                      RefusalCase{"unknownFileSystem", 2u, "HFS", "USB Disk", {true, false, 0}, false},
                      RefusalCase{"diskpartFails", 2u, "NTFS", "USB Disk", {true, false, 1}, true},
                      RefusalCase{"diskpartCannotStart", 2u, "NTFS", "USB Disk", {false, false, 0}, true},
                      RefusalCase{"diskpartKilled", 2u, "NTFS", "USB Disk", {true, true, 0}, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kmp
