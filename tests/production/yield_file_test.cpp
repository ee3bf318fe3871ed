/*
 * Follows the yield counters between the record, their file in the log folder and the text shown
 * on the view. LoadYieldCounters and WriteYieldCounters carry the two counts between file and
 * record, UpdateYieldEdit shows them as passes / total, and LoadINISettings loads and shows them
 * as part of its work. The record holds the running counts, so a reset reaches the file only when
 * a write follows.
 */
#include "production/yield_file.h"

#include <gtest/gtest.h>

#include <limits>

#include "production/count_port_result.h"
#include "production/profile_file.h"
#include "production/settings_file.h"
#include "settings_fixture.h"

namespace kmp {
namespace {

using C = SettingsControl;

class YieldFileTest : public test::ProgramFolderTest {
protected:
    std::filesystem::path YieldFile() { return Program() / "log" / "Kestrin.log"; }

    MPSetting setting{};
    MainWindowSettings window;
    test::RecordingSettingsView view;
};

TEST_F(YieldFileTest, FirstStartShowsZeroAndShutDownCreatesTheFile) {
    LoadINISettings(DefaultSettingsFilePath(), setting, window, view);  // no settings file either
    EXPECT_TRUE(std::filesystem::is_directory(Program() / "log"));
    EXPECT_EQ(view.texts.at(C::YieldEdit), "0 / 0");

    setting.TotalTestCount = 100;
    setting.NumberOfPass = 97;
    WriteYieldCounters(setting);
    // A new file gets CRLF line ends. An existing one keeps its own, as the reset test shows with
    // a file that uses plain line feeds.
    EXPECT_EQ(ReadFile(YieldFile()), "[TestRecord]\r\nTotalTestCount=100\r\nNumberOfPass=97\r\n");

    MPSetting again{};
    LoadYieldCounters(again);
    EXPECT_EQ(again.TotalTestCount, 100);
    EXPECT_EQ(again.NumberOfPass, 97);
    UpdateYieldEdit(view, again);
    EXPECT_EQ(view.texts.at(C::YieldEdit), "97 / 100");
}

TEST_F(YieldFileTest, UnreadableCountersAreZero) {
    struct Case {
        const char* content;
        std::int32_t total;
        std::int32_t pass;
    };
    // Section and key names match in any case, and 0x10 is read as hexadecimal 16. A count that is
    // no number, is missing or stands in another section gives 0.
    const Case cases[] = {
        {"[TestRecord]\nTotalTestCount=12\nNumberOfPass=abc\n", 12, 0},
        {"[testrecord]\ntotaltestcount=0x10\n", 16, 0},
        {"[Other]\nTotalTestCount=5\n", 0, 0},
        {"\xff\xfe garbage\n[TestRecord]\nNumberOfPass=3\n", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(YieldFile(), c.content);
        // 77 is expected in no row, so a counter that the load leaves untouched is noticed.
        setting.TotalTestCount = 77;
        setting.NumberOfPass = 77;
        LoadYieldCounters(setting);
        EXPECT_EQ(setting.TotalTestCount, c.total);
        EXPECT_EQ(setting.NumberOfPass, c.pass);
    }
}

TEST_F(YieldFileTest, ResetLeavesTheFileAndALoadBringsItsValuesBack) {
    WriteFile(YieldFile(), "; kept\n[TestRecord]\nTotalTestCount=10\nNumberOfPass=9\n");
    LoadYieldCounters(setting);
    ResetYieldCounters(setting, view);
    EXPECT_EQ(setting.TotalTestCount, 0);
    EXPECT_EQ(setting.NumberOfPass, 0);
    EXPECT_EQ(view.texts.at(C::YieldEdit), "0 / 0");
    EXPECT_EQ(ReadFile(YieldFile()), "; kept\n[TestRecord]\nTotalTestCount=10\nNumberOfPass=9\n");

    // Loading the settings reads the yield file again, which undoes a reset that was not written.
    LoadINISettings(DefaultSettingsFilePath(), setting, window, view);
    EXPECT_EQ(view.texts.at(C::YieldEdit), "9 / 10");

    ResetYieldCounters(setting, view);
    WriteYieldCounters(setting);
    EXPECT_EQ(ReadFile(YieldFile()), "; kept\n[TestRecord]\nTotalTestCount=0\nNumberOfPass=0\n");
}

TEST_F(YieldFileTest, CountersReadAtTheirTopStayThereWhenMoreDevicesPass) {
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    // The total starts at the top and the passes one below it. The first device takes the passes
    // to 2147483647, and the second must leave both counts there instead of overflowing.
    WriteFile(YieldFile(), "[TestRecord]\nTotalTestCount=2147483647\nNumberOfPass=2147483646\n");
    LoadYieldCounters(setting);
    for (int device = 0; device < 2; ++device) {
        PortSlot slot;
        slot.Update([](PortData& r) { r.PendingResult = 1; });
        CountPortResult(slot, setting);
    }
    EXPECT_EQ(setting.TotalTestCount, kTop);
    EXPECT_EQ(setting.NumberOfPass, kTop);
    UpdateYieldEdit(view, setting);
    EXPECT_EQ(view.texts.at(C::YieldEdit), "2147483647 / 2147483647");
}

TEST_F(YieldFileTest, RefusedYieldWriteRaisesTheError) {
    std::filesystem::create_directories(YieldFile());  // a folder in the file's place
    try {
        WriteYieldCounters(setting);
        ADD_FAILURE() << "write accepted";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + YieldFile().string());
    }
}

}  // namespace
}  // namespace kmp
