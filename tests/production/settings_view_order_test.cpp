/*
 * Loads small settings files from a program folder through LoadINISettings and checks, with a
 * recording view, what the controls receive and in which order. Load writes the file and fills the
 * record, the window settings and the view that the fixture shares with its tests. The tests then
 * read end states from the view's maps, or use At to turn call texts into positions in the call
 * list and compare those. Tests that load several files start each one with an empty view.
 */
#include <gtest/gtest.h>

#include <string>

#include "production/settings_file.h"
#include "settings_fixture.h"

namespace kmp {
namespace {

using C = SettingsControl;

class SettingsViewOrderTest : public test::ProgramFolderTest {
protected:
    // The content follows directly on the [setting] section, so keys before its first header
    // belong to that section. The pattern file is written first, so that WriteFileName names a
    // file that exists during the load.
    void Load(const std::string& content) {
        WriteFile(Program() / "pattern.hex", "00");
        WriteFile(Program() / "DVMassProd.ini", "[setting]\nWriteFileName=pattern.hex\n" + content);
        LoadINISettings(DefaultSettingsFilePath(), setting, window, view);
    }
    // EXPECT_GE records a failure without ending the test, so a missing call is reported by its
    // text.
    [[nodiscard]] long At(std::string_view call) const {
        const long index = view.IndexOf(call);
        EXPECT_GE(index, 0) << "no call " << call;
        return index;
    }

    MPSetting setting{};
    MainWindowSettings window;
    test::RecordingSettingsView view;
};

TEST_F(SettingsViewOrderTest, ExclusivePairsLoadWithTheLaterMemberCheckedAndTheRecordKeepsBoth) {
    Load("[DVEXECUTE]\nEnFWUpdate=1\nEnFWCheck=1\nEnEEPROMUpdate=1\nEnVenderCheck=1\nEnUSB30Check=1\n"
         "EnUSB31Gen2Check=1\n");
    EXPECT_FALSE(view.IsChecked(C::FWUpdateCheckBox));
    EXPECT_TRUE(view.IsChecked(C::FWCheckBox));
    EXPECT_FALSE(view.IsChecked(C::EEPROMCheckBox));
    EXPECT_TRUE(view.IsChecked(C::EEPROMVerifyBox));
    EXPECT_FALSE(view.IsChecked(C::enU3CheckBox));
    EXPECT_TRUE(view.IsChecked(C::enU31Gen2CheckBox));
    // The groups followed the boxes as they stood when they were set.
    EXPECT_TRUE(view.visible.at(C::EEPROMSettingGroup));
    EXPECT_TRUE(view.visible.at(C::EEVerifyGroup));

    // The exclusion acts on the boxes alone: FWUpdateCheckBox is cleared above, while EnFWUpdate
    // still holds the 1 from the file.
    EXPECT_EQ(setting.EnFWUpdate, 1);
    EXPECT_EQ(setting.EnFWCheck, 1);
    EXPECT_EQ(setting.EnEEPROMUpdate, 1);
    EXPECT_EQ(setting.EnVenderCheck, 1);
    EXPECT_EQ(setting.EnUSB30Check, 1);
    EXPECT_EQ(setting.EnUSB31Gen2Check, 1);
}

TEST_F(SettingsViewOrderTest, FormatTakesPartitionWithItAndEnablesItsControls) {
    struct Case {
        const char* keys;
        bool partition;
        bool formatControls;
    };
    // The first row has EnPartition=0 and still expects the partition box checked, because
    // EnFormat=1 brings it along. The second row shows that it does not work the other way:
    // partition alone leaves the format controls disabled.
    const Case cases[] = {
        {"EnFormat=1\nEnPartition=0\n", true, true},
        {"EnFormat=0\nEnPartition=1\n", true, false},
        {"EnFormat=0\nEnPartition=0\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Only the view starts afresh; the record carries over from the row before, so each row
        // gives both keys.
        view = test::RecordingSettingsView{};
        Load(std::string("[DVEXECUTE]\n") + c.keys);
        EXPECT_EQ(view.IsChecked(C::PartitionCheckBox), c.partition);
        EXPECT_EQ(view.enabled.at(C::VolumeLabeledEdit), c.formatControls);
        EXPECT_EQ(view.enabled.at(C::FmtTypeComboBox), c.formatControls);
        EXPECT_LT(At("check PartitionCheckBox"), At("check FormatCheckBox"));
    }
}

TEST_F(SettingsViewOrderTest, CallsFollowTheReadingOrder) {
    Load("EnEPPTypeC=0\n[DVEEPROM]\nEnManuProdStrSourceCtl=1\nEnInquiryStrSourceCtl=0\n");
    // The yield is shown before anything of the settings file.
    EXPECT_EQ(view.calls.front(), "text YieldEdit=0 / 0");
    // Other calls may stand between two steps. Comparing neighbours is enough to fix the order of
    // the whole list.
    const long sequence[] = {
        At("visible ProdModalPanel=0"),
        At("visible RDCheck=0"),
        At("caption ExecuteBtn=START"),
        At("StopFixtureTimer"),
        At("text CapacityUserDefEdit=0"),
        At("item CapChkCmbx=0"),
        At("text FreeSpaceEdit=Don't Care"),
        At("check PartitionCheckBox"),
        At("visible FmtSecPerClusCbox=0"),
        At("check FormatCheckBox"),
        At("check EEPROMCheckBox"),
        At("check GPTCheckBox"),
        At("item EEPROMType=2"),
        At("check StrA2DiskStrChk"),
        At("check ManuProdSosctlchk=1"),
        At("ManuProdSosctlchkClick"),
        At("check InquirySosctlchk=0"),
        At("InquirySosctlchkClick"),
        At("EEPROMTypeChange"),
        At("text VendorIDEdit"),
        At("text StringAEdit=Dorvane"),
        At("visible EnableUSBFirst=0"),
        At("check EEPROMVerifyBox"),
        At("check enU3CheckBox"),
        At("check enU31Gen2CheckBox"),
    };
    for (std::size_t i = 1; i < std::size(sequence); ++i) {
        EXPECT_LT(sequence[i - 1], sequence[i]) << "step " << i << ": " << view.calls[static_cast<std::size_t>(sequence[i])];
    }
}

TEST_F(SettingsViewOrderTest, HandEditedFilesLoadWhatCanBeRead) {
    struct Case {
        const char* name;
        std::string content;
        std::int32_t wrLoop;
        const char* string3;
    };
    // The length 5 is given because the bytes begin with a zero, which would otherwise end the
    // string at once.
    std::string binary = "[DVEEPROM]\nString3=B";
    binary += std::string("\0\x01\x7f\x80\xff", 5);
    binary += "\n\xfe\xfe\xfe\n[setting]\nWRLoop=4\n";
    // The first section of a name counts, and in it the first key: the duplicates row gives 3, not
    // 4 or 5, and "first", not "second". That is also why WRLoop=2 in the garbage row is passed
    // over, as it stands in a second [setting] section, and the result is 7, the same as with no
    // key at all. A value starts after the first equals sign, so "String3==twice" gives "=twice".
    const Case cases[] = {
        {"garbage lines", "this is no key\n=no name\n]][[\n[DVEEPROM]\nString3==twice\n[setting]\nWRLoop=2\n", 7,
         "=twice"},
        {"binary bytes", binary, 7, "B"},
        {"long lines", std::string(200000, 'z') + "\nWRLoop=" + std::string(5000, '9') + "\n[DVEEPROM]\nString3=" +
                           std::string(100000, 'S') + "\n",
         7, nullptr},
        {"duplicates", "WRLoop=3\nWRLoop=4\n[setting]\nWRLoop=5\n[DVEEPROM]\nString3=first\n[dveeprom]\nString3=second\n",
         3, "first"},
        {"keys before any section", "", 7, "012345"},
        {"CRLF endings", "WRLoop=6\r\n[DVEEPROM]\r\nString3=crlf\r\n", 6, "crlf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setting = MPSetting{};
        view = test::RecordingSettingsView{};
        dialogs_.Clear();
        // Load always opens with a header, so this row writes its own file to get keys above the
        // first one. It uses the pattern.hex that the rows before it left in the folder, so it
        // cannot come first.
        if (std::string_view(c.name) == "keys before any section") {
            WriteFile(Program() / "DVMassProd.ini", "WRLoop=1\nString3=x\n[setting]\nWriteFileName=pattern.hex\n");
            LoadINISettings(DefaultSettingsFilePath(), setting, window, view);
        } else {
            Load(c.content);
        }
        EXPECT_EQ(setting.WRLoop, c.wrLoop);
        if (c.string3 != nullptr) {
            EXPECT_EQ(setting.String3, c.string3);
        }
        // The 100000 characters of the long row must be cut so that the last byte of the field
        // stays zero. That row has no expected text, so this is its check on String3.
        EXPECT_EQ(setting.String3.bytes.back(), '\0');
        EXPECT_EQ(setting.WriteFileName, (Program() / "pattern.hex").string());
        EXPECT_TRUE(MessageTexts().empty());
    }
}

}  // namespace
}  // namespace kmp
