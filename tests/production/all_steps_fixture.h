#pragma once
// A pass with every worker step on: verification, USB 3 check, firmware check and update,
// EEPROM update, re-link by reset, partition, FAT32 format, read/write test, software copy and
// folder compare, on bridges of chip code 19 with a serial NOR flash.
#include <fstream>
#include <string>
#include <vector>

#include "device/firmware_buffer.h"
#include "device/flash_crc.h"
#include "production/firmware_stage.h"
#include "production_run_fixture.h"
#include "sim/flash_bridge_engine.h"
#include "sim/flash_serial_nor.h"

namespace kmp::test {

class AllStepsBench : public ProductionRunFixture {
public:
    AllStepsBench() {
        stage = FirmwareAndEEPROMStage;
        flashPart = "PM25LV040";
        settings.EnFWUpdate = 1;
        settings.EnFWCheck = 1;
        settings.EnCheckDiskName = 1;
        settings.DiskName = "Kestrin d186 Bridge";
        settings.EnCheckHDDFwRev = 1;
        settings.HDDFwRev = "1.00";
        settings.EnPartition = 1;
        settings.EnFormat = 1;
        settings.DiskLabel = "KESTRIN";
        settings.EnRWTest = 1;
        settings.RWDataSize = 2;
        settings.PerfShift = 1.0F;
        settings.EnSWCopy = 1;
        settings.EnFolderCompare = 1;
        settings.Folders.bAdvenceCompare = 1;  // the compare reads every byte back
        settings.SwImgPath = "C:\\img";
        settings.SwDstFolder = "img";
        controls.PartitionShown = true;
        controls.FormatShown = true;
        controls.RWTestShown = true;
        controls.SWCopyShown = true;
        controls.FolderCompareShown = true;
        controls.FormatTypeIndex = 1;  // FAT32
        FreeSpaceCheckOn.store(0);
        WriteHostFile(OnDriveC("img/setup.exe"), 3000);
        WriteHostFile(OnDriveC("img/data/a.bin"), 70000, 'a');
        WriteHostFile(OnDriveC("img/data/b.bin"), 10, 'b');
        const auto firmware = bench().WorkDir() / "fw.bin";
        std::ofstream out(firmware, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < 0xC000; ++i) firmware_.push_back(static_cast<std::uint8_t>((i * 7 + 3) & 0xFF));
        out.write(reinterpret_cast<const char*>(firmware_.data()), static_cast<std::streamsize>(firmware_.size()));
        out.close();
        settings.FwFileName = firmware.string();
    }
    ~AllStepsBench() override {
        FreeSpaceCheckOn.store(0);
        ClearFirmwareImage();
    }
    void TestBody() override {}

    // `count` bridges on root-hub ports 1..count, each with a drive letter.
    void PlacePorts(std::uint32_t count) {
        for (std::uint32_t p = 1; p <= count; ++p) {
            // The device already runs the file's firmware, so that the check before the update passes.
            // The check compares the image and wants its CRC-16 at BFFEh.
            std::vector<std::uint8_t> image = firmware_;
            const std::uint16_t crc = Crc16Block(std::span(image).first(0xBFFC), 0);
            image[0xBFFE] = static_cast<std::uint8_t>(crc >> 8);
            image[0xBFFF] = static_cast<std::uint8_t>(crc);
            sim::SerialEngineOf(AddPort(p, "d186"))->WithFlash([&](sim::SerialNorFlash& nor) { nor.Fill(0, image); });
        }
        AddLetters();
    }

private:
    std::vector<std::uint8_t> firmware_;
};

}  // namespace kmp::test
