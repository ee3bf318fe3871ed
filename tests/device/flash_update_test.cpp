// Firmware updates of the older bridges on the bench: the flash each procedure leaves,
// assembled here from the layouts rather than from the code; the erases and pieces it sends;
// the firmware check passing on the result; refusals before any erase; faults mid-erase and
// mid-program.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "device/eeprom_image.h"
#include "device/firmware_buffer.h"
#include "device/firmware_check.h"
#include "device/flash_update.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::PatternBytes;

// Runs the firmware update procedures on simulated bridges with serial or parallel flash and
// compares the resulting flash with an image the test builds itself. The usual path is to fill the
// flash with old content, load a file into the shared firmware buffer, call the update, then check
// content, erase addresses and piece counts from the log. The firmware check is then run against
// the same bytes written to disk. These prefixes pick commands out of the log and also place the
// faults. Two tests at the end cover the text helpers without a bridge.
const Bytes kSpiErase = {0xFF, 0x04, 0x14};
const Bytes kSpiWrite = {0xFF, 0x04, 0x11};
const Bytes kParErase = {0xFF, 0x04, 0x04};
const Bytes kParProgram = {0xFF, 0x04, 0x02};

EEPROMImage Config() {
    EEPROMImage image{};
    // The counting bytes make a shifted copy visible. They wrap in uint8_t: index 95 holds FFh and
    // index 96 holds 00h. The guard pair must go in afterwards, or the count would overwrite it.
    std::iota(image.begin(), image.end(), std::uint8_t{0xA0});
    image[126] = kGuardPair[0];
    image[127] = kGuardPair[1];
    return image;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The updates take their firmware from a buffer outside the fixture, so a test loads it first, and
// the destructor empties it for the next test.
class FlashUpdate : public test::FlashFixture {
protected:
    ~FlashUpdate() override { ClearFirmwareImage(); }

    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void Load(const Bytes& file) { ASSERT_EQ(LoadFirmwareImage(file), 1); }
    std::filesystem::path WriteFile(const Bytes& bytes) {
        const auto file = bench().WorkDir() / "fw.bin";
        // Cases reuse one file name, so truncation matters when a shorter file follows a longer
        // one. The stream closes on return, which flushes the bytes before the firmware check
        // opens the file.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    void FillSerial(std::uint32_t at, const Bytes& bytes) {
        engine().WithFlash([&](sim::SerialNorFlash& f) {
            f.Fill(at, bytes);
            return 0;
        });
    }
    Bytes Serial(std::uint32_t at, std::uint32_t n) { return engine().Contents(at, n); }
    std::vector<std::uint32_t> EraseAddresses() {
        std::vector<std::uint32_t> out;
        // The address is in cdb[3] to cdb[5], high byte first: 00 80 00 is the block at 8000h.
        for (const auto& c : Logged(kSpiErase))
            out.push_back(std::uint32_t{c.cdb[3]} << 16 | std::uint32_t{c.cdb[4]} << 8 | c.cdb[5]);
        return out;
    }
};

TEST_F(FlashUpdate, SpiFirmwareErasesWhatItPrograms) {
    struct Case {
        std::size_t length;
        std::vector<std::uint32_t> erases;
        std::size_t pieces;
    };
    // Erases go by 32 KB block and writes by 16 KB piece, both rounded up. A000h is 40 KB: two
    // blocks, and 2.5 pieces become 3. 11000h is 68 KB: three blocks and 5 pieces.
    const Case cases[] = {
        {0x8000, {0}, 2},
        {0xA000, {0, 0x8000}, 3},
        {0x11000, {0, 0x8000, 0x10000}, 5},  // past 64 KB the next block is erased too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        AddSerialFlashBridge("PM25LV040", "d712");
        // Zeros cannot be programmed back to ones, so a block that was not erased would show in
        // the comparison below.
        FillSerial(0, Bytes(0x20000, 0x00));  // old firmware everywhere
        const Bytes file = PatternBytes(c.length, static_cast<std::uint32_t>(c.length));
        Load(file);
        ASSERT_EQ(UpdateSpiFirmware(path()), 1);
        EXPECT_EQ(EraseAddresses(), c.erases);
        EXPECT_EQ(Logged(kSpiWrite).size(), c.pieces);
        EXPECT_EQ(Serial(0, static_cast<std::uint32_t>(c.length)), file);
        // Bridges are added in a loop but the counts are per case, so the log is emptied before
        // the next one.
        bench().Log().Clear();
    }
}

TEST_F(FlashUpdate, SpiFirmwarePassesTheCheck) {
    AddSerialFlashBridge("PM25LV040", "d768");
    const Bytes file = PatternBytes(0x8000, 4);
    Load(file);
    // Goes through the dispatch by chip code, where 4 leads to the serial flash procedure, and the
    // check is asked with the same code.
    ASSERT_EQ(UpdateFirmware(path(), 4, 0), 1);
    EXPECT_EQ(VerifyFirmware(path(), WriteFile(file), 4, 1, {}), 1);
}

TEST_F(FlashUpdate, SpiFirmwareFaults) {
    struct Case {
        const char* name;
        Bytes prefix;
        std::uint32_t nth;
        bool loaded;
    };
    // A000h bytes need two erases and three pieces, so the second of either exists and fails in
    // the middle of the work.
    const Case cases[] = {
        {"nothing loaded", {}, 0, false},
        {"second block erase fails", kSpiErase, 2, true},
        {"second piece fails", kSpiWrite, 2, true},
        {"verify read fails", {0xFF, 0x04, 0x10}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddSerialFlashBridge("PM25LV040", "d712");
        ClearFirmwareImage();
        if (c.loaded) Load(PatternBytes(0xA000, 9));
        // An empty prefix stands for no fault; that row fails because the buffer is empty.
        if (!c.prefix.empty())
            bridge.Faults().Add({.cdbPrefix = c.prefix, .when = sim::FaultWhen::Nth, .nth = c.nth,
                                 .kind = sim::FaultKind::CheckCondition});
        bench().Log().Clear();
        EXPECT_EQ(UpdateSpiFirmware(path()), 0);
        if (!c.loaded) {
            EXPECT_TRUE(EraseAddresses().empty());
        }
    }
}

TEST_F(FlashUpdate, Spi48KLayouts) {
    const Bytes oldFirmware = PatternBytes(0x8000, 21);
    const Bytes oldConfig = PatternBytes(512, 22);
    const EEPROMImage config = Config();
    struct Case {
        const char* name;
        bool configuration;
        bool firmware;
        const char* part;
    };
    const Case cases[] = {
        {"firmware only keeps the 512 bytes at 8000h", false, true, "PM25LV040"},
        {"configuration only keeps the firmware", true, false, "PM25LV040"},
        {"both", true, true, "PM25LV040"},
        {"both, SST auto-increment", true, true, "SST25VF040B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge(c.part, "d768");
        FillSerial(0, oldFirmware);
        FillSerial(0x8000, oldConfig);
        // Old bytes from 8200h up to C000h. They must be gone afterwards, since the expected image
        // has zeros there.
        FillSerial(0x8200, Bytes(0x3E00, 0x5A));
        const Bytes file = PatternBytes(0x7000, 23);
        // Loaded in the configuration-only case as well, where it must be ignored and the old
        // firmware must come back.
        Load(file);
        ASSERT_EQ(UpdateSpi48K(path(), c.configuration, c.firmware, config, std::string_view(c.part) == "SST25VF040B"), 1);
        // The procedure owns 48 KB and zeroes what it does not fill. The file ends at 7000h, so
        // 7000h to 7FFFh is zero; with a new configuration the rest of the old 512 bytes is zero
        // as well.
        Bytes expected(0xC000, 0);
        const Bytes& firmware = c.firmware ? file : oldFirmware;
        std::copy(firmware.begin(), firmware.end(), expected.begin());
        if (c.configuration) std::copy(config.begin(), config.end(), expected.begin() + 0x8000);
        else std::copy(oldConfig.begin(), oldConfig.end(), expected.begin() + 0x8000);
        EXPECT_EQ(Serial(0, 0xC000), expected);
        // Both blocks are erased in each case, so the part to be kept has to be read out before
        // the first erase.
        EXPECT_EQ(EraseAddresses(), (std::vector<std::uint32_t>{0, 0x8000}));
        bench().Log().Clear();
    }
}

TEST_F(FlashUpdate, Spi48KRefusesBeforeErasing) {
    AddSerialFlashBridge("PM25LV040", "d768");
    const EEPROMImage config = Config();
    // One byte more than the 32 KB that lie below the configuration at 8000h.
    Load(PatternBytes(0x8001, 3));
    EXPECT_EQ(UpdateSpi48K(path(), true, true, config, false), 0);
    ClearFirmwareImage();
    EXPECT_EQ(UpdateSpi48K(path(), true, true, config, false), 0);
    // Must stand before the last call, which does erase.
    EXPECT_TRUE(EraseAddresses().empty());
    // Configuration only needs no file.
    EXPECT_EQ(UpdateSpi48K(path(), true, false, config, false), 1);
}

TEST_F(FlashUpdate, Spi48KEraseThatDoesNotBlankFails) {
    sim::SimBridge& bridge = AddSerialFlashBridge("PM25LV040", "d768");
    Load(PatternBytes(0x8000, 5));
    // The second block still holds zeros when its erase fails. No write may follow, not even to
    // the first block, whose erase went through.
    FillSerial(0, Bytes(0xC000, 0x00));
    bridge.Faults().Add({.cdbPrefix = kSpiErase, .when = sim::FaultWhen::Nth, .nth = 2,
                         .kind = sim::FaultKind::CheckCondition});
    const EEPROMImage config = Config();
    EXPECT_EQ(UpdateSpi48K(path(), true, true, config, false), 0);
    EXPECT_TRUE(Logged(kSpiWrite).empty());
}

TEST_F(FlashUpdate, KeepHeadLayouts) {
    const Bytes oldHead = PatternBytes(0x1000, 31);
    const Bytes oldFirmware = PatternBytes(0x7000, 32);
    const EEPROMImage config = Config();
    auto headed = [] {
        Bytes f = PatternBytes(0x6000, 33);
        // This mark at 1000h is what tells a file with its own head from a headless one. The
        // headed file is written from address 0, the headless one from 1000h.
        const std::uint8_t mark[] = {0x55, 0xAA, 0xAA, 0x55, '8', '2', '3'};
        std::copy(std::begin(mark), std::end(mark), f.begin() + 0x1000);
        return f;
    }();
    const Bytes headless = PatternBytes(0x9000, 34);
    struct Case {
        const char* name;
        bool configuration;
        bool firmware;
        const Bytes* file;
        std::size_t flashLength;
        std::size_t erases;
    };
    // Lengths are rounded up to 16 KB pieces. The headless file ends at 1000h + 9000h = A000h,
    // giving C000h and a second block erase. The headed file of 6000h gives 8000h, and the old
    // head plus old firmware is exactly 8000h.
    const Case cases[] = {
        {"configuration only: head and the firmware at 1000h", true, false, nullptr, 0x8000, 1},
        {"firmware only, headless file behind the kept head", false, true, &headless, 0xC000, 2},
        {"both, headless", true, true, &headless, 0xC000, 2},
        {"firmware only, the file's own head keeps the configuration", false, true, &headed, 0x8000, 1},
        {"both, the file's own head", true, true, &headed, 0x8000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge("PM25LV040", "d823");
        FillSerial(0, Cat(oldHead, oldFirmware));
        ClearFirmwareImage();
        if (c.file) Load(*c.file);
        ASSERT_EQ(UpdateSpiFirmwareKeepHead(path(), c.configuration, c.firmware, config), 1);
        Bytes expected(c.flashLength, 0);
        // Compared by address, so the rows must point at the headed object itself and not at a
        // copy.
        const bool ownHead = c.file == &headed;
        if (ownHead) {
            // The order of copies matters: the whole file goes first, then its first 128 bytes are
            // replaced by the new configuration or by those from the old flash.
            std::copy(headed.begin(), headed.end(), expected.begin());
            if (c.configuration) std::copy(config.begin(), config.end(), expected.begin());
            else std::copy(oldHead.begin(), oldHead.begin() + 128, expected.begin());
        } else {
            std::copy(oldHead.begin(), oldHead.end(), expected.begin());
            if (c.configuration) std::copy(config.begin(), config.end(), expected.begin());
            // The file pointer is null in the configuration-only row; the condition keeps it from
            // being dereferenced.
            const Bytes& source = c.firmware ? *c.file : oldFirmware;
            std::copy(source.begin(), source.end(), expected.begin() + 0x1000);
        }
        EXPECT_EQ(Serial(0, static_cast<std::uint32_t>(c.flashLength)), expected);
        EXPECT_EQ(EraseAddresses().size(), c.erases);
        EXPECT_EQ(Logged(kSpiWrite).size(), c.flashLength / 0x4000);
        if (c.file) {
            // Passes although the start of the flash differs from the file, so the check must
            // allow for the head in both layouts.
            EXPECT_EQ(VerifyFirmware(path(), WriteFile(*c.file), 9, 1, {}), 1);
        }
        bench().Log().Clear();
    }
}

TEST_F(FlashUpdate, KeepHeadMidProgramFault) {
    sim::SimBridge& bridge = AddSerialFlashBridge("PM25LV040", "d823");
    // Behind the kept head this makes three pieces, so a failure of the second leaves one that
    // must not be sent.
    Load(PatternBytes(0x9000, 35));
    bridge.Faults().Add({.cdbPrefix = kSpiWrite, .when = sim::FaultWhen::Nth, .nth = 2,
                         .kind = sim::FaultKind::CheckCondition});
    const EEPROMImage config = Config();
    EXPECT_EQ(UpdateSpiFirmwareKeepHead(path(), true, true, config), 0);
    EXPECT_EQ(Logged(kSpiWrite).size(), 2u);  // stops at the failed piece
}

TEST_F(FlashUpdate, ParFlashFileFromZero) {
    AddParallelFlashBridge("SST39VF040");
    parallel().Fill(0, Bytes(0x10000, 0x00));
    const Bytes file = PatternBytes(0xC000, 41);
    Load(file);
    ASSERT_EQ(UpdateFirmware(path(), 30, 0), 1);
    EXPECT_EQ(parallel().Contents(0, 0xC000), file);
    EXPECT_EQ(VerifyFirmware(path(), WriteFile(file), 30, 1, {}), 1);
}

TEST_F(FlashUpdate, ParFlashRefusesBeforeErasing) {
    AddParallelFlashBridge("SST39VF040");
    // One byte over 64 KB, which both parallel procedures refuse.
    Load(PatternBytes(0x10001, 42));
    EXPECT_EQ(UpdateParFlash(path(), 0), 0);
    EXPECT_EQ(UpdateParFlashImage(path(), true, true, {}, 0, 0), 0);
    ClearFirmwareImage();
    EXPECT_EQ(UpdateParFlash(path(), 0), 0);
    EXPECT_EQ(UpdateParFlashImage(path(), false, true, {}, 0, 0), 0);
    ParFlashRecord badId;
    // G is not a hexadecimal digit. A bad ID is thus rejected before the flash is touched, even
    // when no firmware is involved.
    badId.vendorId = "12G4";
    EXPECT_EQ(UpdateParFlashImage(path(), true, false, badId, 0, 0), 0);
    EXPECT_TRUE(Logged(kParErase).empty());
    EXPECT_TRUE(Logged(kParProgram).empty());
}

// An erase the flash ignores (the unlock addresses of another flash type) leaves old data:
// the blank check stops both parallel-flash updates before anything is programmed.
TEST_F(FlashUpdate, ParFlashEraseThatDoesNotBlankFails) {
    AddParallelFlashBridge("SST39VF040");
    parallel().Fill(0, Bytes(0x10000, 0x00));
    Load(PatternBytes(0xC000, 43));
    // The last argument is the flash type; this part is type 0, so type 1 sends an erase that it
    // ignores.
    EXPECT_EQ(UpdateParFlash(path(), 1), 0);
    EXPECT_EQ(UpdateParFlashImage(path(), false, true, {}, 0, 1), 0);
    EXPECT_FALSE(Logged(kParErase).empty());
    EXPECT_TRUE(Logged(kParProgram).empty());
}

TEST_F(FlashUpdate, ParFlashImageIdentity) {
    namespace id = par_identity;
    const Bytes file = PatternBytes(0x10000, 51);
    const Bytes oldFlash = PatternBytes(0x10000, 52);
    auto descriptor = [](std::string_view text) {
        Bytes d(64, 0);
        d[0] = static_cast<std::uint8_t>(2 * text.size() + 2);
        d[1] = 3;
        for (std::size_t i = 0; i < text.size(); ++i) d[2 + 2 * i] = static_cast<std::uint8_t>(text[i]);
        return d;
    };
    auto put = [](Bytes& image, std::size_t at, const Bytes& b) { std::copy(b.begin(), b.end(), image.begin() + at); };
    ParFlashRecord record;
    record.vendorId = "1A2b";
    record.productId = "";
    record.manufacturer = "Maker";
    record.product = "";
    record.serial = "S123";

    struct Case {
        const char* name;
        bool configuration;
        bool firmware;
        bool blankFlash;
        bool mapToHDName;
    };
    const Case cases[] = {
        {"firmware only on a blank flash writes the file unchanged", false, true, true, false},
        {"firmware only keeps the identity of a programmed flash", false, true, false, false},
        {"both, identity from the settings", true, true, false, false},
        {"configuration only, maker name and INQUIRY copies", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddParallelFlashBridge("SST39VF040");  // type 0, which 255 stands for
        if (!c.blankFlash) parallel().Fill(0, oldFlash);
        ClearFirmwareImage();
        if (c.firmware) Load(file);
        record.mapToHDName = c.mapToHDName;
        ASSERT_EQ(UpdateParFlashImage(path(), c.configuration, c.firmware, record, 30, 0xFF), 1);

        Bytes expected = c.firmware ? file : oldFlash;
        if (c.configuration) {
            put(expected, id::kVendorId, {0x2B, 0x1A});
            put(expected, id::kProductId, {0x45, 0x27});  // "2745"
            expected[id::kSerialSource] = 3;
            put(expected, id::kManufacturer, descriptor(c.mapToHDName ? "Dorvane" : "Maker"));
            put(expected, id::kProduct, descriptor("USB to ATA/ATAPI bridge"));
            put(expected, id::kSerial, descriptor("S123"));
            if (c.mapToHDName) {
                const Bytes inquiry = Cat(Bytes{'M', 'a', 'k', 'e', 'r', ' ', ' ', ' '}, Bytes(16, ' '));
                put(expected, id::kInquiry1, inquiry);
                put(expected, id::kInquiry2, inquiry);
            }
        } else if (!c.blankFlash) {
            // The identity fields only: the firmware bytes between them (4178h-417Bh) stay the file's.
            std::copy(oldFlash.begin() + 0x4008, oldFlash.begin() + 0x400C, expected.begin() + 0x4008);
            expected[0x4010] = oldFlash[0x4010];
            std::copy(oldFlash.begin() + 0x40A0, oldFlash.begin() + 0x4178, expected.begin() + 0x40A0);
            std::copy(oldFlash.begin() + 0x417C, oldFlash.begin() + 0x4194, expected.begin() + 0x417C);
        }
        EXPECT_EQ(parallel().Contents(0, 0x10000), expected);
        // The check leaves the identity fields out, and only those: every firmware byte between
        // and around them is compared.
        if (c.firmware) {
            EXPECT_EQ(VerifyFirmware(path(), WriteFile(file), 35, 1, {}), 1);
            for (const std::size_t at : std::initializer_list<std::size_t>{0x4007, 0x400C, 0x400F, 0x4011, 0x409F, 0x4178,
                                                                          0x417B, 0x4194}) {
                Bytes changed = file;
                changed[at] ^= 0xFF;
                EXPECT_EQ(VerifyFirmware(path(), WriteFile(changed), 35, 1, {}), 0) << at;
            }
        }
        bench().Log().Clear();
    }
}

TEST_F(FlashUpdate, ParFlashImageMidProgramFault) {
    sim::SimBridge& bridge = AddParallelFlashBridge("SST39VF040");
    Load(PatternBytes(0x10000, 61));
    // Half of the 64 KB transfer gets through; a short transfer must count as a failure even
    // without an error status.
    bridge.Faults().Add({.cdbPrefix = kParProgram, .kind = sim::FaultKind::ShortTransfer, .bytes = 0x8000});
    EXPECT_EQ(UpdateParFlashImage(path(), false, true, {}, 0, 0), 0);
}

TEST_F(FlashUpdate, UnsupportedChipSaysSo) {
    AddSerialFlashBridge("PM25LV040", "d823");
    Load(PatternBytes(0x8000, 71));
    EXPECT_EQ(UpdateFirmware(path(), 9, 0), 0);
    const auto shown = bench().Dialogs().Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].text, "This device not support Firmware Update!");
    // The serial and parallel prefixes used in this test file begin with FF 04, so an empty result
    // covers erases and writes alike.
    EXPECT_TRUE(Logged({0xFF, 0x04}).empty());
}

TEST(InquiryText, Split) {
    struct Case {
        const char* text;
        const char* expected;  // 24 characters
    };
    // The text is 8 characters of vendor and 16 of product. A first word of up to 8 characters is
    // padded to 8: "ABCD EFGH" puts EFGH at position 8. A longer first word runs on without a
    // split. Leading spaces are dropped, and the excess is cut at 24.
    const Case cases[] = {
        {"ABCD EFGH", "ABCD    EFGH            "},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL            "},
        {"ABCDEFGHDisk Model 1", "ABCDEFGHDisk Model 1    "},
        {"Manufacturer X", "Manufacturer X          "},
        {"  lead   spaced", "lead    spaced          "},
        {"", "                        "},
        {"VENDOR  A product text that is far too long", "VENDOR  A product text t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::array<std::uint8_t, 24> area{};
        // The filler shows a position left unwritten, which must hold a space instead.
        area.fill('#');
        MakeInquiryText(area, c.text);
        EXPECT_EQ(std::string(area.begin(), area.end()), c.expected);
    }
}

TEST(StringDescriptor64, CutsTo31Characters) {
    std::array<std::uint8_t, 64> area{};
    area.fill(0xEE);
    // 31 characters are the most that fit: 2 + 2 × 31 = 64, the size of the area.
    MakeStringDescriptor64(area, std::string(40, 'x'));
    EXPECT_EQ(area[0], 64);
    EXPECT_EQ(area[1], 3);
    for (std::size_t i = 0; i < 31; ++i) {
        EXPECT_EQ(area[2 + 2 * i], 'x');
        EXPECT_EQ(area[3 + 2 * i], 0);
    }
    // Reuses the area still full of x, so the zeros from byte 6 on prove that the remainder is
    // cleared.
    MakeStringDescriptor64(area, "ab");
    EXPECT_EQ(area[0], 6);
    EXPECT_TRUE(std::all_of(area.begin() + 6, area.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace kmp
