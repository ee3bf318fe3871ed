#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "device/pattern_file.h"
#include "device/process_values.h"
#include "platform/drive_paths.h"
#include "platform/volumes.h"
#include "production/process_settings.h"
#include "production/settings_file.h"
#include "production/settings_keys.h"
#include "settings_fixture.h"

namespace kmp {
namespace {

using C = SettingsControl;

class SettingsReaderTest : public test::ProgramFolderTest {
protected:
    // Writes the settings file beside the program (with a pattern file so that the pattern
    // messages stay away unless a case asks for them) and loads it into a cleared record.
    void Load(const std::string& content) {
        WriteFile(Program() / "pattern.hex", "00");
        // Must be the same place that DefaultSettingsFilePath returns, or the load reports a
        // missing file.
        WriteFile(Program() / "DVMassProd.ini", content);
        LoadINISettings(DefaultSettingsFilePath(), setting, window, view);
    }

    MPSetting setting{};
    MainWindowSettings window;
    test::RecordingSettingsView view;
};

// Ends inside the [setting] section, so key lines appended directly belong to [setting] until the
// case opens another section.
constexpr const char* kPattern = "[setting]\nWriteFileName=pattern.hex\n";

// One row of the table. The check receives the record, window settings and view; process-wide
// values are read directly, which is why the lambdas need no captures.
struct ReaderCase {
    const char* name;
    std::string content;
    std::function<void(const MPSetting&, const MainWindowSettings&, const test::RecordingSettingsView&)> check;
};

TEST_F(SettingsReaderTest, ReaderRulesPerKey) {
    const std::string p = kPattern;
    const ReaderCase cases[] = {
        {"defaults of an empty file", p,
         [](const MPSetting& s, const MainWindowSettings& w, const test::RecordingSettingsView&) {
             EXPECT_EQ(s.WRLoop, 7);
             EXPECT_EQ(s.RWDataSize, 2);
             EXPECT_EQ(s.MPResetWait, 30);
             EXPECT_EQ(s.PerfShift, 1.0F);
             EXPECT_EQ(s.EEPROMRetry, 1);
             EXPECT_EQ(s.BarcodeLength, 16);
             EXPECT_EQ(s.ProductModel, "DV");
             EXPECT_EQ(s.DiskLabel, "USB Disk");
             EXPECT_EQ(s.VenderID, kMakerVendorIdText);
             EXPECT_EQ(s.ProductID, kMakerProductIdText);
             EXPECT_EQ(s.VerifyVenderID, kMakerVendorIdText);
             EXPECT_EQ(s.StringA, "Dorvane");
             EXPECT_EQ(s.StringC, "Dorvane");
             EXPECT_EQ(s.StringB, "USB");
             EXPECT_EQ(s.String3, "012345");
             EXPECT_EQ(s.StringMaxSn, "0");
             EXPECT_EQ(s.ProductRevsion, "0000");
             EXPECT_EQ(s.TableType, 3);
             EXPECT_EQ(s.ClusterSizeSelectable, 0);
             EXPECT_EQ(s.FmtSecPerClus, 0);
             EXPECT_EQ(SCSITimeout.load(), 10);
             // The reset left kNoFlashType here, so 0 shows that a missing key is still given a
             // default by the load. The standby value on the next line likewise goes from off to
             // on.
             EXPECT_EQ(FlashType.load(), 0);
             EXPECT_TRUE(EnDVR228StandbyTime.load());
             EXPECT_EQ(w.MPAutorun, 0);
         }},
        {"names without regard to case, hex and signs",
         "[SETTING]\nwritefilename=pattern.hex\nwrloop=0x1E\nUSBWRITEPERFORMANCE=-3\nUsbReadPerformance=+12\n"
         "scsitimeout = 25 \n[dvexecute]\nCAPACITY=250\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // 0x1E is 16 + 14 = 30.
             EXPECT_EQ(s.WRLoop, 30);
             EXPECT_EQ(s.USBWritePerformance, -3);
             EXPECT_EQ(s.USBReadPerformance, 12);
             EXPECT_EQ(SCSITimeout.load(), 25);
             EXPECT_EQ(v.items.at(C::CapChkCmbx), 5);  // "250 GB"
         }},
        {"quoted values read without their quotes",
         "[setting]\nWriteFileName=\"pattern.hex\"\nSCSITimeout=\"20\"\nWRLoop='0x1E'\n"
         "[DVEXECUTE]\nDiskLabel=\"BACKUP 1\"\n[DVEEPROM]\nStringA=\"Maker\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView&) {
             EXPECT_EQ(s.WriteFileName.Str(), (platform::GetSystem().ProgramFolder() / "pattern.hex").string());
             EXPECT_EQ(SCSITimeout.load(), 20);
             // Single quotes are stripped too, and the hex form inside them is still recognised.
             EXPECT_EQ(s.WRLoop, 30);
             EXPECT_EQ(s.DiskLabel, "BACKUP 1");
             EXPECT_EQ(s.StringA, "\"Maker");  // a lone quote stays
         }},
        {"not a number gives the default, empty text stays empty",
         p + "WRLoop=abc\nMPResetWait=\nPerfShift=fast\nProductModel=\n[DVEXECUTE]\nDiskLabel=\nCapacity=300\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // Numbers and text differ: WRLoop=abc and the empty MPResetWait fall back to their
             // defaults 7 and 30, while an empty DiskLabel or ProductModel is taken as given and
             // does not become "USB Disk" or "DV".
             EXPECT_EQ(s.WRLoop, 7);
             EXPECT_EQ(s.MPResetWait, 30);
             EXPECT_EQ(s.PerfShift, 1.0F);
             EXPECT_EQ(s.DiskLabel, "");
             EXPECT_EQ(s.ProductModel, "");
             EXPECT_EQ(s.Capacity, 300);
             // 300 matches no entry of the capacity list, so nothing is selected, yet the record
             // keeps the number.
             EXPECT_EQ(v.items.at(C::CapChkCmbx), -1);
             EXPECT_EQ(v.captions.at(C::ProdModalPanel), "");
             EXPECT_TRUE(v.visible.at(C::ProdModalPanel));
         }},
        {"clamps", p + "RWDataSize=0\nMPAutorun=-3\nMPDevCount=-1\n",
         [](const MPSetting& s, const MainWindowSettings& w, const test::RecordingSettingsView& v) {
             // Zero is replaced by the default 2, whereas the negative window values below are
             // raised to 0.
             EXPECT_EQ(s.RWDataSize, 2);
             EXPECT_EQ(w.MPAutorun, 0);
             EXPECT_EQ(w.MPDevCount, 0);
             EXPECT_EQ(v.captions.at(C::ExecuteBtn), "START");
         }},
        {"barcode mode stops automatic start", p + "MPAutorun=1\nEnBarcodeMode=1\n[DVEEPROM]\nBarcodeLength=12\n",
         [](const MPSetting& s, const MainWindowSettings& w, const test::RecordingSettingsView& v) {
             EXPECT_EQ(w.MPAutorun, 0);
             EXPECT_EQ(s.EnBarcodeMode, 1);
             EXPECT_EQ(v.captions.at(C::ExecuteBtn), "BarCode");
             // With barcode mode on, automatic counting of the serial number is switched off and
             // the box is limited to BarcodeLength characters.
             EXPECT_FALSE(v.enabled.at(C::Str3AutoInc));
             EXPECT_EQ(v.maxLengths.at(C::String3Edit), 12);
         }},
        {"automatic start", p + "MPAutorun=2\n",
         [](const MPSetting&, const MainWindowSettings& w, const test::RecordingSettingsView& v) {
             EXPECT_EQ(w.MPAutorun, 2);
             EXPECT_EQ(v.captions.at(C::ExecuteBtn), "AUTO");
             // The limit on the serial number box belongs to barcode mode; without it the reader
             // never sets one.
             EXPECT_EQ(v.maxLengths.count(C::String3Edit), 0U);
         }},
        {"float", p + "PerfShift=0.85\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView&) {
             // 0.85 has no exact binary form, so equality holds only if the reader ends on the
             // same float as the literal.
             EXPECT_EQ(s.PerfShift, 0.85F);
         }},
        {"float out of range", p + "PerfShift=1e60\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView&) {
             // 1e60 is far above the largest float, about 3.4e38, so it is treated like text that
             // is no number.
             EXPECT_EQ(s.PerfShift, 1.0F);
         }},
        {"64-bit forms", p + "[DVEXECUTE]\nEnFreeSpaceCheck=1\nFreeSpace=123456789012\nFreeSpaceRange=1048576.9\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             EXPECT_EQ(s.FreeSpace, 123456789012);
             // The fraction is cut off, not rounded: 1048576.9 gives 1048576.
             EXPECT_EQ(s.FreeSpaceRange, 1048576);
             EXPECT_EQ(FreeSpaceCheckOn.load(), 1);
             EXPECT_EQ(v.texts.at(C::FreeSpaceEdit), "123456789012");
         }},
        {"a 64-bit value that is no number does not end the load",
         p + "[DVEXECUTE]\nFreeSpace=lots\nFreeSpaceRange=12\nSwImgPath=/img\n[DVEEPROM]\nString3=A0001\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // The unusable value becomes 0, and the keys after it, also those in the next
             // section, must still be read.
             EXPECT_EQ(s.FreeSpace, 0);
             EXPECT_EQ(s.FreeSpaceRange, 12);
             EXPECT_EQ(s.SwImgPath, "/img");
             EXPECT_EQ(s.String3, "A0001");
             EXPECT_EQ(v.texts.at(C::FreeSpaceEdit), "Don't Care");
         }},
        {"byte forms keep the low 8 bits", p + "[DVEXECUTE]\nDiskFormat=0x102\n[DVEEPROM]\nFlashType=-1\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // 0x102 is 258, and its low 8 bits are 258 - 256 = 2. In the same way -1 becomes 255
             // on the next line, which leaves the flash list without a selection.
             EXPECT_EQ(s.DiskFormat, 2);
             EXPECT_EQ(FlashType.load(), 255);
             EXPECT_EQ(v.items.at(C::D745FlashComboBox), -1);
             EXPECT_EQ(v.items.at(C::FmtTypeComboBox), 2);
         }},
        {"flags of 8 bits stay on for any value but 0",
         p + "[DVEXECUTE]\nnPartitionTblFmt=256\n[DVEEPROM]\nStrBFromHDSN=5\nString3Inc=0x100\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // 256 has all low 8 bits clear, so cutting it to a byte first would turn the flag
             // off. The test against 0 has to come before any narrowing; 0x100 for String3Inc is
             // the same number.
             EXPECT_EQ(s.nPartitionTblFmt, 1);
             EXPECT_EQ(s.StrBFromHDSN, 1);
             EXPECT_EQ(s.String3Inc, 1);
             EXPECT_TRUE(v.visible.at(C::StrBFromDiskSNChk));
             EXPECT_TRUE(v.IsChecked(C::StrBFromDiskSNChk));
         }},
        {"cluster size hidden", p + "[DVEXECUTE]\nFmtSecPerClus=-1\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             EXPECT_EQ(s.FmtSecPerClus, 0);
             // -1 hides the choice altogether; compare the case with 1024, where the size is
             // dropped to 0 but the box stays usable.
             EXPECT_EQ(s.ClusterSizeSelectable, 0);
             EXPECT_FALSE(v.visible.at(C::FmtSecPerClusCbox));
         }},
        {"cluster size 4096 on NTFS", p + "[DVEXECUTE]\nFmtSecPerClus=4096\nDiskFormat=0\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             EXPECT_EQ(s.FmtSecPerClus, 4096);
             EXPECT_EQ(s.ClusterSizeSelectable, 1);
             EXPECT_EQ(v.items.at(C::FmtSecPerClusCbox), 2);
         }},
        {"cluster size 4096 on FAT32", p + "[DVEXECUTE]\nFmtSecPerClus=4096\nDiskFormat=1\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // The same 4096 that is kept with DiskFormat=0 falls back to 0 with DiskFormat=1, so
             // the size can be judged only once the disk format is known.
             EXPECT_EQ(s.FmtSecPerClus, 0);
             EXPECT_EQ(v.items.at(C::FmtSecPerClusCbox), 0);
         }},
        {"cluster size 1024", p + "[DVEXECUTE]\nFmtSecPerClus=1024\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             EXPECT_EQ(s.FmtSecPerClus, 0);
             EXPECT_EQ(s.ClusterSizeSelectable, 1);
             EXPECT_TRUE(v.visible.at(C::FmtSecPerClusCbox));
         }},
        {"texts are cut to their field",
         p + "ProductModel=" + std::string(40, 'M') + "\n[DVEEPROM]\nStringA=" + std::string(3000, 'a') +
             "\nVenderID=0123456789AB\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // Each field has its own limit: 40 characters are cut to 31, 3000 to 69 and the 12 of
             // VenderID to 9. The caption shows the cut text, not the text from the file.
             EXPECT_EQ(s.ProductModel, std::string(31, 'M'));
             EXPECT_EQ(s.StringA, std::string(69, 'a'));
             EXPECT_EQ(s.VenderID, "012345678");
             EXPECT_EQ(v.captions.at(C::ProdModalPanel), std::string(31, 'M'));
         }},
        {"table type is always 3", p + "[DVEEPROM]\nTableType=1\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             EXPECT_EQ(s.TableType, 3);
             // The list counts from 0, so type 3 is entry 2. The box is disabled, so the choice
             // stays fixed.
             EXPECT_EQ(v.items.at(C::EEPROMType), 2);
             EXPECT_FALSE(v.enabled.at(C::EEPROMType));
         }},
        {"map to disk strings splits String A", p + "[DVEEPROM]\nMapToHDName=1\nStringA=VENDOR01PRODUCT890123456\n",
         [](const MPSetting&, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             // The first 8 characters go to the vendor box and the other 16 to the product box.
             // The normal String A box is left untouched.
             EXPECT_EQ(v.texts.at(C::VendorStrEdit), "VENDOR01");
             EXPECT_EQ(v.texts.at(C::ProdStrEdit), "PRODUCT890123456");
             EXPECT_EQ(v.texts.count(C::StringAEdit), 0U);
         }},
        {"fixture mode and read-only sections",
         p + "EnEPPTypeC=1\nEPPPowerOnDelay=1500\nMPEEPROMAtHDD=1\n[340PDswitch]\nEnPD=1\n[LoopDebug]\nEnLoopDebug=1\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             EXPECT_EQ(FixtureWalkFlag.load(), 1);
             EXPECT_EQ(s.EPPPowerOnDelay, 1500);
             EXPECT_EQ(MPEEPROMAtHDD.load(), 1);
             EXPECT_EQ(s.EnPD, 1);
             EXPECT_EQ(s.EnLoopDebug, 1);
             // With EnEPPTypeC on, the reader must not stop the fixture timer; -1 means the call
             // never happened.
             EXPECT_EQ(v.IndexOf("StopFixtureTimer"), -1);
         }},
        {"verify section keeps its own keys",
         p + "[DVEEPROM]\nVenderID=1234\n[DVEEPROMVERIFY]\nVenderID=ABCD\nEnCheckVolLabel=1\nVolumeLabel=DATA\n",
         [](const MPSetting& s, const MainWindowSettings&, const test::RecordingSettingsView& v) {
             EXPECT_EQ(s.VenderID, "1234");
             EXPECT_EQ(s.VerifyVenderID, "ABCD");
             EXPECT_EQ(s.VolumeLabel, "DATA");
             EXPECT_TRUE(v.IsChecked(C::vfVolLabelChk));
         }},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture resets only once per test, so each row clears everything itself. Without
        // this an earlier row could decide a later one: a view map entry would break a check that
        // a control was never set, and old messages would break the check for none.
        test::ResetProcessSettings();
        setting = MPSetting{};
        window = MainWindowSettings{};
        view = test::RecordingSettingsView{};
        dialogs_.Clear();
        Load(c.content);
        EXPECT_TRUE(MessageTexts().empty());
        c.check(setting, window, view);
    }
}

TEST_F(SettingsReaderTest, MissingFileShowsOneMessageAndChangesNothing) {
    // The test counts come from this log, not from the settings file, so they must be loaded even
    // though DVMassProd.ini is never written here.
    WriteFile(Program() / "log" / "Kestrin.log", "[TestRecord]\nTotalTestCount=9\nNumberOfPass=8\n");
    const std::string path = DefaultSettingsFilePath();
    LoadINISettings(path, setting, window, view);

    const auto messages = dialogs_.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, "Please make sure the file " + path + " exist!\n");
    EXPECT_EQ(messages[0].caption, "Error");
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(messages[0].style, platform::MessageStyle::System);

    // Apart from the two counts the record must equal a cleared one, so no defaults are filled in
    // when the file is missing.
    MPSetting expected{};
    expected.TotalTestCount = 9;
    expected.NumberOfPass = 8;
    EXPECT_EQ(setting, expected);
    EXPECT_EQ(SCSITimeout.load(), 10);
    // Still the value from the reset. An existing file without this key would have set it to 0.
    EXPECT_EQ(FlashType.load(), 255);
    EXPECT_EQ(view.texts.at(C::YieldEdit), "8 / 9");
    // The yield text is the only thing the view was told; no box was enabled, checked or filled.
    EXPECT_EQ(view.calls.size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SettingsReaderTest, WindowsFormNamesAreMissingFiles) {
    // After C++ escapes these are a drive-letter path and a network share path. The message must
    // show the name exactly as it was passed in.
    for (const char* name : {"C:\\DVMassProd.ini", "\\\\server\\share\\DVMassProd.ini"}) {
        dialogs_.Clear();
        LoadINISettings(name, setting, window, view);
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please make sure the file " + std::string(name) + " exist!\n"});
    }
}

TEST_F(SettingsReaderTest, PatternFileNameRules) {
    const std::string folder = (Program() / "").string();  // with the host's separator
    WriteFile(Program() / "sub" / "p.hex", "00");
    struct Case {
        std::string value;
        std::string stored;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"pattern.hex", folder + "pattern.hex", {}},
        {Program().string() + "/sub/p.hex", Program().string() + "/sub/p.hex", {}},
        {"absent.hex", folder + "absent.hex", {"Unable to find the test file : " + folder + "absent.hex"}},
        {"C:\\pat\\p.hex", "C:\\pat\\p.hex", {"Unable to find the test file : C:\\pat\\p.hex"}},
        {"", folder,
         {"Please set write file name in the INI file", "Unable to find the test file : " + folder}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        dialogs_.Clear();
        setting = MPSetting{};
        Load("[setting]\nWriteFileName=" + c.value + "\n");
        EXPECT_EQ(setting.WriteFileName, c.stored);
        EXPECT_EQ(MessageTexts(), c.messages);
    }
}

// Drive C: is one folder on this host, as on the bench.
class DriveCVolumes final : public platform::Volumes {
public:
    explicit DriveCVolumes(std::filesystem::path root) : root_(std::move(root)) {}
    platform::DriveMask LogicalDrives() override { return 1U << 2; }
    platform::DriveType GetDriveType(const std::string&) override { return platform::DriveType::Fixed; }
    std::string WindowsDirectory() override { return "C:\\WINDOWS"; }
    std::optional<platform::DiskGeometry> Geometry(const std::string&) override { return std::nullopt; }
    std::optional<std::uint64_t> FreeBytesForCaller(const std::string&) override { return std::nullopt; }
    platform::VolumeInformation QueryVolumeInformation(const std::string&) override {
        return {platform::kErrorPathNotFound, {}, {}};
    }
    std::optional<std::filesystem::path> HostPath(const std::string& path) override {
        const auto parsed = platform::ParseDrivePath(path);
        if (!parsed || parsed->drive != 'C') return std::nullopt;
        return platform::JoinBelow(root_, *parsed);
    }

private:
    std::filesystem::path root_;
};

TEST_F(SettingsReaderTest, APatternFileOnAMappedDriveIsFoundAsTheRunFindsIt) {
    DriveCVolumes volumes(Work() / "drive_c");
    platform::Services services{.clock = &clock_, .system = &system_, .dialogs = &dialogs_};
    services.volumes = &volumes;
    const platform::ScopedServices scope(services);
    WriteFile(Work() / "drive_c" / "kmp" / "pattern.txt", "00");
    struct Case {
        std::string value;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"C:\\kmp\\pattern.txt", {}},
        {"c:/kmp/pattern.txt", {}},
        {"C:\\kmp\\absent.txt", {"Unable to find the test file : C:\\kmp\\absent.txt"}},
        {"D:\\kmp\\pattern.txt", {"Unable to find the test file : D:\\kmp\\pattern.txt"}},
        {"C:\\kmp", {"Unable to find the test file : C:\\kmp"}},  // a folder is no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        dialogs_.Clear();
        setting = MPSetting{};
        Load("[setting]\nWriteFileName=" + c.value + "\n");
        EXPECT_EQ(setting.WriteFileName, c.value);
        EXPECT_EQ(MessageTexts(), c.messages);
        // The run's own read of the file agrees.
        std::array<std::uint8_t, kPatternBankSize> bank{};
        EXPECT_EQ(LoadHexFile(c.value, bank, 0) != 0, c.messages.empty());
    }
}

TEST_F(SettingsReaderTest, EngineeringBuildValueSticksOnceSet) {
    Load(std::string(kPattern) + "MPVersion=1\n");
    EXPECT_EQ(setting.MPVersion, 1);
    // The same record is loaded again, so the reader sees the earlier 1 and does not let the
    // file's 0 replace it.
    Load(std::string(kPattern) + "MPVersion=0\n");
    EXPECT_EQ(setting.MPVersion, 1);
    EXPECT_TRUE(view.visible.at(C::RDCheck));

    // Only a cleared record forgets the value. Starting from 0, a later file can still turn it on,
    // here with 5, and the number itself is kept.
    setting = MPSetting{};
    Load(std::string(kPattern) + "MPVersion=0\n");
    EXPECT_FALSE(view.visible.at(C::RDCheck));
    Load(std::string(kPattern) + "MPVersion=5\n");
    EXPECT_EQ(setting.MPVersion, 5);
    EXPECT_TRUE(view.visible.at(C::RDCheck));
}

TEST_F(SettingsReaderTest, LogFolderThatCannotBeMadeFailsTheLoad) {
    // A plain file with the folder's name makes creating the folder fail.
    WriteFile(Program() / "log", "a file where the folder should be");
    WriteFile(Program() / "DVMassProd.ini", std::string(kPattern) + "WRLoop=3\n");
    try {
        LoadINISettings(DefaultSettingsFilePath(), setting, window, view);
        // Reached only if no exception came. An exception of another type is not caught here and
        // is reported by the test framework as a failure.
        ADD_FAILURE() << "load went on";
    } catch (const SettingsLoadError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create log directory.");
    }
    // The file holds WRLoop=3, so an unchanged record shows that the folder is dealt with before
    // any key is stored. For the same reason the view sees no call and no message appears.
    EXPECT_EQ(setting, MPSetting{});
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(MessageTexts().empty());
}

}  // namespace
}  // namespace kmp
