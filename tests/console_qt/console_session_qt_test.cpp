// The console program's window on its bench: the engine's last reading of the controls at the
// end, whether the window went normally or its building threw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/console/console_session.h"
#include "app/runner/runner_bench.h"
#include "console_qt/layout_checks.h"
#include "console_qt/qt_app.h"
#include "production/settings_file.h"

namespace kmp::console {
namespace {

namespace fs = std::filesystem;
using C = SettingsControl;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ConsoleSessionTest : public ::testing::Test {
protected:
    ConsoleSessionTest() {
        qt::TestApp();
        PrepareConsoleBench(*bench);
        settingsFile = bench->Services().system->ProgramFolder() / kSettingsFileName;
    }

    std::unique_ptr<sim::Bench> bench = runner::MakeRunnerBench(2, std::nullopt);
    fs::path settingsFile;
};

TEST_F(ConsoleSessionTest, TheSettingsFileGetsTheLiveControlsWhenTheWindowGoesOnAnException) {
    try {
        ConsoleSession session(*bench);
        ASSERT_TRUE(session.Form().Started());
        session.Model().SetText(C::VolumeLabeledEdit, "LIVELABEL");
        throw std::runtime_error("the window's building failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_NE(ReadAll(settingsFile).find("DiskLabel=LIVELABEL"), std::string::npos) << ReadAll(settingsFile);
}

TEST(ConsoleSessionWindow, SixteenPortsShowWholeBelowTheBenchMenu) {
    qt::TestApp();
    const auto bench = runner::MakeRunnerBench(16, std::nullopt);
    PrepareConsoleBench(*bench);
    ConsoleSession session(*bench);
    session.Widgets().show();
    session.Handlers().RefreshBtnClick();
    session.Handlers().WMRefreshPortList();
    session.Widgets().Sync();
    QApplication::processEvents();
    qt::ExpectWholeListAndTree(session.Widgets());
    EXPECT_TRUE(session.Widgets().grab().save(
        QString::fromStdString((qt::ScreenshotFolder() / "console_program_16_ports.png").string())));
}

TEST_F(ConsoleSessionTest, AStartUpThatThrowsWritesNoSettingsFile) {
    const fs::path log = bench->Services().system->ProgramFolder() / "log";
    fs::remove_all(log);
    std::ofstream(log) << "a file where the log folder goes";
    const std::string before = ReadAll(settingsFile);
    EXPECT_THROW(ConsoleSession session(*bench), SettingsLoadError);
    EXPECT_EQ(ReadAll(settingsFile), before);
}

}  // namespace
}  // namespace kmp::console
