#include "production/production_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "settings_fixture.h"
#include "support/lock_holder_process.h"

namespace kmp {
namespace {

// Shows up as 2026/03/26 and 10:20:30 in rows and as 20260326 in file names; the expected texts
// below spell these out, so a change here must be made there too.
constexpr platform::LocalTime kDay{2026, 3, 26, 0, 10, 20, 30, 0};

// Leaves the step states at their defaults, which print as "----", so a test sets just the cells
// it looks at. Result 1 gives the closing "Pass", and the serial number (SN1 for slot 1) is the
// mark by which tests find their place in a row.
PortData Port(std::int32_t slot) {
    PortData port;
    port.Present = 1;
    port.Selected = 1;
    port.SlotNumber = slot;
    port.ChipCode = 7;
    port.VendorId = 0x3A9B;
    port.ProductId = 0x5A01;
    port.Manufacturer = "Maker";
    port.Product = "Disk";
    port.SerialNumber = "SN" + std::to_string(slot);
    port.Result = 1;
    return port;
}

// Matches do not overlap, because the search resumes behind each hit. The text searched for must
// not be empty, or the position would never advance.
std::size_t CountOf(std::string_view text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// Splits at CR LF pairs only. A lone CR or LF stays inside its line, where the control byte test
// can still find it. A text that ends in CR LF yields no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

class ProductionLogTest : public test::ProgramFolderTest {
protected:
    // The time must be set before a test calls ChooseFile, which takes the day in the file name
    // from it.
    ProductionLogTest() { system_.SetBaseTime(kDay); }

    std::filesystem::path LogFile(std::string_view name) { return Program() / "log" / std::string(name); }

    // Rows numbered from total + 1 on (no device counted yet).
    LogRun Run(std::int32_t total = 41) {
        LogRun run;
        settings.TotalTestCount = total;
        run.settings = &settings;
        run.activePortCount = 0;
        run.readFlash = [](const std::string&, std::uint32_t, std::span<std::uint8_t>) { return false; };
        return run;
    }

    // A run of `rows` selected ports with nothing else in them.
    bool WriteRows(ProductionLog& log, int rows) {
        LogRun run = Run();
        for (int i = 0; i < rows; ++i) run.ports[static_cast<std::size_t>(i)] = Port(i + 1);
        return log.WriteRunRows(run);
    }

    MPSetting settings{};
};

TEST_F(ProductionLogTest, FirstRunOnACleanFolderCreatesIndexZeroWithHeaderThenRows) {
    // 21 tabs separate 22 cells. Rows must have the same number of tabs, which the control byte
    // test counts again.
    ASSERT_EQ(kLogHeader.size(), 216u);
    EXPECT_EQ(CountOf(kLogHeader, "\t"), 21u);

    ProductionLog log;
    log.ChooseFile();
    EXPECT_EQ(log.CurrentFile(), LogFile("20260326_000.txt"));
    // Choosing only settles the name. The file and its header appear with the first write.
    EXPECT_FALSE(std::filesystem::exists(log.CurrentFile()));

    LogRun run = Run(41);
    run.ports[0] = Port(1);
    run.ports[2] = Port(3);
    run.ports[1] = Port(2);
    // Slot 3 therefore gets 000043, directly after slot 1 with 000042. The rows follow the index
    // in the port array, not the order in which the test filled it.
    run.ports[1].Selected = 0;  // unselected ports get no row and no number
    ASSERT_TRUE(log.WriteRunRows(run));

    const std::string expected =
        std::string(kLogHeader) +
        "000042\t2026/03/26\t10:20:30\t3A9B / 5A01 / Maker / Disk / SN1\t----\t ----\t ----\t ----\t ----\t ----\t"
        "----\t----\t----\t----\t----\t----\t----\t----\t0.0/0.0\t----\t----\tPass\r\n"
        "000043\t2026/03/26\t10:20:30\t3A9B / 5A01 / Maker / Disk / SN3\t----\t ----\t ----\t ----\t ----\t ----\t"
        "----\t----\t----\t----\t----\t----\t----\t----\t0.0/0.0\t----\t----\tPass\r\n";
    EXPECT_EQ(ReadFile(log.CurrentFile()), expected);
    EXPECT_TRUE(dialogs_.Messages().empty());
}

TEST_F(ProductionLogTest, StepCellsShowEveryStateAndSpeedsWithOneDecimal) {
    PortData port = Port(1);
    port.Usb3Status = StepStatus::Fail;
    port.FirmwareStatus = StepStatus::Off;
    port.EEPROMStatus = StepStatus::Pass;
    port.FWCheckStatus = StepStatus::Running;
    port.ReLinkStatus = StepStatus::Skipped;
    port.PartitionStatus = StepStatus::Unmatched;
    port.FormatStatus = StepStatus::Pass;
    port.RWTestStatus = StepStatus::Unmatched;
    // One decimal, rounded: 123.46 becomes 123.5 and 7.04 becomes 7.0, which share one cell as
    // "123.5/7.0".
    port.ReadMBps = 123.46F;
    port.WriteMBps = 7.04F;
    port.SWCopyStatus = StepStatus::Pass;
    port.FolderCompareStatus = StepStatus::Fail;
    port.Result = -1;
    LogRowContext context{&settings, {}, false, kDay, 0, {}, {}};
    const std::string row = BuildLogRow(context, port, 7);
    // These are the six verification cells, dashed because the vendor check is off. Searching for
    // them together with the serial number puts the comparison at the first step cell, whatever
    // the identity cell holds.
    const std::string verify = "SN1\t----\t ----\t ----\t ----\t ----\t ----\t";
    // Off, Running and Skipped all print as "----"; only Pass, Fail and Unmatched have a text of
    // their own. The last cell is the port's Result, here -1 and so "Fail".
    EXPECT_EQ(row.substr(row.find(verify) + verify.size()),
              "Fail\t----\tPass\t----\t----\tUnmatched\tPass\tUnmatched\t123.5/7.0\tPass\tFail\tFail\r\n");
    EXPECT_EQ(row.substr(0, 7), "000007\t");
}

TEST_F(ProductionLogTest, VerificationCellsFollowTheirSwitches) {
    struct Case {
        std::int32_t vendor, diskName, volLabel, fwRev;
        bool volShown, fwShown;
        std::int32_t mask;
        const char* cells;
    };
    // EnVenderCheck governs all six cells: with it at 0 they are dashed even for mask 0xFF. The
    // other three switches govern the last three cells, and the last two must also be shown in the
    // controls. A set bit means a failure: 0x99 has bits 0, 3, 4 and 7 set, which fails cells one,
    // four, five and six, while the clear bits 1 and 2 leave cells two and three at "Pass".
    const Case cases[] = {
        {0, 1, 1, 1, true, true, 0xFF, "----\t ----\t ----\t ----\t ----\t ----\t"},
        {1, 0, 0, 0, true, true, 0x02, "Pass\t Fail\t Pass\t ----\t ----\t ----\t"},
        {1, 1, 1, 1, true, true, 0x99, "Fail\t Pass\t Pass\t Fail\t Fail\t Fail\t"},
        {1, 1, 1, 1, false, false, 0x9F, "Fail\t Fail\t Fail\t Fail\t ----\t ----\t"},
        // No drive letter (20h) alone leaves every cell "Pass".
        {1, 1, 1, 1, true, true, 0x20, "Pass\t Pass\t Pass\t Pass\t Pass\t Pass\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells);
        settings.EnVenderCheck = c.vendor;
        settings.EnCheckDiskName = c.diskName;
        settings.EnCheckVolLabel = c.volLabel;
        settings.EnCheckHDDFwRev = c.fwRev;
        RunControls controls;
        controls.VolLabelCheckShown = c.volShown;
        controls.HddFwRevCheckShown = c.fwShown;
        PortData port = Port(1);
        port.VerifyFailMask = c.mask;
        const std::string row = BuildLogRow({&settings, controls, false, kDay, 0, {}, {}}, port, 1);
        const auto start = row.find("SN1\t") + 4;
        EXPECT_EQ(row.substr(start, std::string_view(c.cells).size()), c.cells);
    }
}

TEST_F(ProductionLogTest, IdentityCellTakesTheFirstFormThatApplies) {
    settings.VenderID = "3A9B";
    settings.ProductID = "5A01";
    settings.StringA = "Settings A";
    settings.StringB = "Settings B";
    // Flash configuration: VID 1234h, PID ABCDh, descriptors of 4, 0 (length 3) and 31 chars.
    std::vector<std::uint8_t> flash(512, 0);
    // Both ids are stored low byte first, so 34h 12h prints as 1234 and CDh ABh as ABCD.
    flash[0] = 0x34;
    flash[1] = 0x12;
    flash[2] = 0xCD;
    flash[3] = 0xAB;
    // A length byte counts itself, one more byte and two per character: 10 means (10 - 2) / 2 = 4
    // characters and 64 means 31. The text starts two bytes behind it, one byte per character
    // here. Length 3 leaves no whole character, and that descriptor prints as "0000".
    flash[12] = 10;
    std::copy_n("Flsh", 4, flash.begin() + 14);
    flash[48] = 3;
    flash[84] = 64;
    std::fill_n(flash.begin() + 86, 31, 'z');
    std::map<std::uint32_t, std::size_t> reads;
    // Notes each address with the length asked for, and serves the same image whatever the
    // address. The address is thus checked through the map and not through the text that comes
    // back.
    const LogFlashReader reader = [&](const std::string& path, std::uint32_t address, std::span<std::uint8_t> out) {
        EXPECT_EQ(path, "disk-path");
        reads[address] = out.size();
        std::copy_n(flash.begin(), out.size(), out.begin());
        return true;
    };
    const std::string z31(31, 'z');
    struct Case {
        const char* name;
        std::int32_t eepromUpdate;
        bool toLog;
        bool diskString;
        std::int32_t fixture;
        std::int32_t portReset;
        ChipCode chip;
        std::string cell;
        std::uint32_t address;
        std::size_t length;
    };
    // The settings form needs both the EEPROM update and the log flag: "usb, update off" has only
    // the flag, "flash 20" only the update. The fixture or the port reset then leads to the USB
    // strings. With neither, the listed chip codes 19, 20, 26 and 29 are read from flash, at an
    // address that depends on the code; 19 asks for 256 bytes, the others for 512.
    const Case cases[] = {
        {"settings", 1, true, false, 0, 0, 20, "3A9B / 5A01 / Settings A / Settings B / Written\t", 0, 0},
        {"settings with disk string", 1, true, true, 0, 0, 20, "3A9B / 5A01 / Dorvane / Settings B / Written\t", 0, 0},
        {"usb, update off", 0, true, false, 0, 0, 7, "3A9B / 5A01 / Maker / Disk / SN1\t", 0, 0},
        {"usb, fixture", 0, false, false, 1, 0, 20, "3A9B / 5A01 / Maker / Disk / SN1\t", 0, 0},
        {"usb, port reset", 0, false, false, 0, 1, 27, "3A9B / 5A01 / Maker / Disk / SN1\t", 0, 0},
        {"flash 19", 0, false, false, 0, 0, 19, "1234 / ABCD / Flsh / 0000 / " + z31 + " \t", 0xC000, 256},
        {"flash 20", 1, false, false, 0, 0, 20, "1234 / ABCD / Flsh / 0000 / " + z31 + " \t", 0xC000, 512},
        {"flash 26", 0, false, false, 0, 0, 26, "1234 / ABCD / Flsh / 0000 / " + z31 + " \t", 0xD000, 512},
        {"flash 29", 0, false, false, 0, 0, 29, "1234 / ABCD / Flsh / 0000 / " + z31 + " \t", 0x11000, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reads.clear();
        settings.EnEEPROMUpdate = c.eepromUpdate;
        settings.EnEPPTypeC = c.fixture;
        settings.MPPortReset = c.portReset;
        RunControls controls;
        controls.DiskStringChecked = c.diskString;
        PortData port = Port(1);
        port.ChipCode = c.chip;
        port.DiskPath = "disk-path";
        port.SerialWritten = "Written";
        const std::string row = BuildLogRow({&settings, controls, c.toLog, kDay, 1, reader, {}}, port, 1);
        const auto start = std::string("000001\t2026/03/26\t10:20:30\t").size();
        EXPECT_EQ(row.substr(start, c.cell.size()), c.cell);
        // Length 0 marks the forms that must do without a flash read. For the others the whole map
        // is compared, so a read at a second address would fail the test as well.
        if (c.length == 0) {
            EXPECT_TRUE(reads.empty());
        } else {
            EXPECT_EQ(reads, (std::map<std::uint32_t, std::size_t>{{c.address, c.length}}));
        }
    }
}

TEST_F(ProductionLogTest, FlashDescriptorsOutOfRangeStopAtZeroAndAFailedReadGivesZeroTexts) {
    std::vector<std::uint8_t> flash(256, 0);
    // (66 - 2) / 2 = 32 is one more than the 31 characters accepted in the test above, so the text
    // is dropped for "0000" and not cut to fit.
    flash[12] = 66;  // 32 characters: too long
    flash[48] = 12;  // 5 characters, the third of them zero
    std::copy_n("ab\0cd", 5, flash.begin() + 50);
    flash[84] = 4;  // 1 character
    // The tab comes out as a space. With the space that closes the cell, the expected text ends in
    // two spaces behind the last slash.
    flash[86] = '\t';
    bool readOk = true;
    std::vector<std::string> debug;
    const LogFlashReader reader = [&](const std::string&, std::uint32_t, std::span<std::uint8_t> out) {
        std::copy_n(flash.begin(), out.size(), out.begin());
        return readOk;
    };
    PortData port = Port(1);
    port.ChipCode = 19;
    LogRowContext context{&settings, {}, false, kDay, 0, reader,
                          [&](std::string_view line) { debug.emplace_back(line); }};
    const auto start = std::string("000001\t2026/03/26\t10:20:30\t").size();
    EXPECT_EQ(BuildLogRow(context, port, 1).substr(start, 28), "0000 / 0000 / 0000 / ab /   ");
    // Odd descriptors are handled quietly; only a failed read writes a debug line.
    EXPECT_TRUE(debug.empty());

    // The reader still fills the buffer before it returns false, so "ab" would show up again if
    // the result were not looked at.
    readOk = false;  // whatever the reader left in the buffer is dropped
    EXPECT_EQ(BuildLogRow(context, port, 1).substr(start, 33), "0000 / 0000 / 0000 / 0000 / 0000 ");
    EXPECT_EQ(debug, std::vector<std::string>{"Can't get data."});
}

TEST_F(ProductionLogTest, ControlBytesInTextsNeverAddCellsOrLines) {
    ProductionLog log;
    LogRun run = Run();
    settings.EnEEPROMUpdate = 1;
    run.eepromToLog = true;
    settings.StringA = "A\tB\rC";
    settings.StringB = "line\nbreak";
    run.ports[0] = Port(1);
    run.ports[0].SerialWritten = std::string("S\x01N\x1f", 4);
    run.ports[1] = Port(2);
    settings.VenderID = "3A\t9B";
    settings.ProductID = "5A01";
    ASSERT_TRUE(log.WriteRunRows(run));
    const auto lines = Lines(ReadFile(log.CurrentFile()));
    // The header and two rows. A CR LF let through from one of the texts would raise this count.
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(CountOf(lines[i], "\t"), 21u) << lines[i];
        EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos);
    }
    // Each control byte turns into one space, so "A\tB\rC" becomes "A B C". The serial keeps a
    // space at its end for the byte 1Fh, just before the tab that closes the cell.
    EXPECT_NE(lines[1].find("3A 9B / 5A01 / A B C / line break / S N \t"), std::string::npos) << lines[1];
}

TEST_F(ProductionLogTest, LogChoicePicksTheLastFileOrTheNextWhenItIsFull) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::size_t>> files;  // index, size
        std::int64_t chosen;
    };
    // A file of 83000 bytes is full, one of 82999 is still used. The index search stops at the
    // first gap, so 003 is not seen when 002 is absent. Only the last file before the gap is
    // measured: in that case 000 is far over the limit, yet 001 is chosen.
    const Case cases[] = {
        {"empty folder", {}, 0},
        {"last one full", {{0, 10}, {1, 10}, {2, 83000}}, 3},
        {"last one just below", {{0, 10}, {1, 10}, {2, 82999}}, 2},
        {"gap after 1", {{0, 90000}, {1, 10}, {3, 10}}, 1},
        {"only 000, full", {{0, 83000}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Program() / "log");
        for (const auto& [index, size] : c.files) {
            WriteFile(LogFile(LogFileName(kDay, index)), std::string(size, 'x'));
        }
        // Its index 5 would disturb the choice if files of other days were counted.
        WriteFile(LogFile("20260325_005.txt"), "another day");
        ProductionLog log;
        log.ChooseFile();
        EXPECT_EQ(log.CurrentIndex(), c.chosen);
        EXPECT_EQ(log.CurrentFile(), LogFile(LogFileName(kDay, c.chosen)));
    }
    // Three digits are the minimum width; a larger index is written in full.
    EXPECT_EQ(LogFileName(kDay, 1234), "20260326_1234.txt");
}

TEST_F(ProductionLogTest, ARunCrossingTheLimitStaysInItsFileAndTheNextRunMovesOn) {
    // 100 bytes below the limit the file is still chosen, but there is no room for three rows.
    WriteFile(LogFile("20260326_000.txt"), std::string(kLogSizeLimit - 100, 'x'));
    ProductionLog log;
    log.ChooseFile();
    ASSERT_EQ(log.CurrentIndex(), 0);
    ASSERT_TRUE(WriteRows(log, 3));  // about 300 bytes: past the limit, all in 000
    const auto first = ReadFile(LogFile("20260326_000.txt"));
    EXPECT_GT(first.size(), kLogSizeLimit);
    // Three line ends mean three rows and no header, since the file already had contents. The size
    // is looked at once before a run, so its rows are never split over two files.
    EXPECT_EQ(CountOf(first, "\r\n"), 3u);
    EXPECT_FALSE(std::filesystem::exists(LogFile("20260326_001.txt")));

    ASSERT_TRUE(WriteRows(log, 1));
    EXPECT_EQ(log.CurrentIndex(), 1);
    EXPECT_EQ(ReadFile(LogFile("20260326_000.txt")), first);
    const auto second = ReadFile(LogFile("20260326_001.txt"));
    EXPECT_EQ(second.substr(0, kLogHeader.size()), kLogHeader);
    // One line end from the header and one from the single row: a new file gets its header on
    // rollover too.
    EXPECT_EQ(CountOf(second, "\r\n"), 2u);
}

TEST_F(ProductionLogTest, RolloverToAnExistingFileAppendsWithoutHeader) {
    ProductionLog log;
    log.ChooseFile();
    // Written after ChooseFile, which saw an empty folder and settled on index 0. The write itself
    // therefore has to notice that 000 is full and move on. Exactly the limit already counts as
    // full.
    WriteFile(LogFile("20260326_000.txt"), std::string(kLogSizeLimit, 'x'));
    WriteFile(LogFile("20260326_001.txt"), "left by an earlier start\r\n");
    ASSERT_TRUE(WriteRows(log, 1));
    const auto text = ReadFile(LogFile("20260326_001.txt"));
    EXPECT_EQ(text.rfind("left by an earlier start\r\n000042\t", 0), 0u) << text;
    // "No." heads the first column, so finding it would mean that a header was added behind the
    // old contents.
    EXPECT_EQ(text.find("No.\t"), std::string::npos);
    EXPECT_EQ(ReadFile(LogFile("20260326_000.txt")).size(), kLogSizeLimit);
}

TEST_F(ProductionLogTest, RunsAfterMidnightKeepTheStartDaysFileAndANewStartTakesTheNewDay) {
    system_.SetBaseTime({2026, 3, 26, 0, 23, 59, 50, 0});
    ProductionLog log;
    log.ChooseFile();
    // 23:59:50 plus 20 s. The row's date follows the clock, while the file name keeps the day on
    // which ChooseFile ran.
    clock_.AdvanceUs(20'000'000);  // 00:00:10 on the 27th
    ASSERT_TRUE(WriteRows(log, 1));
    const auto text = ReadFile(LogFile("20260326_000.txt"));
    EXPECT_NE(text.find("\t2026/03/27\t00:00:10\t"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(LogFile("20260327_000.txt")));

    // A second object stands for a new program start, and its own ChooseFile call picks up the new
    // day.
    ProductionLog restarted;
    restarted.ChooseFile();
    EXPECT_EQ(restarted.CurrentFile(), LogFile("20260327_000.txt"));
    ASSERT_TRUE(WriteRows(restarted, 1));
    EXPECT_EQ(ReadFile(LogFile("20260327_000.txt")).substr(0, kLogHeader.size()), kLogHeader);
}

TEST_F(ProductionLogTest, ALogFolderThatIsAPlainFileFailsWithTheBox) {
    // The folder name is taken by a file, so neither the folder nor a log in it can be created.
    // ChooseFile stays silent about this; the single box comes from the write.
    WriteFile(Program() / "log", "not a folder");
    ProductionLog log;
    log.ChooseFile();
    EXPECT_FALSE(WriteRows(log, 1));
    const auto messages = dialogs_.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Fail to open/create log file!");
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(messages[0].style, platform::MessageStyle::System);
}

TEST_F(ProductionLogTest, AFileHeldByAnotherWriterIsRetriedThenFails) {
    ProductionLog log;
    log.ChooseFile();
    ASSERT_TRUE(WriteRows(log, 1));
    const auto before = ReadFile(log.CurrentFile());
    {
        // The lock is held by another process and ends with this block, so the write after it goes
        // through.
        test::LockHolderProcess holder(log.CurrentFile(), false);
        ASSERT_TRUE(holder.Holding());
        const auto start = clock_.NowMs();
        EXPECT_FALSE(WriteRows(log, 1));
        // The waits run on the fixture's clock, which makes 6 x 10 = 60 ms an exact value. A
        // change to the number of tries or to the pause has to be followed here.
        EXPECT_EQ(clock_.NowMs() - start, 60u);  // six tries, 10 ms before each
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Fail to open/create log file!"});
        EXPECT_EQ(ReadFile(log.CurrentFile()), before);

        std::int32_t runFailed = 0;
        EXPECT_FALSE(log.WriteTypeCSummary({5, 1, 2}, runFailed));
        EXPECT_EQ(MessageTexts().back(), "Open log file Fail !!");
    }
    EXPECT_TRUE(WriteRows(log, 1));
    // The header and the two rows that succeeded; the refused write left nothing behind.
    EXPECT_EQ(CountOf(ReadFile(log.CurrentFile()), "\r\n"), 3u);
}

TEST_F(ProductionLogTest, FixtureRowsAreKeptPerPhaseNotWritten) {
    settings.EnEPPTypeC = 1;
    ProductionLog log;
    log.ChooseFile();
    for (std::int32_t phase = 0; phase < 3; ++phase) {
        LogRun run = Run(9);
        run.eppPhase = phase;
        run.ports[15] = Port(16);
        run.ports[15].ReadMBps = 30.0F;
        run.ports[15].WriteMBps = 20.0F;
        ASSERT_TRUE(log.WriteRunRows(run));
    }
    // The first write still creates the file with its header, but the rows go to the phase texts.
    // WriteTypeCSummary depends on this, as it refuses a missing or empty file.
    EXPECT_EQ(ReadFile(log.CurrentFile()), kLogHeader);
    const auto& texts = log.PhaseTexts();
    // Phase 0 prints "--/--" even though the port holds 30.0 and 20.0; the speeds show only in the
    // two test phases. The phase's name is added as one more cell behind the result.
    EXPECT_NE(texts[0].find("\t----\t--/--\t----\t----\tPass\tCC1-FwUp\r\n"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("\t----\t30.0/20.0\t----\t----\tPass\tCC1-Test\r\n"), std::string::npos) << texts[1];
    EXPECT_NE(texts[2].find("\t30.0/20.0\t----\t----\tPass\tCC2-Test\r\n"), std::string::npos) << texts[2];
    // The three phases belong to one run, so they share the number 9 + 1 = 10.
    for (const auto& text : texts) EXPECT_EQ(text.rfind("000010\t", 0), 0u);

    // A long identity is cut, and the cut row still ends its line.
    LogRun run = Run(9);
    run.ports[0] = Port(1);
    run.ports[0].Manufacturer = std::string(79, 'M');
    run.ports[0].Product = std::string(79, 'P');
    run.ports[0].SerialNumber = std::string(79, 'S');
    ASSERT_TRUE(log.WriteRunRows(run));
    // Three strings of 79 characters push the row past the maximum. The cut makes room for CR LF
    // within that size. The single line end also shows that a phase's new text replaces the old
    // one and is not added to it.
    EXPECT_EQ(texts[0].size(), kEppPhaseTextMax);
    EXPECT_EQ(texts[0].substr(kEppPhaseTextMax - 2), "\r\n");
    EXPECT_EQ(CountOf(texts[0], "\r\n"), 1u);

    log.ClearPhaseTexts();
    EXPECT_TRUE(std::all_of(texts.begin(), texts.end(), [](const std::string& t) { return t.empty(); }));
}

// Row k of a run is the count after the run minus the run's ports plus k, unless the file holds
// that number already or it is below 1: then it is the next after the file's highest.
TEST_F(ProductionLogTest, RowsAreNumberedFromTheCountAfterTheRunAndNeverRepeatInTheFile) {
    struct Case {
        const char* name;
        const char* fileRows;  // rows already in the file, after its header
        std::int32_t totalAfter;
        std::int32_t active;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"three counted", "", 44, 3, {"000042", "000043", "000044"}},
        {"one of three counted at the serial maximum", "", 1, 3, {"000001", "000002", "000003"}},
        {"none counted after such a run", "000001\tx\r\n000002\tx\r\n000003\tx\r\n", 1, 3,
         {"000004", "000005", "000006"}},
        {"overlapping the file's last rows", "000040\tx\r\n000042\tx\r\n", 44, 3, {"000043", "000044", "000045"}},
        {"a substitute line's number counts", "---EPP Fail------------\r\n000050\t2026\r\n", 44, 3,
         {"000051", "000052", "000053"}},
        {"lines that are no rows are passed over", "x000099\tx\r\n-000099\tx\r\n000099x\r\n", 44, 3,
         {"000042", "000043", "000044"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Program() / "log");
        WriteFile(LogFile("20260326_000.txt"), std::string(kLogHeader) + c.fileRows);
        ProductionLog log;
        log.ChooseFile();
        LogRun run = Run();
        settings.TotalTestCount = c.totalAfter;
        run.activePortCount = c.active;
        for (std::size_t i = 0; i < c.numbers.size(); ++i) run.ports[i * 2] = Port(static_cast<std::int32_t>(i * 2 + 1));
        ASSERT_TRUE(log.WriteRunRows(run));
        const auto lines = Lines(ReadFile(log.CurrentFile()).substr(kLogHeader.size() + std::string(c.fileRows).size()));
        std::vector<std::string> numbers;
        for (const auto& line : lines) numbers.push_back(line.substr(0, line.find('\t')));
        EXPECT_EQ(numbers, c.numbers);
    }
}

TEST_F(ProductionLogTest, AFixtureDeviceKeepsOneNumberAcrossItsPhases) {
    settings.EnEPPTypeC = 1;
    WriteFile(LogFile("20260326_000.txt"), std::string(kLogHeader) + "000010\tx\r\n");
    ProductionLog log;
    log.ChooseFile();
    // The firmware phase counts the device; the test phases count nothing.
    for (const std::int32_t phase : {0, 1, 2}) {
        LogRun run = Run();
        settings.TotalTestCount = 11;
        run.activePortCount = 1;
        run.eppPhase = phase;
        run.ports[3] = Port(4);
        ASSERT_TRUE(log.WriteRunRows(run));
    }
    for (const auto& text : log.PhaseTexts()) EXPECT_EQ(text.substr(0, 7), "000011\t") << text;
}

// Adds what the summary needs: kept rows for the phases, and a log file that holds nothing but its
// header until WriteTypeCSummary appends to it.
class TypeCSummaryTest : public ProductionLogTest {
protected:
    // Runs the three phases; a phase in `missing` finds no device and keeps no row.
    void RunPhases(ProductionLog& log, std::vector<int> missing) {
        settings.EnEPPTypeC = 1;
        log.ChooseFile();
        log.ClearPhaseTexts();
        for (int phase = 0; phase < 3; ++phase) {
            LogRun run = Run(4);
            run.eppPhase = phase;
            // A missing phase still writes its run, just without a port. That call succeeds and
            // leaves the phase's text empty. The total of 4 gives the rows number 5, the same
            // number the tests pass to the summary.
            if (std::find(missing.begin(), missing.end(), phase) == missing.end()) run.ports[15] = Port(16);
            ASSERT_TRUE(log.WriteRunRows(run));
        }
    }
    // Returns what the summary appended. The file must already hold the whole header, since substr
    // throws when the start lies behind the end of the text.
    std::string Block(ProductionLog& log) {
        return ReadFile(log.CurrentFile()).substr(kLogHeader.size());
    }
};

TEST_F(TypeCSummaryTest, PassWritesTheVerdictAndThePhaseRowsUnchanged) {
    ProductionLog log;
    RunPhases(log, {});
    std::int32_t runFailed = 0;
    // The values are the row number, the device count and the phase the run ended in. One device,
    // an end in phase 2 and no earlier failure give the "Pass" verdict.
    ASSERT_TRUE(log.WriteTypeCSummary({5, 1, 2}, runFailed));
    const auto& t = log.PhaseTexts();
    EXPECT_EQ(Block(log), "---EPP Pass------------\r\n" + t[0] + t[1] + t[2]);
    EXPECT_EQ(runFailed, 0);
}

TEST_F(TypeCSummaryTest, FailuresGetSubstituteLinesForMissingPhases) {
    const std::string lead = "000005\t2026/03/26\t10:20:30\t";
    const std::string bypass1 =
        lead + "---CC1 Test : Because the previous test item failed, bypassing following test items. ------\r\n";
    const std::string bypass2 =
        lead + "---CC2 Test : Because the previous test item failed, bypassing following test items. ------\r\n";
    struct Case {
        const char* name;
        std::vector<int> missing;
        std::int32_t runFailedBefore;
        std::int32_t deviceCount;
        std::int32_t endPhase;
        std::int32_t runFailedAfter;
    };
    // The verdict is "Fail" in each case, but runFailed is only raised from 0 to 1 when CC2 finds
    // nothing; otherwise it keeps its value. Two devices fail although all three phases have rows,
    // so the count must be exactly one. The phase that found nothing gets "Device not found", and
    // those after it get the bypass line.
    const Case cases[] = {
        {"phase 0 found nothing", {0, 1, 2}, 0, 0, 0, 0},
        {"CC2 found nothing", {2}, 0, 0, 2, 1},
        {"CC1 failed before", {1, 2}, 1, 1, 1, 1},
        {"two devices", {}, 0, 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh file, or Block would also return the summaries of the cases
        // before it.
        std::filesystem::remove_all(Program() / "log");
        ProductionLog log;
        RunPhases(log, c.missing);
        std::int32_t runFailed = c.runFailedBefore;
        ASSERT_TRUE(log.WriteTypeCSummary({5, c.deviceCount, c.endPhase}, runFailed));
        const auto& t = log.PhaseTexts();
        std::string expected = "---EPP Fail------------\r\n";
        if (std::string(c.name) == "phase 0 found nothing") {
            expected += lead + "---CC1 Firmware Update : Device not found. ------\r\n" + bypass1 + bypass2;
        } else if (std::string(c.name) == "CC2 found nothing") {
            expected += t[0] + t[1] + lead + "---CC2 Test : Device not found. ------\r\n";
        } else if (std::string(c.name) == "CC1 failed before") {
            expected += t[0] + bypass1 + bypass2;
        } else {
            expected += t[0] + t[1] + t[2];
        }
        EXPECT_EQ(Block(log), expected);
        EXPECT_EQ(runFailed, c.runFailedAfter);
    }
    EXPECT_TRUE(dialogs_.Messages().empty());
}

TEST_F(TypeCSummaryTest, AMissingOrEmptyFileGivesThePlainBoxAndWritesNothing) {
    ProductionLog log;
    log.ChooseFile();
    std::int32_t runFailed = 0;
    // The summary never creates the file, as the next check shows. Without a row write before it
    // there is no header to append to.
    EXPECT_FALSE(log.WriteTypeCSummary({5, 1, 2}, runFailed));
    EXPECT_FALSE(std::filesystem::exists(log.CurrentFile()));
    WriteFile(log.CurrentFile(), "");
    // An existing file of zero bytes is refused like a missing one and stays empty.
    EXPECT_FALSE(log.WriteTypeCSummary({5, 1, 2}, runFailed));
    EXPECT_EQ(ReadFile(log.CurrentFile()), "");
    const auto messages = dialogs_.Messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.text, "Open log file Fail !!");
        // Plain, unlike the box for failed rows, which uses the System style.
        EXPECT_EQ(m.style, platform::MessageStyle::Plain);
    }
}

}  // namespace
}  // namespace kmp
