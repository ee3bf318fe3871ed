// One update per chip family from a generated file that the file rules accept, loaded as the
// run loads it, then judged by the firmware check. Where update and check disagree by design
// the row says so: chip 7's simple path writes the disk area, which the check does not read.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <numeric>

#include "device/eeprom_image.h"
#include "device/firmware_buffer.h"
#include "device/firmware_check.h"
#include "device/firmware_file.h"
#include "device/firmware_image_11_13.h"
#include "device/firmware_image_19_20.h"
#include "device/flash_update.h"
#include "sim/disk_resident_area.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

EEPROMImage Image() {
    EEPROMImage image{};
    std::iota(image.begin(), image.end(), std::uint8_t{0x30});
    image[126] = kGuardPair[0];
    image[127] = kGuardPair[1];
    return image;
}

ConfigBlock Block() {
    ConfigBlock block{};
    std::iota(block.begin(), block.end(), std::uint8_t{0x50});
    block[254] = kGuardPair[0];
    block[255] = kGuardPair[1];
    return block;
}

// A file of `size` bytes whose header at `position` carries `model` from byte 4 on.
Bytes MakeFile(std::size_t size, std::size_t position, std::string_view model, std::uint32_t seed) {
    Bytes file = test::PatternBytes(size, seed);
    // Ten header bytes become spaces before the text goes in, so pattern bytes cannot complete a
    // model text or a head mark by chance. With position BFF0h the text starts at BFF4h. The size
    // must be at least position + 10.
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(position),
              file.begin() + static_cast<std::ptrdiff_t>(position + 10), std::uint8_t{0x20});
    std::copy(model.begin(), model.end(), file.begin() + static_cast<std::ptrdiff_t>(position + 4));
    return file;
}

// The file's text need not name the bridge's model: chip 11 runs on d846 and takes a file marked
// 871. The last field is what VerifyFirmware must return after the update, 0 in the chip 7 row.
struct Family {
    const char* name;
    ChipCode chip;
    std::string model;
    bool parallel;
    Bytes file;
    std::function<int(const std::string&)> update;
    int checkResult;
};

class FamilyUpdate : public test::FlashFixture {
protected:
    // The updates read the shared image buffer, so it is emptied after each test.
    ~FamilyUpdate() override { ClearFirmwareImage(); }

    std::string AddBridge(const Family& f) {
        sim::BridgeConfig config;
        config.model = f.model;
        config.usb.serial = "FAM" + std::to_string(bench().BridgeCount());
        config.answersSat = true;
        if (f.parallel) {
            config.flash = sim::ParallelFlashFactory(*sim::FindParallelFlashChip("SST39VF040"), bench().Clock());
        } else {
            config.flash = sim::SerialFlashFactory(*sim::FindSerialFlashChip("PM25LV040"), bench().Clock());
        }
        // Each bridge gets a disk, but it is the chip 7 row that needs it: the last assertions
        // look for the written image there.
        sim::AtaDriveConfig disk;
        disk.sectors = 0x40000;
        config.master = disk;
        return bench().AddBridge(std::move(config)).InterfacePath();
    }
    std::string WriteFile(const Bytes& bytes, const std::string& name) {
        const auto file = bench().WorkDir() / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
};

TEST_F(FamilyUpdate, EachFamilyFromAnAcceptedFile) {
    const EEPROMImage image = Image();
    const ConfigBlock block = Block();
    const std::array<std::uint8_t, 4> revision = {'0', '1', '0', '0'};
    ParFlashRecord record;
    record.vendorId = "0BDA";
    record.productId = "2745";
    record.manufacturer = "Maker";
    record.product = "Disk";
    record.serial = "0001";
    // The lambdas capture image, block, record and revision by reference, which holds because
    // those are declared before the vector and outlive it. The chip 7 row must stay last, since
    // the checks after the loop use families.back() and the last bridge.
    const std::vector<Family> families = {
        {"4, simple path", 4, "d768", false, MakeFile(0x8000, 0, "7680", 1),
         [](const std::string& p) { return UpdateFirmware(p, 4, 0); }, 1},
        {"4, combined 48 KB", 4, "d768", false, MakeFile(0x8000, 0, "7680", 2),
         [&](const std::string& p) { return UpdateSpi48K(p, true, true, image, false); }, 1},
        {"16, simple path", 16, "d790", false, MakeFile(0x8000, 0, "7900", 3),
         [](const std::string& p) { return UpdateFirmware(p, 16, 0); }, 1},
        {"9, head kept", 9, "d823", false, MakeFile(0x9000, 0, "823", 4),
         [&](const std::string& p) { return UpdateSpiFirmwareKeepHead(p, true, true, image); }, 1},
        {"11, DF engine", 11, "d846", false, MakeFile(0xA000, 0, "871", 5),
         [&](const std::string& p) { return UpdateFirmwareDf(p, true, true, image, revision); }, 1},
        {"13, legacy SPI engine", 13, "d143", false, MakeFile(0x9000, 0, "143", 6),
         [&](const std::string& p) { return UpdateFirmwareSpi(p, true, true, image, revision); }, 1},
        {"19", 19, "d186", false, MakeFile(0xD800, 0xBFF0, "186", 7),
         [&](const std::string& p) { return UpdateFirmwareD186(p, true, true, block); }, 1},
        {"20, firmware only", 20, "d318", false, MakeFile(0xC000, 0xBFF0, "318", 8),
         [&](const std::string& p) { return UpdateFirmwareD318(p, false, true, block); }, 1},
        {"30, simple path", 30, "d745", true, MakeFile(0xC000, 0, "ABCD", 9),
         [](const std::string& p) { return UpdateFirmware(p, 30, 0); }, 1},
        {"35, 64 KB image with the identity, which the check leaves out", 35, "d745", true,
         MakeFile(0x10000, 0, "ABCD", 10),
         [&](const std::string& p) { return UpdateParFlashImage(p, true, true, record, 0, 0); }, 1},
        {"7, simple path writes the disk area, which the check does not read", 7, "d768E", false,
         MakeFile(0x8000, 0x4000, "768E", 11), [](const std::string& p) { return UpdateFirmware(p, 7, 0); }, 0},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        const std::string path = AddBridge(f);
        // The two chip 4 rows share fw4.bin; WriteFile truncates, so the second file replaces the
        // first.
        const std::string name = WriteFile(f.file, "fw" + std::to_string(f.chip) + ".bin");
        // The check and the load are ASSERTs, because an update without a suitable loaded image
        // would say nothing about the family. The word has revision 1 for each row, so the digit
        // after 768 or 790 in the files is 0.
        ASSERT_EQ(CheckFirmwareFile(name, static_cast<std::uint16_t>(f.chip | 1 << 8)), 1);
        // The largest file here has 10000h bytes, so both clone tails lie past the end and compare
        // equal as zero, and the load passes with the box clear.
        ASSERT_EQ(LoadFirmwareFile(name, false), FirmwareLoadResult::Loaded);
        EXPECT_EQ(f.update(path), 1);
        // The check gets the file by name and not the buffer, so a changed buffer could not hide a
        // wrong flash.
        EXPECT_EQ(VerifyFirmware(path, name, f.chip, 1, {}), f.checkResult);
        // Configuration or CRC bytes go into what is written to the flash, yet the buffer must
        // still equal the file, so that a second run starts from the same bytes.
        EXPECT_TRUE(std::equal(f.file.begin(), f.file.end(), LoadedFirmware().begin()))
            << "the loaded image is never changed";
    }
    // The bridge added last belongs to the last row, chip 7. The area has to be found on its disk
    // before its image can be read.
    const auto area = sim::FindDiskResidentArea(*bench().Bridge(bench().BridgeCount() - 1).Master());
    ASSERT_TRUE(area);
    EXPECT_TRUE(std::equal(families.back().file.begin(), families.back().file.begin() + 150, area->image.begin()));
}

}  // namespace
}  // namespace kmp
