// The firmware file check per chip code, its loading with the clone test, and the stream length.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/chip_codes.h"
#include "device/firmware_buffer.h"
#include "device/firmware_file.h"
#include "sim/chip_models.h"
#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Placed {
    std::size_t offset;
    Bytes bytes;
};

// A file of `size` zero bytes with pieces placed in it (a piece past the size lengthens it).
Bytes FileOf(std::size_t size, std::initializer_list<Placed> pieces = {}) {
    Bytes file(size);
    for (const Placed& p : pieces) {
        // The file grows just when a piece does not fit, so an exact fit keeps the length a row
        // asks for: "76" at 4004h ends at 4006h, and a file of 4006h bytes stays that long. The
        // rows with a header cut by the file's end depend on this.
        if (file.size() < p.offset + p.bytes.size()) file.resize(p.offset + p.bytes.size());
        std::copy(p.bytes.begin(), p.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(p.offset));
    }
    return file;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }
// A header with the head mark and a model text at bytes 4-7.
Bytes Marked(std::string_view model) {
    Bytes header(4 + model.size());
    header[0] = 0x55;
    header[1] = 0xAA;
    header[2] = 0xAA;
    header[3] = 0x55;
    for (std::size_t i = 0; i < model.size(); ++i) header[4 + i] = static_cast<std::uint8_t>(model[i]);
    return header;
}
// Model text at bytes 4-7 of a header without the mark.
Placed ModelAt(std::size_t header, std::string_view model) { return Placed{header + 4, Text(model)}; }
Placed HeaderBytesAt(std::array<std::uint8_t, 2> bytes) { return Placed{4, Bytes(bytes.begin(), bytes.end())}; }

// The revision goes in the high byte and the chip code in the low byte: chip 26 revision 2 gives
// 021Ah. The chip must stay below 100h, or it would run into the revision bits.
std::uint16_t Word(unsigned chip, unsigned revision) { return static_cast<std::uint16_t>(revision << 8 | chip); }

class FirmwareFileTest : public test::BenchFixture {
protected:
    FirmwareFileTest() { sim::AddSystemDisk(bench()); }

    std::filesystem::path DriveC() { return *bench().Volumes().VolumeFolder('C'); }
    // Writes the file under C:\fw and gives its name as the settings write it.
    std::string Put(const std::string& name, const Bytes& bytes) {
        // An existing folder is no error here, so a test may call Put many times. Truncation lets
        // one name such as case.bin serve a whole table without bytes of a longer earlier file
        // staying behind.
        std::filesystem::create_directories(DriveC() / "fw");
        std::ofstream out(DriveC() / "fw" / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return "C:\\fw\\" + name;
    }
    std::size_t OpenErrors() {
        std::size_t count = 0;
        for (const auto& m : bench().Dialogs().Messages()) {
            if (m.text == "Open Firmware File Error!!" && m.caption == "Error") ++count;
        }
        return count;
    }
};

TEST_F(FirmwareFileTest, HeaderRulesPerChipCode) {
    struct Case {
        const char* name;
        unsigned chip;
        unsigned revision;
        Bytes file;
        int expected;
    };
    // The rows fix where the text is looked for and how the revision enters. Chip 1 revision 1
    // takes a text that does not begin with 7, while revision 2 wants 712 and then the digit
    // revision minus 1, so 7121 passes and 7120 fails; revision 0 has no such digit and is
    // refused. Other chips look at 4000h or BFF0h, at bytes 3-5, or at two raw bytes, and a file
    // that ends before that place is refused.
    const Case cases[] = {
        {"1r1 other family", 1, 1, FileOf(64, {ModelAt(0, "9123")}), 1},
        {"1r1 family prefix", 1, 1, FileOf(64, {ModelAt(0, "7999")}), 0},
        {"1r1 file ends before the text", 1, 1, FileOf(4), 0},
        {"1r2 712 + revision digit", 1, 2, FileOf(64, {ModelAt(0, "7121")}), 1},
        {"1r2 wrong revision digit", 1, 2, FileOf(64, {ModelAt(0, "7120")}), 0},
        {"1r0 has no revision digit", 1, 0, FileOf(64, {ModelAt(0, "7120")}), 0},
        {"4r2 768 + 1", 4, 2, FileOf(64, {ModelAt(0, "7681")}), 1},
        {"4r2 768 + 0", 4, 2, FileOf(64, {ModelAt(0, "7680")}), 0},
        {"7 768E at 4000h", 7, 1, FileOf(0x4010, {ModelAt(0x4000, "768E")}), 1},
        {"7 768E at 0 only", 7, 1, FileOf(0x4010, {ModelAt(0, "768E")}), 0},
        {"7 head mark at 4000h, other text", 7, 1, FileOf(0x4010, {{0x4000, Marked("7681")}}), 0},
        {"7 header past the end of a short file", 7, 1, FileOf(0x4006, {ModelAt(0x4000, "76")}), 0},
        {"7 header cut inside the text", 7, 1, FileOf(0x4007, {ModelAt(0x4000, "768")}), 0},
        {"9 823", 9, 1, FileOf(64, {ModelAt(0, "8231")}), 1},
        {"9 829", 9, 1, FileOf(64, {ModelAt(0, "8291")}), 0},
        {"10r1 829 + 0", 10, 1, FileOf(64, {ModelAt(0, "8290")}), 1},
        {"11 871", 11, 1, FileOf(64, {ModelAt(0, "871 ")}), 1},
        {"11 its own 846", 11, 1, FileOf(64, {ModelAt(0, "846 ")}), 0},
        {"12 871", 12, 1, FileOf(64, {ModelAt(0, "871 ")}), 1},
        {"13 143", 13, 1, FileOf(64, {ModelAt(0, "143")}), 1},
        {"13 823 head at 0", 13, 1, FileOf(64, {{0, Marked("8230")}}), 1},
        {"13 823 head at 1000h", 13, 1, FileOf(0x1010, {{0x1000, Marked("823")}}), 1},
        {"13 823 at 1000h without the mark", 13, 1, FileOf(0x1010, {ModelAt(0x1000, "823")}), 0},
        {"13 823 text at 0 without the mark", 13, 1, FileOf(64, {ModelAt(0, "823")}), 0},
        {"13 823 head cut by the file's end", 13, 1, FileOf(0x1006, {{0x1000, Marked("82")}}), 0},
        {"4 takes no 823 head", 4, 2, FileOf(64, {{0, Marked("823")}}), 0},
        {"15r3 790 + 2", 15, 3, FileOf(64, {ModelAt(0, "7902")}), 1},
        {"16r1 790 + 0", 16, 1, FileOf(64, {ModelAt(0, "7900")}), 1},
        {"16r1 790 + 1", 16, 1, FileOf(64, {ModelAt(0, "7901")}), 0},
        {"18 917 at 4000h", 18, 1, FileOf(0x4010, {ModelAt(0x4000, "917")}), 1},
        {"18 917 at 0", 18, 1, FileOf(0x4010, {ModelAt(0, "917")}), 0},
        {"19 186 at BFF0h", 19, 1, FileOf(0xC000, {ModelAt(0xBFF0, "186")}), 1},
        {"19 186 at 0", 19, 1, FileOf(0xC000, {ModelAt(0, "186")}), 0},
        {"19 823 head at BFF0h", 19, 1, FileOf(0xC000, {{0xBFF0, Marked("823")}}), 1},
        {"19 823 head at 1000h", 19, 1, FileOf(0xC000, {{0x1000, Marked("823")}}), 1},
        {"20 318 at BFF0h", 20, 1, FileOf(0xC000, {ModelAt(0xBFF0, "318")}), 1},
        {"20 file shorter than BFF0h", 20, 1, FileOf(0x100, {ModelAt(0, "318")}), 0},
        {"21 261 at bytes 3-5", 21, 1, FileOf(64, {{3, Text("261")}}), 1},
        {"21 228", 21, 1, FileOf(64, {{3, Text("228")}}), 1},
        {"21 275", 21, 1, FileOf(64, {{3, Text("275")}}), 1},
        {"21 247", 21, 1, FileOf(64, {{3, Text("247")}}), 0},
        {"22 247", 22, 1, FileOf(64, {{3, Text("247")}}), 1},
        {"22 247 at bytes 4-6", 22, 1, FileOf(64, {{4, Text("247")}}), 0},
        {"23 261", 23, 1, FileOf(64, {{3, Text("261")}}), 1},
        {"24 275", 24, 1, FileOf(64, {{3, Text("275")}}), 1},
        {"24 261", 24, 1, FileOf(64, {{3, Text("261")}}), 0},
        {"25 header bytes", 25, 1, FileOf(64, {HeaderBytesAt({0x40, 0x03})}), 1},
        {"25 model digits as text", 25, 1, FileOf(64, {ModelAt(0, "403")}), 0},
        {"25 file ends after byte 4", 25, 1, FileOf(5, {{4, {0x40}}}), 0},
        {"26r1 header bytes", 26, 1, FileOf(64, {HeaderBytesAt({0x34, 0x00})}), 1},
        {"26r1 revision-2 bytes", 26, 1, FileOf(64, {HeaderBytesAt({0x34, 0x02})}), 0},
        {"26r3", 26, 3, FileOf(64, {HeaderBytesAt({0x34, 0x00})}), 0},
        {"26r2 without a deciding port", 26, 2, FileOf(64, {HeaderBytesAt({0x34, 0x02})}), 0},
        {"27 header bytes", 27, 1, FileOf(64, {HeaderBytesAt({0x46, 0x06})}), 1},
        {"28 27's bytes", 28, 1, FileOf(64, {HeaderBytesAt({0x46, 0x06})}), 0},
        {"29 header bytes", 29, 1, FileOf(64, {HeaderBytesAt({0x68, 0x08})}), 1},
        {"30 other family", 30, 1, FileOf(64, {ModelAt(0, "A745")}), 1},
        {"30 family prefix", 30, 1, FileOf(64, {ModelAt(0, "745 ")}), 0},
        {"35 other family", 35, 2, FileOf(64, {ModelAt(0, "0000")}), 1},
        {"35 family prefix", 35, 2, FileOf(64, {ModelAt(0, "7")}), 0},
        {"35 file ends before the text", 35, 2, FileOf(3), 0},
        {"31 any file", 31, 1, FileOf(1), 1},
        {"34 any file", 34, 1, FileOf(64, {ModelAt(0, "7121")}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = Put("case.bin", c.file);
        EXPECT_EQ(CheckFirmwareFile(name, Word(c.chip, c.revision)), c.expected);
    }
    // A refusal for content is silent: files of 3, 4 or 5 bytes open without trouble, so the open
    // error box must not have appeared in the whole table.
    EXPECT_EQ(OpenErrors(), 0u);
}

TEST_F(FirmwareFileTest, ChipsWithoutAFirmwareFileNeverAccept) {
    // The file carries 7681 at byte 4 and at byte 4004h, which chip 4 revision 2 accepts in the
    // table above. A 0 for these codes therefore comes from the code itself and not from an
    // unsuitable text.
    const std::string name = Put("any.bin", FileOf(0x4010, {ModelAt(0, "7681"), ModelAt(0x4000, "7681")}));
    for (unsigned chip : {0u, 2u, 3u, 5u, 6u, 8u, 14u, 17u, 36u, 255u}) {
        SCOPED_TRACE(chip);
        EXPECT_EQ(CheckFirmwareFile(name, Word(chip, 2)), 0);
    }
}

TEST_F(FirmwareFileTest, AnEmptyFileSuitsNoChip) {
    const std::string name = Put("empty.bin", {});
    // Codes such as 31 and 34 take any file with content, so for them the length alone must bring
    // the 0.
    for (unsigned chip = 0; chip < kChipCodeCount; ++chip) {
        for (unsigned revision : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << chip << " rev " << revision);
            EXPECT_EQ(CheckFirmwareFile(name, Word(chip, revision)), 0);
        }
    }
    EXPECT_EQ(OpenErrors(), 0u);
}

TEST_F(FirmwareFileTest, UnopenableFilesShowTheOpenError) {
    std::filesystem::create_directories(DriveC() / "fw" / "folder.bin");
    const Bytes good = FileOf(64, {ModelAt(0, "9123")});
    // This file really exists, so the rows that spell its name with C:\.., with D: or without a
    // drive fail for the name and not for the content. Its host path is accepted at the end of the
    // test.
    Put("good.bin", good);
    for (const char* name : {"C:\\fw\\missing.bin", "C:\\fw\\folder.bin", "C:\\..\\fw\\good.bin", "D:\\fw\\good.bin",
                             "fw\\good.bin", ""}) {
        SCOPED_TRACE(name);
        // OpenErrors counts all messages held, so each name starts from an empty list; the 1 then
        // means exactly one box per call.
        bench().Dialogs().Clear();
        // Chip 31 accepts any file with content, so a 0 here can come from opening alone.
        EXPECT_EQ(CheckFirmwareFile(name, Word(31, 1)), 0);
        EXPECT_EQ(OpenErrors(), 1u);
    }
    // The same file by its host name.
    EXPECT_EQ(CheckFirmwareFile((DriveC() / "fw" / "good.bin").string(), Word(31, 1)), 1);
}

// The bench's and the program's header bytes are written separately; a file made from the
// bench's model suits the program's chip code.
TEST_F(FirmwareFileTest, BenchModelHeaderBytesSuitTheirChipCodes) {
    struct Case {
        const char* model;
        unsigned chip;
    };
    for (const Case& c : {Case{"d403", 25}, Case{"d340", 26}, Case{"d466", 27}, Case{"d479", 28}, Case{"d688", 29}}) {
        SCOPED_TRACE(c.model);
        const sim::ChipModel* model = sim::FindChipModel(c.model);
        ASSERT_NE(model, nullptr);
        const std::string name = Put(std::string(c.model) + ".bin", FileOf(64, {HeaderBytesAt(model->firmwareHeaderBytes)}));
        EXPECT_EQ(CheckFirmwareFile(name, Word(c.chip, 1)), 1);
        // The bytes must also tell the five codes apart: a file for 25 is refused for 26 to 29,
        // and so on, which makes twenty refusals at revision 1.
        for (unsigned other = 25; other <= 29; ++other) {
            if (other != c.chip) {
                EXPECT_EQ(CheckFirmwareFile(name, Word(other, 1)), 0) << other;
            }
        }
    }
}

TEST(FamilyPrefix, IsTheCommonPrefixOfTheOlderModels) {
    // The value is pinned because chips 1, 30 and 35 refuse by it: 7999 fails for chip 1 revision
    // 1 simply for beginning with 7.
    EXPECT_EQ(kFamilyPrefix, "7");
    for (unsigned code : {1u, 30u, 15u, 32u, 4u}) EXPECT_TRUE(ModelDigits(code).starts_with(kFamilyPrefix)) << code;
}

// Chip 26 revision 2: the first selected code-26 port decides by its flash.
class Chip26SizeRuleTest : public FirmwareFileTest {
protected:
    // A d340 bridge; `runtime` false: its info block shows no runtime firmware.
    std::string Port(bool runtime, std::uint8_t flashInfo, bool infoReadFails = false) {
        sim::BridgeConfig config;
        config.model = "d340";
        config.usb.serial = "P26-" + std::to_string(bench().BridgeCount());
        config.flashInfoByte = flashInfo;
        if (!runtime) {
            // The byte is cleared in a copy of the model's block, so bridges added later still
            // start from the unchanged one.
            auto block = sim::FindChipModel("d340")->infoBlock;
            block[6] = 0;
            config.infoBlock = block;
        }
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        if (infoReadFails) {
            sim::FaultRule rule;
            rule.cdbPrefix = {0xFF, 0x04, 0xC8, 0x00};
            bridge.Faults().Add(rule);
        }
        return bridge.InterfacePath();
    }
    int Check(std::size_t length, const std::optional<std::string>& port) {
        const auto bytes = sim::FindChipModel("d340")->firmwareHeaderBytesRev2;
        const std::string name = Put("r2.bin", FileOf(length, {HeaderBytesAt(bytes)}));
        return CheckFirmwareFile(name, Word(26, 2), port);
    }
};

TEST_F(Chip26SizeRuleTest, SizeLimitsFollowTheDecidingPortsFlash) {
    // The first two ports share flash byte 10h and differ in the runtime firmware alone. The third
    // differs from the second in the flash byte, and the fourth holds 10h but fails the read, so
    // its large flash stays unknown to the check.
    const std::string noFirmware = Port(false, 0x10);
    const std::string large = Port(true, 0x10);
    const std::string small = Port(true, 0xEF);
    const std::string unread = Port(true, 0x10, true);
    struct Case {
        const char* name;
        std::optional<std::string> port;
        std::size_t length;
        int expected;
    };
    // Both limits are inclusive: the large layout takes 10600h bytes and refuses 105FFh, the small
    // one takes C600h and refuses C601h. A port without runtime firmware takes 20000h. When the
    // info byte cannot be read the small limit applies, so C600h passes and 10600h fails although
    // that bridge's byte is 10h.
    const Case cases[] = {
        {"no port", std::nullopt, 0xC000, 0},
        {"no runtime firmware, any size", noFirmware, 0x20000, 1},
        {"large layout at its minimum", large, 0x10600, 1},
        {"large layout below it", large, 0x105FF, 0},
        {"small layout at its limit", small, 0xC600, 1},
        {"small layout past it", small, 0xC601, 0},
        {"info byte unread, small", unread, 0xC600, 1},
        {"info byte unread, large", unread, 0x10600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Check(c.length, c.port), c.expected);
    }
    // The revision-1 bytes do not pass for revision 2 even where the size would.
    const std::string name = Put("r1.bin", FileOf(0x100, {HeaderBytesAt(FirmwareHeaderBytesTable[1])}));
    EXPECT_EQ(CheckFirmwareFile(name, Word(26, 2), noFirmware), 0);
}

// ---- loading at START ----

// A firmware image of `size` bytes whose bank tails (1FFFCh, 3FFFCh) hold the values given.
Bytes TwoBankFile(std::size_t size, std::uint32_t firstTail, std::uint32_t secondTail) {
    Bytes file(size, 0x5A);
    const auto put = [&file](std::size_t at, std::uint32_t v) {
        // A tail that would cross the end is left out instead of lengthening the file: at 20000h
        // bytes the first tail ends exactly at the end and is written, the second is skipped.
        if (at + 4 > file.size()) return;
        // The high byte goes first: 01020304h is stored as 01 02 03 04, so 01020305h differs from
        // it in the last byte alone.
        for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put(0x1FFFC, firstTail);
    put(0x3FFFC, secondTail);
    return file;
}

// A file counts as a clone image when its two tails differ, and the load goes through when that
// finding matches the box. Tails 7 and 8 load with the box checked and give CloneImage with it
// clear; with 7 and 7 it is the reverse, and the checked box gives NotCloneImage.
TEST_F(FirmwareFileTest, LoadAppliesTheCloneTest) {
    struct Case {
        const char* name;
        Bytes file;
        bool cloneBox;
        FirmwareLoadResult result;
        std::size_t length;
    };
    // A tail past the end of the file counts as zero. At 8000h bytes both are zero and equal, so
    // the file is ordinary, while 128 KB with first tail 9 compares 9 with 0 and is taken for a
    // clone image. Of 300 KB the first 40000h bytes are kept.
    const Case cases[] = {
        {"32 KB, box clear: both tails in the zero part", Bytes(0x8000, 0x11), false, FirmwareLoadResult::Loaded, 0x8000},
        {"32 KB, box checked", Bytes(0x8000, 0x11), true, FirmwareLoadResult::NotCloneImage, 0},
        {"ordinary two-bank, box clear", TwoBankFile(0x40000, 7, 7), false, FirmwareLoadResult::Loaded, 0x40000},
        {"ordinary two-bank, box checked", TwoBankFile(0x40000, 7, 7), true, FirmwareLoadResult::NotCloneImage, 0},
        {"clone image, box checked", TwoBankFile(0x40000, 7, 8), true, FirmwareLoadResult::Loaded, 0x40000},
        {"clone image, box clear", TwoBankFile(0x40000, 7, 8), false, FirmwareLoadResult::CloneImage, 0},
        {"tails differ only in the low byte", TwoBankFile(0x40000, 0x01020304, 0x01020305), false,
         FirmwareLoadResult::CloneImage, 0},
        {"one bank of 128 KB with a tail", TwoBankFile(0x20000, 9, 0), false, FirmwareLoadResult::CloneImage, 0},
        {"longer than 256 KB", TwoBankFile(300 * 1024, 7, 7), false, FirmwareLoadResult::Loaded, 0x40000},
        {"empty", Bytes{}, false, FirmwareLoadResult::Empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from 100h bytes of CCh means a refused load must wipe the buffer and not just
        // report; a leftover image could otherwise be written by a later update.
        ASSERT_EQ(LoadFirmwareImage(Bytes(0x100, 0xCC)), 1);  // an earlier run's image
        const std::string name = Put("load.bin", c.file);
        EXPECT_EQ(LoadFirmwareFile(name, c.cloneBox), c.result);
        EXPECT_EQ(FirmwareLength(), c.length);
        const auto image = FirmwareImage();
        // For a refused file the expected length is 0, so nothing is compared here and the check
        // below wants the whole buffer zero. For 300 KB the comparison stops at 40000h.
        const std::size_t compared = std::min<std::size_t>(c.length, c.file.size());
        EXPECT_TRUE(std::equal(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(compared), image.begin()));
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(c.length), image.end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
    ClearFirmwareImage();
}

TEST_F(FirmwareFileTest, LoadOfAnUnopenableFileLeavesNoImage) {
    std::filesystem::create_directories(DriveC() / "fw" / "dir");
    for (const char* name : {"C:\\fw\\missing.bin", "C:\\fw\\dir", "C:\\..\\x.bin", "relative.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(LoadFirmwareImage(Bytes(0x100, 0xCC)), 1);
        EXPECT_EQ(LoadFirmwareFile(name, false), FirmwareLoadResult::OpenFailed);
        EXPECT_EQ(FirmwareLength(), 0u);
        EXPECT_EQ(FirmwareImage()[0], 0);
    }
    // Unlike CheckFirmwareFile, the load shows no box and leaves the report to its return value.
    EXPECT_TRUE(bench().Dialogs().Messages().empty());
}

TEST(GetFileLength, GivesTheLengthAndKeepsThePosition) {
    std::istringstream stream(std::string(1000, 'x'));
    // From position 123 the remaining bytes would be 877; the function must still give 1000 and
    // return to 123.
    stream.seekg(123);
    EXPECT_EQ(GetFileLength(stream), 1000u);
    EXPECT_EQ(stream.tellg(), std::streampos(123));
    char c = 0;
    // A read that works proves that seeking to the end left no error or end flag on the stream.
    stream.read(&c, 1);
    EXPECT_EQ(stream.gcount(), 1);

    // For an empty stream the position must come back as 0; a failed stream would give -1.
    std::istringstream empty;
    EXPECT_EQ(GetFileLength(empty), 0u);
    EXPECT_EQ(empty.tellg(), std::streampos(0));
}

}  // namespace
}  // namespace kmp
