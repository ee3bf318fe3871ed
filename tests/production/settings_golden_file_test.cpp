// A settings file written by hand with every section and key name the program knows, each with
// a value other than its default: read into the record, then written into a new file that must
// match a second hand-written text. The names are spelled here, not taken from the program's
// key table, so a misspelled or missing key in that table fails this test.
#include <gtest/gtest.h>

#include <string>

#include "device/process_values.h"
#include "production/process_settings.h"
#include "production/settings_file.h"
#include "settings_fixture.h"

namespace kmp {
namespace {

using C = SettingsControl;

// 94 keys: 29 in "setting" (6 read only), 25 in "DVEXECUTE", 28 in "DVEEPROM", 10 in
// "DVEEPROMVERIFY", one each in "340PDswitch" and "LoopDebug" (read only).
std::string GoldenFile(const char* barcodeMode) {
    // Lines end in LF here, while the writer produces CR LF, so the reader is shown to accept the
    // plain form. Some values are chosen to come back changed: TableType=1, EnSNfromHDDSN=5 and
    // StrBFromHDSN=7 are not stored as given. The barcode mode is a parameter because it decides
    // what becomes of MPAutorun.
    return std::string(
               "[setting]\n"
               "USBWritePerformance=11\n"
               "USBReadPerformance=12\n"
               "ShowRWPerf=1\n"
               "WriteFileName=pattern.hex\n"
               "ProductModel=MODEL-7\n"
               "WRLoop=13\n"
               "RWDataSize=14\n"
               "EEPROMOnly=1\n"
               "SupportODD=1\n"
               "CheckMaxSn=1\n"
               "MPVersion=2\n"
               "MPSafeRemove=1\n"
               "MPEEPROMToLog=1\n"
               "PerfShift=1.5\n"
               "MPPassLabel=-1\n"
               "MPAutorun=1\n"
               "MPResetWait=45\n"
               "MPSnAToZ=1\n"
               "MPPortReset=1\n"
               "EnBarcodeMode=") +
           barcodeMode +
           "\n"
           "EnKey0SafeRemove=1\n"
           "SCSITimeout=25\n"
           "EnEPPTypeC=1\n"
           "EPPPowerGPIODelay=101\n"
           "EPPPowerOnDelay=102\n"
           "EPPPowerOffDelay=103\n"
           "MPDevCount=4\n"
           "MPEEPROMAtHDD=1\n"
           "MPBrevikCustomer=1\n"
           "[DVEXECUTE]\n"
           "CapacityCustomize=640\n"
           "Capacity=250\n"
           "FreeSpace=7999999999999\n"
           "FreeSpaceRange=-4096\n"
           "EnFreeSpaceCheck=1\n"
           "EnPartition=1\n"
           "nPartitionTblFmt=1\n"
           "EnFormat=1\n"
           "EnRWTest=1\n"
           "EnEEPROMUpdate=1\n"
           "EnFWUpdate=1\n"
           "DiskFormat=2\n"
           "DiskLabel=PRODUCT DISK\n"
           "FwFileName=/fw/image.bin\n"
           "FmtSecPerClus=32768\n"
           "EnVenderCheck=1\n"
           "EnUSB30Check=1\n"
           "EnUSB31Gen2Check=1\n"
           "EnSWCopy=1\n"
           "SwImgPath=/images/sw\n"
           "SwDstFolder=tools\n"
           "EnFWCheck=1\n"
           "EnFolderCompare=1\n"
           "bAdvenceCompare=1\n"
           "EnCloneProduct=1\n"
           "[DVEEPROM]\n"
           "TableType=1\n"
           "MapToHDName=1\n"
           "EnSNfromHDDSN=5\n"
           "StrBFromHDSN=7\n"
           "VenderID=1A2B\n"
           "ProductID=3C4D\n"
           "StringA=Maker Inc.\n"
           "StringB=Portable Drive\n"
           "StringC=Maker Two\n"
           "String3=SN000123\n"
           "StringAInc=1\n"
           "StringBInc=1\n"
           "String3Inc=1\n"
           "FlashType=-2\n"
           "StringMaxSn=SN999999\n"
           "EEPROMRetry=4\n"
           "DVN904KWA=1\n"
           "DVN904VLHDD=1\n"
           "StandbyTimer=15\n"
           "DV186PWMode=1\n"
           "ProductRevsion=0102\n"
           "ODDSize=700\n"
           "EnMultiSec=2\n"
           "EnOver2TBMulLun=1\n"
           "EnManuProdStrSourceCtl=1\n"
           "EnInquiryStrSourceCtl=1\n"
           "EnDVR228StandbyTime=2\n"
           "BarcodeLength=12\n"
           "[DVEEPROMVERIFY]\n"
           "VenderID=5E6F\n"
           "ProductID=7081\n"
           "StringA=Verify A\n"
           "StringB=Verify B\n"
           "DiskName=ATA DISK\n"
           "EnCheckDiskName=1\n"
           "VolumeLabel=LABEL\n"
           "EnCheckVolLabel=1\n"
           "HDDFwRev=FW12\n"
           "EnCheckHDDFwRev=1\n"
           "[340PDswitch]\n"
           "EnPD=1\n"
           "[LoopDebug]\n"
           "EnLoopDebug=1\n";
}

// What the writer puts into a new file: the written keys only, in order, with CR LF.
std::string ExpectedWrittenFile(const std::string& patternPath, const char* autorun, const char* barcodeMode) {
    // Differs from the input beyond line ends. The pattern path is the full one the reader stored,
    // TableType is 3, and the two flags given as 5 and 7 are written as 1. The keys from
    // EPPPowerGPIODelay to MPBrevikCustomer and the last two sections are absent because they are
    // only read. A key added to the writer must be added here in the same position.
    std::string text = std::string(
                           "[setting]\r\n"
                           "USBWritePerformance=11\r\n"
                           "USBReadPerformance=12\r\n"
                           "ShowRWPerf=1\r\n"
                           "WriteFileName=") +
                       patternPath +
                       "\r\n"
                       "ProductModel=MODEL-7\r\n"
                       "WRLoop=13\r\n"
                       "RWDataSize=14\r\n"
                       "EEPROMOnly=1\r\n"
                       "SupportODD=1\r\n"
                       "CheckMaxSn=1\r\n"
                       "MPVersion=2\r\n"
                       "MPSafeRemove=1\r\n"
                       "MPEEPROMToLog=1\r\n"
                       "PerfShift=1.5\r\n"
                       "MPPassLabel=-1\r\n"
                       "MPAutorun=" +
                       autorun +
                       "\r\n"
                       "MPResetWait=45\r\n"
                       "MPSnAToZ=1\r\n"
                       "MPPortReset=1\r\n"
                       "EnBarcodeMode=" +
                       barcodeMode +
                       "\r\n"
                       "EnKey0SafeRemove=1\r\n"
                       "SCSITimeout=25\r\n"
                       "EnEPPTypeC=1\r\n"
                       "[DVEXECUTE]\r\n"
                       "CapacityCustomize=640\r\n"
                       "Capacity=250\r\n"
                       "FreeSpace=7999999999999\r\n"
                       "FreeSpaceRange=-4096\r\n"
                       "EnFreeSpaceCheck=1\r\n"
                       "EnPartition=1\r\n"
                       "nPartitionTblFmt=1\r\n"
                       "EnFormat=1\r\n"
                       "EnRWTest=1\r\n"
                       "EnEEPROMUpdate=1\r\n"
                       "EnFWUpdate=1\r\n"
                       "DiskFormat=2\r\n"
                       "DiskLabel=PRODUCT DISK\r\n"
                       "FwFileName=/fw/image.bin\r\n"
                       "FmtSecPerClus=32768\r\n"
                       "EnVenderCheck=1\r\n"
                       "EnUSB30Check=1\r\n"
                       "EnUSB31Gen2Check=1\r\n"
                       "EnSWCopy=1\r\n"
                       "SwImgPath=/images/sw\r\n"
                       "SwDstFolder=tools\r\n"
                       "EnFWCheck=1\r\n"
                       "EnFolderCompare=1\r\n"
                       "bAdvenceCompare=1\r\n"
                       "EnCloneProduct=1\r\n"
                       "[DVEEPROM]\r\n"
                       "TableType=3\r\n"
                       "MapToHDName=1\r\n"
                       "EnSNfromHDDSN=1\r\n"
                       "StrBFromHDSN=1\r\n"
                       "VenderID=1A2B\r\n"
                       "ProductID=3C4D\r\n"
                       "StringA=Maker Inc.\r\n"
                       "StringB=Portable Drive\r\n"
                       "StringC=Maker Two\r\n"
                       "String3=SN000123\r\n"
                       "StringAInc=1\r\n"
                       "StringBInc=1\r\n"
                       "String3Inc=1\r\n"
                       "FlashType=-2\r\n"
                       "StringMaxSn=SN999999\r\n"
                       "EEPROMRetry=4\r\n"
                       "DVN904KWA=1\r\n"
                       "DVN904VLHDD=1\r\n"
                       "StandbyTimer=15\r\n"
                       "DV186PWMode=1\r\n"
                       "ProductRevsion=0102\r\n"
                       "ODDSize=700\r\n"
                       "EnMultiSec=2\r\n"
                       "EnOver2TBMulLun=1\r\n"
                       "EnManuProdStrSourceCtl=1\r\n"
                       "EnInquiryStrSourceCtl=1\r\n"
                       "EnDVR228StandbyTime=2\r\n"
                       "BarcodeLength=12\r\n"
                       "[DVEEPROMVERIFY]\r\n"
                       "VenderID=5E6F\r\n"
                       "ProductID=7081\r\n"
                       "StringA=Verify A\r\n"
                       "StringB=Verify B\r\n"
                       "DiskName=ATA DISK\r\n"
                       "EnCheckDiskName=1\r\n"
                       "VolumeLabel=LABEL\r\n"
                       "EnCheckVolLabel=1\r\n"
                       "HDDFwRev=FW12\r\n"
                       "EnCheckHDDFwRev=1\r\n";
    return text;
}

// Each test gets its own record, window settings and view, so the two loads cannot influence each
// other; the process-wide values are covered by the base class.
class SettingsGoldenFileTest : public test::ProgramFolderTest {
protected:
    void Load(const std::string& content) {
        // The file named by WriteFileName must exist, since otherwise the load shows a message and
        // the check for no messages fails. Its content does not matter here.
        WriteFile(Program() / "pattern.hex", "00");
        WriteFile(Program() / "golden.ini", content);
        LoadINISettings((Program() / "golden.ini").string(), setting, window, view);
    }

    MPSetting setting{};
    MainWindowSettings window;
    test::RecordingSettingsView view;
};

// One load feeds both halves of the test: first the fields are compared with the hand-written
// values, then the same record is written out. The writer is given no view, so its text can come
// only from the record, the window settings and the process-wide values.
TEST_F(SettingsGoldenFileTest, EveryKeyIsReadIntoItsFieldAndWrittenBackUnderItsName) {
    Load(GoldenFile("1"));
    EXPECT_TRUE(MessageTexts().empty());
    const MPSetting& s = setting;
    const std::string pattern = (Program() / "pattern.hex").string();

    // setting
    EXPECT_EQ(s.USBWritePerformance, 11);
    EXPECT_EQ(s.USBReadPerformance, 12);
    EXPECT_EQ(s.ShowRWPerf, 1);
    // The same key lands in two places, the record and the window settings, and both must be
    // filled.
    EXPECT_EQ(window.ShowRWPerf, 1);
    // The file gives a bare name; the reader stores it joined to the program folder, and this full
    // path is also what the writer puts out later.
    EXPECT_EQ(s.WriteFileName.Str(), pattern);
    EXPECT_EQ(s.ProductModel, "MODEL-7");
    EXPECT_EQ(s.WRLoop, 13);
    EXPECT_EQ(s.RWDataSize, 14);
    // This and the other values read with load() live outside the record. The fixture reset
    // EEPROMOnly to 0, so a 1 here must come from the file.
    EXPECT_EQ(EEPROMOnly.load(), 1);
    EXPECT_EQ(window.SupportODD, 1);
    EXPECT_EQ(window.CheckMaxSn, 1);
    EXPECT_EQ(s.MPVersion, 2);
    EXPECT_EQ(MPSafeRemove.load(), 1);
    EXPECT_EQ(MPEEPROMToLog.load(), 1);
    // 1.5 has an exact binary form, so comparing floats for equality is sound.
    EXPECT_EQ(s.PerfShift, 1.5F);
    EXPECT_EQ(MPPassLabel.load(), -1);
    EXPECT_EQ(window.MPAutorun, 0);  // barcode mode stops automatic start
    EXPECT_EQ(s.MPResetWait, 45);
    EXPECT_EQ(MPSnAToZ.load(), 1);
    EXPECT_EQ(s.MPPortReset, 1);
    EXPECT_EQ(s.EnBarcodeMode, 1);
    EXPECT_EQ(s.EnKey0SafeRemove, 1);
    EXPECT_EQ(SCSITimeout.load(), 25);
    EXPECT_EQ(s.EnEPPTypeC, 1);
    // The golden file has no key of this name. The flag was reset to 0 and follows from
    // EnEPPTypeC=1.
    EXPECT_EQ(FixtureWalkFlag.load(), 1);
    EXPECT_EQ(s.EPPPowerGPIODelay, 101);
    EXPECT_EQ(s.EPPPowerOnDelay, 102);
    EXPECT_EQ(s.EPPPowerOffDelay, 103);
    EXPECT_EQ(window.MPDevCount, 4);
    EXPECT_EQ(MPEEPROMAtHDD.load(), 1);
    EXPECT_EQ(MPBrevikCustomer.load(), 1);

    // DVEXECUTE
    EXPECT_EQ(s.CapacityCustomize, 640);
    EXPECT_EQ(s.Capacity, 250);
    // Too large for 32 bits, so a reader that narrowed the number on the way would fail here. The
    // range on the next line is negative to show that the sign survives as well.
    EXPECT_EQ(s.FreeSpace, 7'999'999'999'999);
    EXPECT_EQ(s.FreeSpaceRange, -4096);
    EXPECT_EQ(s.EnFreeSpaceCheck, 1);
    // EnFreeSpaceCheck is also mirrored into a process-wide value, which the fixture had set to 0.
    EXPECT_EQ(FreeSpaceCheckOn.load(), 1);
    EXPECT_EQ(s.EnPartition, 1);
    EXPECT_EQ(s.nPartitionTblFmt, 1);
    EXPECT_EQ(s.EnFormat, 1);
    EXPECT_EQ(s.EnRWTest, 1);
    EXPECT_EQ(s.EnEEPROMUpdate, 1);
    EXPECT_EQ(s.EnFWUpdate, 1);
    EXPECT_EQ(s.DiskFormat, 2);
    EXPECT_EQ(s.DiskLabel, "PRODUCT DISK");
    EXPECT_EQ(s.FwFileName, "/fw/image.bin");
    EXPECT_EQ(s.FmtSecPerClus, 32768);
    // Derived rather than read: a cluster size of 32768 in the file makes the choice available.
    // The golden file has no key for it, and none is written.
    EXPECT_EQ(s.ClusterSizeSelectable, 1);
    EXPECT_EQ(s.EnVenderCheck, 1);
    EXPECT_EQ(s.EnUSB30Check, 1);
    EXPECT_EQ(s.EnUSB31Gen2Check, 1);
    EXPECT_EQ(s.EnSWCopy, 1);
    EXPECT_EQ(s.SwImgPath, "/images/sw");
    EXPECT_EQ(s.SwDstFolder, "tools");
    EXPECT_EQ(s.EnFWCheck, 1);
    EXPECT_EQ(s.EnFolderCompare, 1);
    // This key belongs to DVEXECUTE like its neighbours but is stored in the nested Folders part
    // of the record.
    EXPECT_EQ(s.Folders.bAdvenceCompare, 1);
    EXPECT_EQ(s.EnCloneProduct, 1);

    // DVEEPROM
    EXPECT_EQ(s.TableType, 3);  // every load selects type 3
    EXPECT_EQ(s.MapToHDName, 1);
    // The file says 5 here and 7 on the next key; both are kept as plain on/off flags. The
    // original numbers are lost, which is why the written file shows 1 for each.
    EXPECT_EQ(s.EnSNfromHDDSN, 1);
    EXPECT_EQ(s.StrBFromHDSN, 1);
    EXPECT_EQ(s.VenderID, "1A2B");
    EXPECT_EQ(s.ProductID, "3C4D");
    EXPECT_EQ(s.StringA, "Maker Inc.");
    EXPECT_EQ(s.StringB, "Portable Drive");
    EXPECT_EQ(s.StringC, "Maker Two");
    EXPECT_EQ(s.String3, "SN000123");
    EXPECT_EQ(s.StringAInc, 1);
    EXPECT_EQ(s.StringBInc, 1);
    EXPECT_EQ(s.String3Inc, 1);
    // The file says -2, and only the low 8 bits are kept: 256 - 2 = 254. The writer turns this
    // back into a signed number, so the written line reads FlashType=-2 again.
    EXPECT_EQ(FlashType.load(), 254);
    EXPECT_EQ(s.StringMaxSn, "SN999999");
    EXPECT_EQ(s.EEPROMRetry, 4);
    EXPECT_EQ(DVN904KWA.load(), 1);
    EXPECT_EQ(DVN904VLHDD.load(), 1);
    EXPECT_EQ(s.StandbyTimer, 15);
    EXPECT_EQ(DV186PWMode.load(), 1);
    // Held as text, so the leading zero survives; as a number it would come back as 102.
    EXPECT_EQ(s.ProductRevsion, "0102");
    EXPECT_EQ(s.ODDSize, 700);
    // Unlike the on/off flags above, this value keeps its number, so 2 must not collapse to 1.
    // EnDVR228StandbyTime below behaves the same way.
    EXPECT_EQ(EnMultiSec.load(), 2);
    EXPECT_EQ(EnOver2TBMulLun.load(), 1);
    EXPECT_EQ(s.EnManuProdStrSourceCtl, 1);
    EXPECT_EQ(s.EnInquiryStrSourceCtl, 1);
    EXPECT_EQ(EnDVR228StandbyTime.load(), 2);
    EXPECT_EQ(s.BarcodeLength, 12);
    // Barcode mode is on in this load, so the barcode length also limits the serial number box. If
    // the reader never set a limit, at() throws and the test fails.
    EXPECT_EQ(view.maxLengths.at(C::String3Edit), 12);

    // DVEEPROMVERIFY, 340PDswitch, LoopDebug
    EXPECT_EQ(s.VerifyVenderID, "5E6F");
    EXPECT_EQ(s.VerifyProductID, "7081");
    EXPECT_EQ(s.VerifyStringA, "Verify A");
    EXPECT_EQ(s.VerifyStringB, "Verify B");
    EXPECT_EQ(s.DiskName, "ATA DISK");
    EXPECT_EQ(s.EnCheckDiskName, 1);
    EXPECT_EQ(s.VolumeLabel, "LABEL");
    EXPECT_EQ(s.EnCheckVolLabel, 1);
    EXPECT_EQ(s.HDDFwRev, "FW12");
    EXPECT_EQ(s.EnCheckHDDFwRev, 1);
    // EnPD and EnLoopDebug can be checked only here, as neither appears in the written file.
    EXPECT_EQ(s.EnPD, 1);
    EXPECT_EQ(s.EnLoopDebug, 1);

    // A bare file name is enough: the writer places it in the program folder, where the next line
    // reads it back.
    WriteINISettings("written.ini", setting, window);
    // The whole text is compared, so order, spelling, line ends and extra keys all count.
    // MPAutorun is expected as 0 although the input said 1, because the load cleared it in the
    // window settings and the writer uses that value.
    EXPECT_EQ(ReadFile(Program() / "written.ini"), ExpectedWrittenFile(pattern, "0", "1"));
}

// Barcode mode off: the automatic start is read as the file gives it and written back so.
TEST_F(SettingsGoldenFileTest, WithoutBarcodeModeTheAutomaticStartIsReadAndWrittenBack) {
    // Same input as the test above apart from EnBarcodeMode, which makes barcode mode the only
    // possible cause of the different automatic start.
    Load(GoldenFile("0"));
    EXPECT_EQ(window.MPAutorun, 1);
    EXPECT_EQ(setting.EnBarcodeMode, 0);
    WriteINISettings("written.ini", setting, window);
    // Only the MPAutorun and EnBarcodeMode lines differ from the text expected in the first test,
    // now 1 and 0.
    EXPECT_EQ(ReadFile(Program() / "written.ini"),
              ExpectedWrittenFile((Program() / "pattern.hex").string(), "1", "0"));
}

}  // namespace
}  // namespace kmp
