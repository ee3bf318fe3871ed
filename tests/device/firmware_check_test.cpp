// The firmware check per chip family against bridges on the bench: matching flash passes,
// a difference outside the skipped ranges fails, and files of the wrong size fail.
#include <gtest/gtest.h>

#include <fstream>

#include "device/firmware_check.h"
#include "device/firmware_check_head.h"
#include "device/firmware_check_readback.h"
#include "device/flash_crc.h"
#include "sim/firmware_banks.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FirmwareCheck : public test::FlashFixture {
protected:
    std::filesystem::path WriteFile(const Bytes& bytes, const std::string& name = "fw.bin") {
        const auto file = bench().WorkDir() / name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    sim::FirmwareBankFlash& AddBankBridge(sim::FirmwareBankConfig config, std::string model = "d228",
                                          std::uint8_t flashInfo = 0) {
        sim::BridgeConfig bridge;
        bridge.model = std::move(model);
        bridge.usb.serial = "BK" + std::to_string(bench().BridgeCount());
        bridge.flashInfoByte = flashInfo;
        bridge.flash = sim::FirmwareBankFactory(std::move(config), bench().Clock());
        sim::SimBridge& b = bench().AddBridge(std::move(bridge));
        bankPath_ = b.InterfacePath();
        bridge_ = &b;
        return *sim::FirmwareBanksOf(b);
    }
    const std::string& bankPath() const { return bankPath_; }
    sim::SimBridge& bridge() { return *bridge_; }

    int Verify(const std::string& path, const std::filesystem::path& file, ChipCode chip, std::uint8_t revision = 1,
               bool clone = false) {
        return VerifyFirmware(path, file, chip, revision, FirmwareCheckOptions{.cloneProduct = clone});
    }

private:
    std::string bankPath_;
    sim::SimBridge* bridge_ = nullptr;
};

Bytes Flipped(Bytes bytes, std::size_t at) {
    bytes.at(at) ^= 0x5A;
    return bytes;
}

TEST(FirmwareHasHead, MarkAt1000hWithModel823) {
    struct Case {
        const char* name;
        std::size_t markAt;  // SIZE_MAX: none
        const char* digits;
        std::size_t size;
        int expected;
    };
    const Case cases[] = {
        {"head at 1000h", 0x1000, "823", 0x2000, 1},
        {"other model digits", 0x1000, "824", 0x2000, 0},
        {"mark at 0 as well", 0, "823", 0x2000, 0},
        {"no mark", SIZE_MAX, "823", 0x2000, 0},
        {"image ends inside the digits", 0x1000, "823", 0x1006, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image(c.size, 0x11);
        auto put = [&](std::size_t at) {
            const std::uint8_t mark[] = {0x55, 0xAA, 0xAA, 0x55, std::uint8_t(c.digits[0]), std::uint8_t(c.digits[1]),
                                         std::uint8_t(c.digits[2])};
            for (std::size_t i = 0; i < sizeof mark && at + i < image.size(); ++i) image[at + i] = mark[i];
        };
        if (c.markAt == 0) {
            put(0);
            put(0x1000);
        } else if (c.markAt != SIZE_MAX) {
            put(c.markAt);
        }
        EXPECT_EQ(FirmwareHasHead(image), c.expected);
    }
}

TEST_F(FirmwareCheck, SpiFamilyOf8000hBytes) {
    AddSerialFlashBridge("W25X40");
    const Bytes firmware = test::PatternBytes(0x8000, 3);
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, firmware); });
    Bytes longer = firmware;
    longer.push_back(0);
    EXPECT_EQ(Verify(path(), WriteFile(firmware), 1), 1);
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(firmware, 0x7FFF)), 4), 0);
    EXPECT_EQ(Verify(path(), WriteFile(longer), 1), 0) << "8001h bytes fail even when the first 8000h match";
    EXPECT_EQ(Verify(path(), WriteFile(Bytes(firmware.begin(), firmware.end() - 1)), 18), 0);
    EXPECT_EQ(Verify(path(), bench().WorkDir() / "missing.bin", 1), 0);
    EXPECT_EQ(Verify(path(), bench().WorkDir(), 1), 0) << "a folder is no firmware file";
}

TEST_F(FirmwareCheck, SpiFamilyReadsAnywayWhenTheBusyBitSticks) {
    AddSerialFlashBridge("W25X40");
    const Bytes firmware = test::PatternBytes(0x8000, 5);
    engine().WithFlash([&](sim::SerialNorFlash& f) {
        f.Fill(0, firmware);
        f.SetStuckBusy(true);
    });
    const auto start = bench().Clock().NowMs();
    // A stuck flash refuses the reads, so the check fails, but only after its 502 waits.
    EXPECT_EQ(Verify(path(), WriteFile(firmware), 1), 0);
    EXPECT_GE(bench().Clock().NowMs() - start, 502u * 10u);
    EXPECT_GE(Logged({0xFF, 0x04, 0x10}).size(), 1u);
}

TEST_F(FirmwareCheck, Chips11To13SkipTheConfigurationHead) {
    AddSerialFlashBridge("W25X40", "d846");
    const Bytes firmware = test::PatternBytes(0x9000, 7);
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, Flipped(Flipped(firmware, 0), 0x8F)); });
    EXPECT_EQ(Verify(path(), WriteFile(firmware), 11), 1) << "only 0-8Fh differ";
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(firmware, 0x90)), 12), 0);
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(firmware, 0x8FFF)), 13), 0);
    Bytes tooLong = test::PatternBytes(0x10001, 7);
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, tooLong); });
    EXPECT_EQ(Verify(path(), WriteFile(tooLong), 11), 0) << "a file longer than 10000h fails";
    EXPECT_EQ(Verify(path(), WriteFile(Bytes{}), 11), 0) << "an empty file has nothing to prove";
}

TEST_F(FirmwareCheck, Chip9ComparesWhereTheUpdateWroteTheFile) {
    AddSerialFlashBridge("W25X40", "d823");
    // With its own head the file lies at flash 0; without one it lies behind the kept head.
    Bytes headed = test::PatternBytes(0x6000, 9);
    const std::uint8_t mark[] = {0x55, 0xAA, 0xAA, 0x55, '8', '2', '3'};
    std::copy(std::begin(mark), std::end(mark), headed.begin() + 0x1000);
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, Flipped(headed, 0x10)); });
    EXPECT_EQ(Verify(path(), WriteFile(headed), 9), 1);
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(headed, 0x1000 + 0x20)), 9), 0);

    const Bytes headless = test::PatternBytes(0x5000, 10);
    const Bytes keptHead = test::PatternBytes(0x1000, 11);
    engine().WithFlash([&](sim::SerialNorFlash& f) {
        f.Fill(0, keptHead);
        f.Fill(0x1000, headless);
    });
    EXPECT_EQ(Verify(path(), WriteFile(headless), 9), 1);
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(headless, 0x20)), 9), 0) << "a headless file's head bytes count";
}

TEST_F(FirmwareCheck, Chips19And20TestTheImageCrc) {
    AddSerialFlashBridge("W25X40", "d186");
    Bytes firmware = test::PatternBytes(0xC000, 13);
    const std::uint16_t crc = Crc16Block(std::span(firmware).first(0xBFFC), 0);
    Bytes flash = firmware;
    flash[0xBFFE] = static_cast<std::uint8_t>(crc >> 8);
    flash[0xBFFF] = static_cast<std::uint8_t>(crc);
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, flash); });
    EXPECT_EQ(Verify(path(), WriteFile(firmware), 19), 1) << "BFFEh-BFFFh of the file are not compared";
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(firmware, 0x100)), 20), 0);
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(firmware, 0xBFFD)), 19), 0) << "BFFCh-BFFDh are compared, outside the CRC";
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, firmware); });
    EXPECT_EQ(Verify(path(), WriteFile(firmware), 19), 0) << "flash equal to the file, but no CRC in it";
    EXPECT_EQ(Verify(path(), WriteFile(Bytes(firmware.begin(), firmware.end() - 4)), 19), 0);
}

TEST_F(FirmwareCheck, TwoBankWithoutCloneComparesBank1Only) {
    const Bytes image = test::PatternBytes(0x40000, 17);
    Bytes flash = image;
    for (const std::size_t at : {0x200u, 0x9FFu, 0x1FFFCu, 0x20000u, 0x30000u}) flash[at] ^= 0xFF;
    AddBankBridge({.flash = flash});
    const auto file = WriteFile(image);
    EXPECT_EQ(Verify(bankPath(), file, 22), 1) << "headers, configuration, bank CRC and bank 2 are skipped";
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(image, 0xA00)), 21), 0);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(image, 0x1FFFB)), 24), 0);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Bytes(image.begin(), image.end() - 1)), 22), 0) << "below 40000h";
    EXPECT_EQ(Verify(bankPath(), file, 22, 1, true), 0) << "the clone compare sees bank 2";

    bridge().Faults().Add({.cdbPrefix = {0x3C, 0x01, 0x01}, .when = sim::FaultWhen::Nth, .nth = 3,
                           .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(Verify(bankPath(), file, 22), 0) << "a failed piece fails the check";
}

TEST_F(FirmwareCheck, TwoBankCloneTakesTheBankOrderFromTheMarker) {
    // A clone product runs its second bank, whose configuration carries the marker.
    Bytes image = test::PatternBytes(0x40000, 19);
    const std::string marker = "CLONE";
    std::copy(marker.begin(), marker.end(), image.begin() + 0x20430);
    image[0x20430 + marker.size()] = 0;
    auto& banks = AddBankBridge({.flash = image, .runningBank = 1});
    const auto file = WriteFile(image);
    EXPECT_EQ(Verify(bankPath(), file, 23, 1, true), 1);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(image, 0x30000)), 23, 1, true), 0);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(image, 0x20300)), 23, 1, true), 1) << "bank 2 header skipped";

    // The same banks without the marker are read the other way round and differ.
    Bytes unmarked = image;
    unmarked[0x20430] = 'X';
    banks.Fill(0, unmarked);
    EXPECT_EQ(Verify(bankPath(), WriteFile(unmarked), 23, 1, true), 0);
    banks.SetRunningBank(0);
    EXPECT_EQ(Verify(bankPath(), WriteFile(unmarked), 23, 1, true), 1);
}

TEST(CloneMarker, OnlyInsideItsSixteenBytes) {
    struct Case {
        const char* name;
        std::size_t at;
        int expected;
    };
    const Case cases[] = {{"at 430h", 0x430, 1}, {"at 43Bh, its last five bytes", 0x43B, 1}, {"at 43Ch, past the field", 0x43C, 0}, {"at 440h", 0x440, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes page(4096, 'x');
        const std::string text = "CLONE";
        std::copy(text.begin(), text.end(), page.begin() + static_cast<std::ptrdiff_t>(c.at));
        EXPECT_EQ(HasCloneMarker(page), c.expected == 1);
    }
    Bytes stopped(4096, 0);
    const std::string text("AB\0CLONE", 8);
    std::copy(text.begin(), text.end(), stopped.begin() + 0x430);
    EXPECT_FALSE(HasCloneMarker(stopped)) << "the text ends at its first 00h";
}

TEST_F(FirmwareCheck, Chips25To29ThroughBufferId1) {
    const Bytes image = test::PatternBytes(0x10600, 23);
    Bytes flash = image;
    flash[0x300] ^= 0xFF;
    flash[0x10500] ^= 0xFF;  // the configuration area of the file is not compared
    AddBankBridge({.boundary = sim::DownloadBoundary::Pieces1K, .flash = flash, .firmwareByte6 = 1,
                   .downloadCapacity = 0x10400, .runningCapacity = 0x10400},
                  "d466");
    const auto file = WriteFile(image);
    EXPECT_EQ(Verify(bankPath(), file, 27), 1);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(image, 0x103FF)), 28), 0);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Bytes(image.begin(), image.begin() + 0x105FF)), 29), 0);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Bytes(image.begin(), image.begin() + 0xC600)), 25), 1);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(image, 0xC3FF)), 25), 0);
    bridge().Faults().Add({.cdbPrefix = {0x3C}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(Verify(bankPath(), file, 27), 0) << "a failed READ BUFFER fails the check";
}

TEST_F(FirmwareCheck, Chip26LargeLayoutFromTheFlash) {
    const Bytes file = test::PatternBytes(0x10600, 29);
    // The flash in its own order; the file's C400h-C5FFh (configuration) differs on it.
    Bytes flash(0x14000, 0xFF);
    auto place = [&](std::size_t from, std::size_t to, std::size_t n) {
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(from), n, flash.begin() + static_cast<std::ptrdiff_t>(to));
    };
    place(0, 0xE00, 0x200);
    place(0x200, 0, 0x200);
    place(0x400, 0x1000, 0xC000);
    place(0xC600, 0x10000, 0x4000);
    std::fill_n(flash.begin() + 0xD000, 0x200, 0x42);
    AddBankBridge({.boundary = sim::DownloadBoundary::Pieces1K, .flash = flash, .firmwareByte6 = 1,
                   .downloadCapacity = 0xC400, .runningCapacity = 0xC400},
                  "d340", 0x10);
    EXPECT_EQ(Verify(bankPath(), WriteFile(file), 26, 2), 1);
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(file, 0x10000)), 26, 2), 0) << "the second area is compared";
    EXPECT_EQ(Verify(bankPath(), WriteFile(Flipped(file, 0x100)), 26, 2), 0);
    EXPECT_EQ(Verify(bankPath(), WriteFile(file), 26, 1), 0) << "revision 1 reads buffer ID 1 in flash order";
}

TEST_F(FirmwareCheck, ParallelFlashOf745Family) {
    AddParallelFlashBridge("SST39VF040");
    const Bytes firmware = test::PatternBytes(0x6000, 31);
    parallel().Fill(0, firmware);
    EXPECT_EQ(Verify(path(), WriteFile(firmware), 30), 1);
    EXPECT_EQ(Verify(path(), WriteFile(Flipped(firmware, 0x5FFF)), 35), 0);
}

TEST_F(FirmwareCheck, CodesWithoutACheckFail) {
    AddSerialFlashBridge("W25X40");
    const Bytes firmware = test::PatternBytes(0x8000, 37);
    engine().WithFlash([&](sim::SerialNorFlash& f) { f.Fill(0, firmware); });
    const auto file = WriteFile(firmware);
    for (const ChipCode chip : {0, 8, 10, 14, 17, 31, 32, 33, 34, 36}) {
        bench().Log().Clear();
        EXPECT_EQ(Verify(path(), file, chip), 0) << int{chip};
        EXPECT_TRUE(Logged().empty()) << int{chip};
    }
}

TEST_F(FirmwareCheck, FilesAboveTheFirmwareBufferFail) {
    const Bytes image = test::PatternBytes(0x40001, 41);
    AddBankBridge({.flash = image});
    EXPECT_EQ(Verify(bankPath(), WriteFile(image), 22), 0);
    bench().Log().Clear();
    EXPECT_EQ(Verify(bankPath(), WriteFile(Bytes(image.begin(), image.end() - 1)), 22), 1);
}

}  // namespace
}  // namespace kmp
