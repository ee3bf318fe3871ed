#pragma once
// The settings record of the main window. Every worker gets its own copy when it starts and the
// settings writer takes it by value, so it holds only plain values and fixed-size texts.
#include <array>
#include <cstdint>
#include <type_traits>

#include "device/eeprom_image.h"
#include "device/eeprom_layout.h"
#include "disk/folder_counters.h"
#include "production/fixed_text.h"

namespace kmp {

// Flags hold 0 for off and any other value for on. The comment names the file key where the
// field has one (section/key).
struct MPSetting {
    FixedText<160> WriteFileName;        // setting/WriteFileName: read/write test pattern file
    std::uint8_t nPartitionTblFmt = 0;   // DVEXECUTE/nPartitionTblFmt: 1 GPT, 0 MBR
    std::int32_t WRLoop = 0;             // setting/WRLoop: carried through only
    std::int32_t USBWritePerformance = 0;  // setting: MB/s floor of the measured write speed
    std::int32_t USBReadPerformance = 0;   // setting: MB/s floor of the measured read speed
    std::int32_t TotalTestCount = 0;     // yield file: devices counted
    std::int32_t NumberOfPass = 0;       // yield file: devices passed
    std::int64_t FreeSpace = 0;          // DVEXECUTE: free-space target in bytes
    std::int64_t FreeSpaceRange = 0;     // DVEXECUTE: allowed deviation in bytes
    std::int32_t CapacityCustomize = 0;  // DVEXECUTE: user-defined capacity in GB
    std::int32_t Capacity = 0;           // DVEXECUTE: 0 off, 1 use CapacityCustomize, else GB
    std::int32_t EnFreeSpaceCheck = 0;
    std::int32_t EnPartition = 0;
    std::int32_t EnCloneProduct = 0;
    std::int32_t EnFormat = 0;
    std::int32_t EnRWTest = 0;
    std::int32_t EnEEPROMUpdate = 0;
    std::int32_t EnFWUpdate = 0;
    std::int32_t EnSWCopy = 0;
    std::int32_t EnVenderCheck = 0;
    std::int32_t EnUSB30Check = 0;
    std::int32_t EnUSB31Gen2Check = 0;
    std::int32_t EnFWCheck = 0;
    std::int32_t EnFolderCompare = 0;
    FixedText<80> DiskLabel;             // DVEXECUTE: volume label of the format step
    FixedText<256> FwFileName;           // DVEXECUTE: firmware file
    std::int8_t DiskFormat = 0;          // DVEXECUTE: 0 NTFS, 1 FAT32, 2 exFAT
    std::int32_t FmtSecPerClus = 0;      // DVEXECUTE: cluster size, 0 = default
    std::int32_t ClusterSizeSelectable = 0;  // the file gave a cluster size (0 or more)
    FixedText<256> SwImgPath;            // DVEXECUTE: software image source folder
    FixedText<256> SwDstFolder;          // DVEXECUTE: destination folder on the device
    std::int32_t MPResetWait = 0;        // setting: seconds a re-link waits
    std::int32_t MPPortReset = 0;
    std::int32_t EnBarcodeMode = 0;
    std::int32_t EnKey0SafeRemove = 0;
    std::int32_t EnEPPTypeC = 0;
    std::int32_t EPPPowerGPIODelay = 0;  // ms, read only key
    std::int32_t EPPPowerOnDelay = 0;    // ms, read only key
    std::int32_t EPPPowerOffDelay = 0;   // ms, read only key
    FixedText<10> VenderID;              // DVEEPROM: hexadecimal digits
    FixedText<10> ProductID;             // DVEEPROM: hexadecimal digits
    FixedText<70> StringA;               // DVEEPROM: manufacturer string
    FixedText<70> StringB;               // DVEEPROM: product string
    FixedText<70> String3;               // DVEEPROM: serial number of the next device
    FixedText<70> StringC;               // DVEEPROM: second manufacturer string
    FixedText<12> ProductRevsion;        // DVEEPROM
    std::int32_t ODDSize = 0;            // DVEEPROM
    std::uint8_t StringAInc = 0;
    std::uint8_t StringBInc = 0;
    std::uint8_t String3Inc = 0;
    std::uint8_t StrBFromHDSN = 0;
    std::uint8_t EnSNfromHDDSN = 0;
    EEPROMImage Image{};                 // the image being built
    std::int32_t EnManuProdStrSourceCtl = 0;
    std::int32_t EnInquiryStrSourceCtl = 0;
    std::array<char, 8> InquiryVendor{};    // zero-filled, no terminator needed
    std::array<char, 16> InquiryProduct{};  // zero-filled, no terminator needed
    std::array<char, 32> StringC32{};
    std::array<char, 32> StringB32{};
    std::uint16_t VidValue = 0;
    std::uint16_t PidValue = 0;
    std::array<char, 20> SerialText{};   // SerialLength gives the length
    std::int32_t SerialLength = 0;
    FixedText<10> VerifyVenderID;        // DVEEPROMVERIFY/VenderID
    FixedText<10> VerifyProductID;       // DVEEPROMVERIFY/ProductID
    FixedText<70> VerifyStringA;         // DVEEPROMVERIFY/StringA
    FixedText<70> VerifyStringB;         // DVEEPROMVERIFY/StringB
    FixedText<70> DiskName;              // DVEEPROMVERIFY
    FixedText<70> VolumeLabel;           // DVEEPROMVERIFY
    FixedText<20> HDDFwRev;              // DVEEPROMVERIFY
    std::int32_t EnCheckDiskName = 0;
    std::int32_t EnCheckVolLabel = 0;
    std::int32_t EnCheckHDDFwRev = 0;
    FixedText<72> StringMaxSn;           // DVEEPROM: highest serial number allowed
    std::int32_t TableType = 0;          // DVEEPROM: EEPROM type 1-3 (written only)
    std::uint8_t MapToHDName = 0;
    EEPROMLayout Layout{};
    std::int32_t StringEncoding = 0;     // of the layout: 0, 2 or 3 (see EEPROMLayoutRow)
    std::int32_t StandbyTimer = 0;       // DVEEPROM: minutes
    std::int32_t BarcodeLength = 0;      // DVEEPROM: characters of a scanned serial number
    std::int32_t EEPROMRetry = 0;        // DVEEPROM: EEPROM write tries
    std::int32_t MPVersion = 0;          // setting: 0 engineering build, else locked
    FixedText<32> ProductModel;          // setting
    std::int32_t ShowRWPerf = 0;         // setting
    std::int32_t RWDataSize = 0;         // setting: MB of the measured pass
    float PerfShift = 0.0F;              // setting: factor on the measured speeds
    FolderCounters Folders{};            // bAdvenceCompare: DVEXECUTE/bAdvenceCompare
    std::int32_t EnPD = 0;               // 340PDswitch/EnPD, read only
    std::int32_t EnLoopDebug = 0;        // LoopDebug/EnLoopDebug, read only

    friend bool operator==(const MPSetting&, const MPSetting&) = default;
};

static_assert(std::is_trivially_copyable_v<MPSetting>, "the record is copied whole into every worker");

}  // namespace kmp
