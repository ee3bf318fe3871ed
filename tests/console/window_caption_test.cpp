// The window caption from the program file's version as the system reports it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "console/main_window.h"
#include "platform/services.h"
#include "sim/sim_system.h"
#include "sim/virtual_clock.h"

namespace kmp::console {
namespace {

// Runs FormCreate on a main window over a simulated system and compares the caption it leaves with
// the program version that system reports. The window is built anew for each version, with timers
// that do nothing, since only the caption matters here.
class NoTimers final : public WindowTimers {
public:
    void SetTimer(std::int32_t, std::int32_t) override {}
    void KillTimer(std::int32_t) override {}
};

class WindowCaptionTest : public ::testing::Test {
protected:
    // The process id and test name keep tests running side by side out of each other's folder. The
    // members are set up in declared order, as system_ needs the clock and folder and scope_ needs
    // both services.
    WindowCaptionTest()
        : dir_(std::filesystem::temp_directory_path() /
               ("kmp_caption_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          system_(clock_, dir_),
          scope_(platform::Services{.clock = &clock_, .system = &system_}) {}
    ~WindowCaptionTest() override {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ec);
    }

    std::string CaptionAfterCreate() {
        MainForm form;
        ConsoleModel model{form};
        RunState state;
        NoTimers timers;
        MainWindow window{form, model, state, timers};
        // A different text beforehand, so that a FormCreate that sets nothing cannot pass.
        window.windowCaption = "set by the constructor";
        window.FormCreate();
        return window.windowCaption;
    }

    std::filesystem::path dir_;
    sim::VirtualClock clock_;
    sim::SimSystem system_;
    platform::ScopedServices scope_;
};

TEST_F(WindowCaptionTest, TheCaptionCarriesTheProgramFilesVersion) {
    struct Row {
        platform::FileVersion version;
        const char* caption;
    };
    for (const Row& row : {Row{{1, 16, 15, 11}, "Dorvane M.P. Tool v1.16.15.11"},
                           Row{{0, 0, 0, 0}, "Dorvane M.P. Tool v0.0.0.0"},
                           Row{{65535, 2, 65535, 4}, "Dorvane M.P. Tool v65535.2.65535.4"}}) {
        SCOPED_TRACE(row.caption);
        system_.SetProgramFileVersion(row.version);
        EXPECT_EQ(CaptionAfterCreate(), row.caption);
    }
}

TEST_F(WindowCaptionTest, WithoutAVersionTheCaptionIsTheToolsNameAlone) {
    system_.SetProgramFileVersion(std::nullopt);
    EXPECT_EQ(CaptionAfterCreate(), "Dorvane M.P. Tool");
}

}  // namespace
}  // namespace kmp::console
