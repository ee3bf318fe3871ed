// The serial numbers of a run: each worker's snapshot before the advance, and the maximum
// reached part-way through the ports, as the list, the yield and the log show it; and a log
// that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "production/production_log.h"
#include "production_run_fixture.h"

namespace kmp {
namespace {

class ProductionRunSerialTest : public test::ProductionRunFixture {
protected:
    ProductionRunSerialTest() {
        settings.String3Inc = 1;
        // The stage sees each worker's own settings copy.
        stage = [this](StageContext& c) {
            std::lock_guard lock(mutex);
            serialOf[c.slotIndex] = c.settings.String3.Str();
        };
    }

    std::vector<std::vector<std::string>> LogRows() {
        std::ifstream in(productionLog.CurrentFile(), std::ios::binary);
        std::vector<std::vector<std::string>> rows;
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::vector<std::string> cells;
            std::stringstream cellsIn(line);
            for (std::string cell; std::getline(cellsIn, cell, '\t');) {
                cell.erase(0, cell.find_first_not_of(' '));
                cells.push_back(cell);
            }
            rows.push_back(cells);
        }
        return rows;
    }

    std::mutex mutex;
    std::map<std::int32_t, std::string> serialOf;
    ProductionLog productionLog;
};

TEST_F(ProductionRunSerialTest, EachWorkerGetsTheSerialBeforeTheAdvance) {
    AddPorts(2);
    AddLetters();
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 0);
    EXPECT_EQ(serialOf, (std::map<std::int32_t, std::string>{{0, "0009"}, {1, "000A"}}));
    EXPECT_EQ(settings.String3, "000B");
    const auto calls = console.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetSerialEdits ||000B"), calls.end());
}

TEST_F(ProductionRunSerialTest, TheMaximumReachedAtTheSecondOfThreePortsStopsTheStarts) {
    AddPorts(3);
    AddLetters();
    window.CheckMaxSn = 1;
    settings.StringMaxSn = "0009";  // the maximum itself is still given out
    productionLog.ChooseFile();
    log = &productionLog;
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(state.RunFailed.load(), 1);
    EXPECT_EQ(serialOf, (std::map<std::int32_t, std::string>{{0, "0009"}}));

    EXPECT_EQ(PortRecord(1).Result, 1);
    EXPECT_EQ(PortRecord(2).EEPROMStatus, StepStatus::Fail);
    EXPECT_EQ(PortRecord(2).Result, -1);
    EXPECT_EQ(PortRecord(2).Progress, 0) << "no worker";
    const PortData third = PortRecord(3);
    EXPECT_EQ(third.Result, 0);
    EXPECT_EQ(third.VendorCheckStatus, StepStatus::Off);
    EXPECT_EQ(third.Progress, 0);
    // Only a device that a worker finished enters the yield.
    EXPECT_EQ(settings.TotalTestCount, 1);
    EXPECT_EQ(settings.NumberOfPass, 1);

    const auto messages = bench().Dialogs().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Serial number reach the max setting number ");
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);

    const auto rows = LogRows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) ASSERT_EQ(row.size(), 22u);
    // One device counted for three rows: numbered on from the file's last row, never below 1.
    EXPECT_EQ(rows[0][0], "000001");
    EXPECT_EQ(rows[1][0], "000002");
    EXPECT_EQ(rows[2][0], "000003");
    EXPECT_EQ(rows[0][21], "Pass");
    EXPECT_EQ(rows[1][12], "Fail") << "EEPROM";
    EXPECT_EQ(rows[1][21], "Fail");
    for (std::size_t cell = 10; cell < 22; ++cell) {
        if (cell == 18) continue;  // the speeds
        EXPECT_EQ(rows[2][cell], "----") << cell;
    }
}

// The run after one stopped at the maximum stops at its first port and counts nothing: its
// rows go on after the file's last instead of repeating its numbers.
TEST_F(ProductionRunSerialTest, ARunAfterTheMaximumNumbersItsRowsOnFromTheFile) {
    AddPorts(3);
    AddLetters();
    window.CheckMaxSn = 1;
    settings.StringMaxSn = "0009";
    productionLog.ChooseFile();
    log = &productionLog;
    ASSERT_EQ(Run(), RunOutcome::Completed);
    ASSERT_EQ(Run(), RunOutcome::Completed);
    EXPECT_EQ(PortRecord(1).EEPROMStatus, StepStatus::Fail);
    EXPECT_EQ(settings.TotalTestCount, 1);
    std::vector<std::string> numbers;
    for (const auto& row : LogRows()) numbers.push_back(row.at(0));
    EXPECT_EQ(numbers, (std::vector<std::string>{"000001", "000002", "000003", "000004", "000005", "000006"}));
}

TEST_F(ProductionRunSerialTest, ALogThatCannotBeWrittenFailsTheRunAndShowsNoResult) {
    AddPorts(1);
    AddLetters();
    productionLog.ChooseFile();
    // A folder stands where the day's file would go, so it can neither be opened nor made.
    std::filesystem::create_directories(productionLog.CurrentFile());
    log = &productionLog;
    ASSERT_EQ(Run(), RunOutcome::Aborted);
    EXPECT_EQ(state.RunFailed.load(), 1) << "a run whose rows are lost is no pass";
    EXPECT_EQ(PortRecord(1).Result, 1);
    for (const std::string& call : console.Calls()) EXPECT_FALSE(call.starts_with("ShowResultWindow")) << call;
    const auto messages = bench().Dialogs().Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "Fail to open/create log file!");
}

}  // namespace
}  // namespace kmp
