/*
 * Checks how settings get back to disk: WriteINISettings merges the record, the window settings
 * and a set of process-wide values into a settings file, and SaveSettingsAtShutDown decides which
 * settings files to write and adds the yield counters. Results are read back as raw lines, through
 * ProfileReader or with a full LoadINISettings. The process-wide values are not passed to the
 * writer, so tests assign them before the call. A refused write leaves WriteINISettings as a
 * ProfileWriteError, while the shutdown path turns it into a message and returns.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "device/process_values.h"
#include "production/profile_file.h"
#include "production/process_settings.h"
#include "production/settings_file.h"
#include "production/settings_keys.h"
#include "settings_fixture.h"

namespace kmp {
namespace {

using C = SettingsControl;

// Splits at line feeds and drops one carriage return from each end, so CRLF and LF files compare
// alike. Blank lines inside the text stay as empty strings, but the line end that closes the file
// adds no further entry.
std::vector<std::string> Lines(const std::string& content) {
    std::vector<std::string> lines;
    std::istringstream in(content);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A record with a value of its own in every field that the file carries.
MPSetting FullRecord(const std::string& patternFile) {
    MPSetting s{};
    // This has to be the full path: loading turns a bare name into a path in the program folder,
    // and the loaded record would then differ from the written one.
    s.WriteFileName = patternFile;
    s.nPartitionTblFmt = 1;
    s.WRLoop = 3;
    s.USBWritePerformance = 25;
    s.USBReadPerformance = 30;
    // Larger than 32 bits can hold, so a narrowing on the way to the file or back would show.
    s.FreeSpace = 7'999'999'999'999;
    s.FreeSpaceRange = -4096;
    s.CapacityCustomize = 640;
    s.Capacity = 1;
    s.EnFreeSpaceCheck = 1;
    s.EnPartition = 1;
    s.EnCloneProduct = 1;
    s.EnFormat = 1;
    s.EnRWTest = 1;
    s.EnEEPROMUpdate = 1;
    s.EnFWUpdate = 1;
    s.EnSWCopy = 1;
    s.EnVenderCheck = 1;
    s.EnUSB30Check = 1;
    s.EnUSB31Gen2Check = 1;
    s.EnFWCheck = 1;
    s.EnFolderCompare = 1;
    s.DiskLabel = "PRODUCT DISK";
    s.FwFileName = "/fw/image.bin";
    s.DiskFormat = 2;
    // Goes together with ClusterSizeSelectable below. With that flag at 0 the writer stores -1 in
    // place of the size, as the test of the new file shows with 4096.
    s.FmtSecPerClus = 32768;
    s.ClusterSizeSelectable = 1;
    s.SwImgPath = "/images/sw";
    s.SwDstFolder = "tools";
    s.MPResetWait = 45;
    s.MPPortReset = 1;
    s.EnBarcodeMode = 0;
    s.EnKey0SafeRemove = 1;
    s.EnEPPTypeC = 2;
    s.VenderID = "1A2B";
    s.ProductID = "3C4D";
    s.StringA = "Maker Inc.";
    s.StringB = "Portable Drive";
    s.String3 = "SN000123";
    s.StringC = "Maker Two";
    s.ProductRevsion = "0102";
    s.ODDSize = 700;
    s.StringAInc = 1;
    s.StringBInc = 1;
    s.String3Inc = 1;
    s.StrBFromHDSN = 1;
    s.EnSNfromHDDSN = 1;
    s.EnManuProdStrSourceCtl = 1;
    s.EnInquiryStrSourceCtl = 1;
    s.VerifyVenderID = "5E6F";
    s.VerifyProductID = "7081";
    s.VerifyStringA = "Verify A";
    s.VerifyStringB = "Verify B";
    s.DiskName = "ATA     DISK";
    s.VolumeLabel = "LABEL";
    s.HDDFwRev = "FW12";
    s.EnCheckDiskName = 1;
    s.EnCheckVolLabel = 1;
    s.EnCheckHDDFwRev = 1;
    s.StringMaxSn = "SN999999";
    s.TableType = 3;
    s.MapToHDName = 1;
    s.StandbyTimer = 15;
    s.BarcodeLength = 8;
    s.EEPROMRetry = 4;
    s.MPVersion = 2;
    s.ProductModel = "MODEL-X";
    s.ShowRWPerf = 1;
    s.RWDataSize = 64;
    s.PerfShift = 1.1F;
    s.Folders.bAdvenceCompare = 1;
    return s;
}

class SettingsWriterTest : public test::ProgramFolderTest {};

TEST_F(SettingsWriterTest, NewFileHoldsTheWrittenKeysInTableOrder) {
    MPSetting s{};
    s.PerfShift = 1.1F;
    s.EnFormat = 5;       // a flag is written as 1
    s.EnBarcodeMode = 5;  // an integer keeps its value
    s.EnSNfromHDDSN = 7;
    s.ClusterSizeSelectable = 0;
    s.FmtSecPerClus = 4096;
    s.DiskFormat = -1;
    // Set outside the record; the value 255 reaches the file as -1.
    FlashType = 255;
    MainWindowSettings window;
    window.MPAutorun = 1;
    WriteINISettings("fresh.ini", s, window);

    // Builds the expected layout from the key table: a header whenever the section changes, then
    // the key. Read-only keys are skipped before the section is compared, so a section holding
    // nothing else gets no header. The keys of a section have to stand together in the table,
    // since coming back to a section would put its header into this list twice.
    std::vector<std::string> expected;
    std::string_view section;
    for (const SettingKey& key : kSettingKeys) {
        if (key.form == KeyForm::ReadOnly) continue;
        if (key.section != section) {
            section = key.section;
            expected.push_back("[" + std::string(section) + "]");
        }
        expected.push_back(std::string(key.key));
    }
    std::vector<std::string> names;
    // Headers are kept whole and key lines are cut at the first equals sign, so names and order
    // are compared apart from the values.
    for (const std::string& line : Lines(ReadFile(Program() / "fresh.ini"))) {
        names.push_back(line.front() == '[' ? line : line.substr(0, line.find('=')));
    }
    EXPECT_EQ(names, expected);

    const ProfileReader file(Program() / "fresh.ini");
    // The float nearest to 1.1 is slightly above it, and with 15 significant digits it reads
    // 1.10000002384186.
    EXPECT_EQ(file.Value("setting", "PerfShift"), "1.10000002384186");
    EXPECT_EQ(file.Value("DVEXECUTE", "EnFormat"), "1");
    EXPECT_EQ(file.Value("setting", "EnBarcodeMode"), "5");
    EXPECT_EQ(file.Value("setting", "MPAutorun"), "1");
    EXPECT_EQ(file.Value("DVEEPROM", "EnSNfromHDDSN"), "1");
    EXPECT_EQ(file.Value("DVEXECUTE", "FmtSecPerClus"), "-1");
    EXPECT_EQ(file.Value("DVEXECUTE", "DiskFormat"), "-1");
    EXPECT_EQ(file.Value("DVEEPROM", "FlashType"), "-1");
    // Nothing in this test assigns SCSITimeout, so 10 is what the writer puts down for the
    // untouched process-wide value.
    EXPECT_EQ(file.Value("setting", "SCSITimeout"), "10");
}

TEST_F(SettingsWriterTest, FullRecordRoundTrips) {
    const std::string pattern = (Program() / "pattern.hex").string();
    WriteFile(pattern, "00");
    const MPSetting written = FullRecord(pattern);
    MainWindowSettings window;
    window.MPAutorun = 1;
    window.SupportODD = 1;
    window.CheckMaxSn = 1;
    // From here to the write the values are process-wide. They are no part of the record, so the
    // comparison of records below does not cover them and each one is checked by itself.
    EEPROMOnly = 1;
    MPSafeRemove = 1;
    MPEEPROMToLog = 1;
    MPPassLabel = -1;
    MPSnAToZ = 1;
    SCSITimeout = 30;
    FlashType = 2;
    DVN904KWA = 1;
    DVN904VLHDD = 1;
    DV186PWMode = 1;
    EnMultiSec = 2;
    EnOver2TBMulLun = 1;
    EnDVR228StandbyTime = false;
    WriteINISettings("round.ini", written, window);

    // Without this reset the process-wide checks would pass on the values assigned above, even if
    // the file lacked their keys.
    test::ResetProcessSettings();
    MPSetting loaded{};
    MainWindowSettings loadedWindow;
    test::RecordingSettingsView view;
    LoadINISettings((Program() / "round.ini").string(), loaded, loadedWindow, view);

    EXPECT_TRUE(MessageTexts().empty());
    // One comparison covers the whole record. A field whose key is not written or not read shows
    // up only if FullRecord gives it a value other than the one it has after a load without that
    // key, so a new field needs such a value there.
    EXPECT_EQ(loaded, written);
    EXPECT_EQ(loadedWindow.MPAutorun, 1);
    EXPECT_EQ(loadedWindow.SupportODD, 1);
    EXPECT_EQ(loadedWindow.CheckMaxSn, 1);
    // ShowRWPerf was set in the record, not in the window settings, and is expected in both after
    // the load.
    EXPECT_EQ(loadedWindow.ShowRWPerf, 1);
    EXPECT_EQ(EEPROMOnly.load(), 1);
    EXPECT_EQ(MPSafeRemove.load(), 1);
    EXPECT_EQ(MPEEPROMToLog.load(), 1);
    EXPECT_EQ(MPPassLabel.load(), -1);
    EXPECT_EQ(MPSnAToZ.load(), 1);
    EXPECT_EQ(SCSITimeout.load(), 30);
    EXPECT_EQ(FlashType.load(), 2);
    const EEPROMOptions options = CurrentEEPROMOptions();
    EXPECT_EQ(options.DVN904KWA, 1);
    EXPECT_EQ(options.DVN904VLHDD, 1);
    EXPECT_EQ(options.DV186PWMode, 1);
    EXPECT_EQ(options.EnMultiSec, 2);
    EXPECT_EQ(options.EnOver2TBMulLun, 1);
    EXPECT_FALSE(EnDVR228StandbyTime.load());
}

// The standby option is an integer: the value the file holds is the value written back.
TEST_F(SettingsWriterTest, StandbyOptionKeepsItsIntegerValue) {
    // The values 2 and -7 tell an integer from a flag: a flag would come back as 1, as EnFormat=5
    // does in the test of the new file.
    for (const char* value : {"2", "0", "-7", "1"}) {
        SCOPED_TRACE(value);
        WriteFile(Program() / "DVMassProd.ini", std::string("[DVEEPROM]\nEnDVR228StandbyTime=") + value + "\n");
        MPSetting s{};
        MainWindowSettings window;
        test::RecordingSettingsView view;
        LoadINISettings((Program() / "DVMassProd.ini").string(), s, window, view);
        EXPECT_EQ(EnDVR228StandbyTime.load(), std::stoi(value));
        WriteINISettings("DVMassProd.ini", s, window);
        // Compares the text and not the number, so sign and digits must return exactly as they
        // stood.
        EXPECT_EQ(ProfileReader(Program() / "DVMassProd.ini").Value("DVEEPROM", "EnDVR228StandbyTime"), value);
    }
}

TEST_F(SettingsWriterTest, WritingIntoAnExistingFileKeepsOtherLinesWhereTheyStand) {
    const std::string before =
        "; line settings, edited by hand\r\n"
        "[setting]\r\n"
        "WRLoop=1\r\n"
        "; the fixture delays\r\n"
        "EPPPowerOnDelay=2500\r\n"
        "MPDevCount=4\r\n"
        "LineName=North 3\r\n"
        "\r\n"
        "[340PDswitch]\r\n"
        "EnPD=1\r\n"
        "[Custom]\r\n"
        "anything=goes\r\n";
    WriteFile(Program() / "DVMassProd.ini", before);
    MPSetting s{};
    s.WRLoop = 9;
    WriteINISettings("DVMassProd.ini", s, MainWindowSettings{});

    const auto lines = Lines(ReadFile(Program() / "DVMassProd.ini"));
    // Every line that the writer does not own is still there, in its order, byte for byte.
    std::vector<std::string> kept;
    // Picks the lines that match an original one, in the order of the new file. This relies on the
    // lines of the old text all being different: two equal originals, both kept, would match each
    // other as well and give four entries instead of two.
    for (const std::string& line : lines) {
        for (const std::string& original : Lines(before)) {
            if (line == original) kept.push_back(line);
        }
    }
    std::vector<std::string> expectedKept = Lines(before);
    expectedKept.erase(expectedKept.begin() + 2);  // WRLoop=1 was rewritten
    EXPECT_EQ(kept, expectedKept);
    // Index 2 is where WRLoop=1 stood, so the key is rewritten in place and not added at the end
    // of its section.
    EXPECT_EQ(lines[2], "WRLoop=9");
    EXPECT_EQ(lines[0], "; line settings, edited by hand");
    const ProfileReader file(Program() / "DVMassProd.ini");
    EXPECT_EQ(file.Value("setting", "EPPPowerOnDelay"), "2500");
    // The old file had no such key; the writer adds it to the existing section with the record's
    // 0.
    EXPECT_EQ(file.Value("setting", "USBWritePerformance"), "0");
    EXPECT_EQ(file.Value("340PDswitch", "EnPD"), "1");
    // Here the section itself was not in the old file, so its header is added along with its keys.
    EXPECT_EQ(file.Value("DVEEPROMVERIFY", "EnCheckHDDFwRev"), "0");
}

TEST_F(SettingsWriterTest, RefusedWriteRaisesTheErrorWithTheFileName) {
    const auto locked = Program() / "locked.ini";
    WriteFile(locked, "[setting]\nWRLoop=1\n");
    MakeReadOnly(locked);
    // The message shows the path that was really tried. A relative name is completed with the
    // program folder, while the name with a drive letter is shown as given.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {locked.string(), locked.string()},
        {"missing-folder/x.ini", (Program() / "missing-folder/x.ini").string()},
        {"C:\\Line\\x.ini", "C:\\Line\\x.ini"},
    };
    for (const auto& c : cases) {
        try {
            WriteINISettings(c.name, MPSetting{}, MainWindowSettings{});
            ADD_FAILURE() << "accepted " << c.name;
        } catch (const ProfileWriteError& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to write to " + c.shown);
        }
    }
    EXPECT_EQ(ReadFile(locked), "[setting]\nWRLoop=1\n");
    // The single entry is locked.ini: the refused writes create neither the missing folder nor any
    // leftover file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Program()), std::filesystem::directory_iterator()),
              1);
}

// The first four flags set up the files before the save, the last two tell which of them should
// then hold the new value. The other file is created in each row, even when it is not in use, so
// that the test can see it stay as it was.
struct ShutDownCase {
    const char* name;
    bool startUpFileExists;
    bool startUpReadOnly;
    bool useOtherFile;
    bool otherReadOnly;
    bool expectStartUpWritten;
    bool expectOtherWritten;
};

TEST_F(SettingsWriterTest, ShutDownWritesTheFilesInUseAndTheYield) {
    // A missing start-up file is treated in two ways. It stays missing when it is itself the file
    // in use, but it is created when the settings came from another file, as the last row shows.
    const ShutDownCase cases[] = {
        {"start-up file in use", true, false, false, false, true, false},
        {"start-up file missing", false, false, false, false, false, false},
        {"start-up file read-only", true, true, false, false, false, false},
        {"another writable file", true, false, true, false, true, true},
        {"another read-only file", true, false, true, true, true, false},
        {"another file, no start-up file", false, false, true, false, true, true},
    };
    const auto startUp = Program() / "DVMassProd.ini";
    const auto other = Work() / "elsewhere" / "line.ini";
    for (const ShutDownCase& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.Clear();
        std::error_code ec;
        // A row may leave its files read-only, so write permission is restored before they are
        // removed. The error code takes the failure for files that do not exist, as on the first
        // pass, where the plain forms would throw.
        for (const auto& path : {startUp, other, Program() / "log" / "Kestrin.log"}) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                         ec);
            std::filesystem::remove(path, ec);
        }
        if (c.startUpFileExists) WriteFile(startUp, "[setting]\nWRLoop=1\n");
        if (c.startUpReadOnly) MakeReadOnly(startUp);
        WriteFile(other, "[setting]\nWRLoop=1\n");
        if (c.otherReadOnly) MakeReadOnly(other);
        std::filesystem::create_directories(Program() / "log");

        MPSetting s{};
        MainWindowSettings window;
        window.SettingsFilePath = c.useOtherFile ? other.string() : DefaultSettingsFilePath();
        int gathered = 0;
        // The callback puts the latest values into the record, so it has to run before the first
        // write: the 42 can reach a file no other way. It runs once, however many files are
        // written after it.
        SaveSettingsAtShutDown(s, window, [&](MPSetting& record) {
            ++gathered;
            record.WRLoop = 42;
            record.TotalTestCount = 5;
            record.NumberOfPass = 4;
        });

        EXPECT_EQ(gathered, 1);
        // The three numbers tell the outcomes apart: 42 is a new write, 1 is the old content left
        // alone, and -1 is the reader's fallback for a file that is not there.
        EXPECT_EQ(ProfileReader(startUp).Int("setting", "WRLoop", -1),
                  c.expectStartUpWritten ? 42 : (c.startUpFileExists ? 1 : -1));
        EXPECT_EQ(ProfileReader(other).Int("setting", "WRLoop", -1), c.expectOtherWritten ? 42 : 1);
        const ProfileReader yield(Program() / "log" / "Kestrin.log");
        // The yield is expected in each row, also in those where no settings file is written.
        EXPECT_EQ(yield.Int("TestRecord", "TotalTestCount", -1), 5);
        EXPECT_EQ(yield.Int("TestRecord", "NumberOfPass", -1), 4);
        EXPECT_TRUE(MessageTexts().empty());
    }
}

TEST_F(SettingsWriterTest, ShutDownShowsARefusedWriteAndGoesOn) {
    std::filesystem::create_directories(Program() / "log");
    WriteFile(Program() / "DVMassProd.ini", "[setting]\n");
    MainWindowSettings window;
    window.SettingsFilePath = "C:\\Lines\\north.ini";  // another file, that this system cannot write
    MPSetting s{};
    s.TotalTestCount = 2;
    // An empty callback is accepted, and the record is then saved as it was passed in.
    SaveSettingsAtShutDown(s, window, {});
    // The other file is skipped as missing; the program's own file and the yield still get written.
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(ProfileReader(Program() / "DVMassProd.ini").Value("setting", "WRLoop"), "0");
    EXPECT_EQ(ProfileReader(Program() / "log" / "Kestrin.log").Int("TestRecord", "TotalTestCount", 0), 2);

    // A folder where the yield file should be: the write is refused, also for root.
    std::filesystem::remove(Program() / "log" / "Kestrin.log");
    std::filesystem::create_directories(Program() / "log" / "Kestrin.log");
    window.SettingsFilePath = DefaultSettingsFilePath();
    s.WRLoop = 11;
    SaveSettingsAtShutDown(s, window, {});
    const auto messages = dialogs_.Messages();
    // Stops the test if the count is wrong, because the lines below read the first message.
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, "Unable to write to " + (Program() / "log" / "Kestrin.log").string());
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);
    // The settings were still saved, so a refused yield write does not cost the operator the new
    // settings.
    EXPECT_EQ(ProfileReader(Program() / "DVMassProd.ini").Int("setting", "WRLoop", 0), 11);
}

}  // namespace
}  // namespace kmp
