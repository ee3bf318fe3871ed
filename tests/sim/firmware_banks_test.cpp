// The bench's WRITE BUFFER bridges: descriptors and info block bytes by state, the
// manufacturing image that starts a ROM, the download piece rules, restarts, and the
// placeholders that stand in for the maker's images.
#include <gtest/gtest.h>

#include "sim/firmware_banks.h"
#include "sim/placeholder_images.h"
#include "send_helper.h"

namespace kmp::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Good;
using testing::Send;

constexpr auto In = platform::DataDirection::In;
constexpr auto Out = platform::DataDirection::Out;

// Builds a ten-byte buffer command. Offset and length take three bytes each, high byte first, so
// values above 0xFFFFFF lose their top byte. Offset 0x46000 becomes 04 60 00 and length 4097
// becomes 00 10 01.
Bytes Cdb(std::uint8_t opcode, std::uint8_t mode, std::uint8_t id, std::uint32_t offset, std::uint32_t length) {
    return {opcode,
            mode,
            id,
            static_cast<std::uint8_t>(offset >> 16),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0};
}

// A test calls Add first: it creates the bridge and sets the path that the other helpers send to.
// The bench keeps the bridge, and the fixture holds only a pointer to it.
class BankBridge : public ::testing::Test {
protected:
    FirmwareBankFlash& Add(FirmwareBankConfig config) {
        BridgeConfig b;
        b.model = "d228";
        b.flash = FirmwareBankFactory(std::move(config), bench.Clock());
        SimBridge& added = bench.AddBridge(std::move(b));
        path = added.InterfacePath();
        bridge = &added;
        // Fetches the bank model back from the bridge so that a test can change its state
        // directly, beside the commands it sends.
        return *FirmwareBanksOf(added);
    }
    // Mode 3 returns the four-byte descriptor: first the offset boundary as a power of two, then
    // the capacity in three bytes, high byte first. An empty result means the command did not
    // succeed.
    std::optional<Bytes> Descriptor(std::uint8_t id) {
        Bytes d(4);
        if (!Good(Send(bench, path, Cdb(0x3C, 0x03, id, 0, 4), In, d))) return std::nullopt;
        return d;
    }
    // Every call sends the command again, so a check that uses Info() for two bytes performs two
    // reads of the current state.
    Bytes Info() {
        Bytes block(16);
        Send(bench, path, {0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, In, block);
        return block;
    }
    // The length in the command comes from the data size, so the two cannot disagree. The buffer
    // ID is always 0. The tests use mode 0x06 for the manufacturing image and mode 0x0E for
    // download pieces.
    bool Write(std::uint8_t mode, std::uint32_t offset, Bytes data) {
        return Good(Send(bench, path, Cdb(0x3B, mode, 0, offset, static_cast<std::uint32_t>(data.size())), Out, data));
    }

    Bench bench;
    std::string path;
    SimBridge* bridge = nullptr;
};

TEST_F(BankBridge, DescriptorsAndInfoBytesFollowTheState) {
    auto& banks = Add({.romLetter = 'c', .romNumber = 1, .romImage = "DVR261_ROM1_MFG"});
    ASSERT_EQ(banks.State(), RunState::Rom) << "an erased flash runs nothing";
    // The last three bytes give 0x010000, which is exactly the size of the image written below.
    EXPECT_EQ(Descriptor(0), (Bytes{0xFF, 0x01, 0x00, 0x00}));
    EXPECT_FALSE(Descriptor(1)) << "no running firmware to read";
    EXPECT_EQ((Bytes{Info()[5], Info()[6], Info()[7]}), (Bytes{'c', 1, 1}));

    EXPECT_TRUE(Write(0x06, 0, MakePlaceholderImage("DVR261_ROM1_MFG", 0x10000)));
    EXPECT_EQ(banks.State(), RunState::ManufacturingImage);
    // 0x0C means a boundary of 2 to the 12th, or 4096 bytes, and the capacity is now 0x046000. In
    // ROM state the first byte was 0xFF.
    EXPECT_EQ(Descriptor(0), (Bytes{0x0C, 0x04, 0x60, 0x00}));
    EXPECT_EQ((Bytes{Info()[6], Info()[7]}), (Bytes{2, 0})) << "reads as manufacturing mode";

    banks.SetState(RunState::Firmware);
    // Buffer ID 1 answers only now that firmware runs, with a capacity of 0x020000, which is 128
    // KB.
    EXPECT_EQ(Descriptor(1), (Bytes{0x0C, 0x02, 0x00, 0x00}));
    EXPECT_EQ((Bytes{Info()[6], Info()[7]}), (Bytes{0, 0}));
}

// This ROM takes 0xC400 bytes. An image of the right size is accepted as a transfer whatever its
// name, but only the configured one changes the state.
TEST_F(BankBridge, OnlyItsOwnPlaceholderStartsTheRom) {
    auto& banks = Add({.romImage = "DVR381_ROM0_MFG", .romCapacity = 0xC400});
    EXPECT_EQ(Descriptor(0), (Bytes{0xFF, 0x00, 0xC4, 0x00}));
    EXPECT_FALSE(Write(0x06, 0, MakePlaceholderImage("DVR381_ROM0_MFG", 0x10000))) << "another size";
    // The write succeeds and the state stays Rom, so a good status does not prove that the image
    // started.
    EXPECT_TRUE(Write(0x06, 0, MakePlaceholderImage("DVR340_ROM_MFG_A0", 0xC400)));
    EXPECT_EQ(banks.State(), RunState::Rom);
    EXPECT_FALSE(Write(0x0E, 0, Bytes(4096))) << "no download in ROM state";
    EXPECT_TRUE(Write(0x06, 0, MakePlaceholderImage("DVR381_ROM0_MFG", 0xC400)));
    EXPECT_EQ(banks.State(), RunState::ManufacturingImage);
    EXPECT_FALSE(Write(0x06, 0, MakePlaceholderImage("DVR381_ROM0_MFG", 0xC400))) << "only from ROM state";
    // Of the four images sent, the one of the wrong size and the one sent outside ROM state leave
    // no entry. The first entry is the accepted image that did not start.
    ASSERT_EQ(banks.ManufacturingImages().size(), 2u);
    EXPECT_FALSE(banks.ManufacturingImages()[0].started);
}

TEST_F(BankBridge, DownloadPiecesKeepToTheBoundary) {
    auto& banks = Add({.flash = Bytes(4096, 0x11)});
    // Flash with contents would otherwise start as running firmware, so the test puts the bridge
    // in the state it needs for the downloads.
    banks.SetState(RunState::ManufacturingImage);
    EXPECT_FALSE(Write(0x0E, 0x800, Bytes(2048, 0))) << "offset off the boundary";
    EXPECT_FALSE(Write(0x0E, 0x1000, Bytes(4097, 0))) << "longer than a piece";
    // 0x46000 is a multiple of 4096 and the piece is short, so only the capacity rule can refuse
    // it.
    EXPECT_FALSE(Write(0x0E, 0x46000, Bytes(512, 0))) << "past the capacity";
    EXPECT_FALSE(Write(0x0E, 0, Bytes(4096, 0))) << "onto flash that was not erased";
    // Only the first 4096 bytes were filled with 0x11, so this piece goes to the first erased
    // offset, and it is exactly one piece long.
    EXPECT_TRUE(Write(0x0E, 0x1000, Bytes(4096, 0x22)));
    EXPECT_EQ(banks.Contents(0x1000, 2), (Bytes{0x22, 0x22}));
    Bytes back(4096);
    EXPECT_TRUE(Good(Send(bench, path, Cdb(0x3C, 0x01, 0, 0x1000, 4096), In, back)));
    EXPECT_EQ(back, Bytes(4096, 0x22)) << "buffer ID 0 holds what was downloaded";
}

TEST_F(BankBridge, RunningFirmwareAndTheOtherBank) {
    // Two halves of 0x20000 bytes with different fill values, so the first byte of a read tells
    // which bank it came from.
    Bytes flash(0x40000);
    std::fill(flash.begin(), flash.begin() + 0x20000, 0x01);
    std::fill(flash.begin() + 0x20000, flash.end(), 0x02);
    auto& banks = Add({.flash = flash, .runningBank = 1});
    Bytes piece(4096);
    ASSERT_TRUE(Good(Send(bench, path, Cdb(0x3C, 0x01, 1, 0, 4096), In, piece)));
    EXPECT_EQ(piece[0], 0x02) << "ID 1 starts at the running bank";
    ASSERT_TRUE(Good(Send(bench, path, Cdb(0x3C, 0x01, 0, 0, 4096), In, piece)));
    EXPECT_EQ(piece[0], 0x01) << "ID 0 shows the other bank";
    // ID 1 begins at 0x20000 while bank 1 runs; another 0x20000 reaches the end of the
    // 0x40000-byte image and continues at 0.
    ASSERT_TRUE(Good(Send(bench, path, Cdb(0x3C, 0x01, 1, 0x20000, 4096), In, piece)));
    EXPECT_EQ(piece[0], 0x01) << "reads wrap inside the image";
    // The new bank shows at once in what ID 1 returns; no restart is needed.
    banks.SetRunningBank(0);
    ASSERT_TRUE(Good(Send(bench, path, Cdb(0x3C, 0x01, 1, 0, 4096), In, piece)));
    EXPECT_EQ(piece[0], 0x01);
}

// The large layout saves the download's first 1 KB in two swapped places and the rest from
// 1000h; ID 0 gives it back in download order.
TEST_F(BankBridge, LargeLayoutSavesTheDownloadInItsOwnOrder) {
    auto& banks = Add({.boundary = DownloadBoundary::Pieces1K, .flash = Bytes(0x1000, 0x11), .firmwareByte6 = 1,
                       .downloadCapacity = 0x800, .runningCapacity = 0x800, .largeLayout = true});
    Bytes image(0x800);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    ASSERT_TRUE(Write(0x0E, 0, Bytes(image.begin(), image.begin() + 0x400)));
    ASSERT_TRUE(Write(0x0E, 0x400, Bytes(image.begin() + 0x400, image.end())));
    EXPECT_EQ(banks.Contents(0xE00, 0x200), Bytes(image.begin(), image.begin() + 0x200));
    EXPECT_EQ(banks.Contents(0, 0x200), Bytes(image.begin() + 0x200, image.begin() + 0x400));
    EXPECT_EQ(banks.Contents(0x1000, 0x400), Bytes(image.begin() + 0x400, image.end()));
    Bytes back(0x400);
    ASSERT_TRUE(Good(Send(bench, path, Cdb(0x3C, 0x01, 0, 0, 0x400), In, back)));
    EXPECT_EQ(back, Bytes(image.begin(), image.begin() + 0x400));
}

// The order matters: the erase empties the flash but leaves the state alone, and only the restart
// command looks at the flash again and finds nothing to run.
TEST_F(BankBridge, ARestartAfterAChipEraseComesUpInRom) {
    auto& banks = Add({.flash = Bytes(0x1000, 0x33)});
    EXPECT_EQ(banks.State(), RunState::Firmware);
    ASSERT_TRUE(Good(testing::SendNoData(bench, path, {0xDF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFB})));
    EXPECT_EQ(banks.State(), RunState::Firmware) << "the firmware keeps running until the restart";
    ASSERT_TRUE(Good(testing::SendNoData(bench, path, {0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(banks.State(), RunState::Rom);
}

TEST(Placeholders, HeaderNamesTheImageAndTheBodyFollowsTheFormula) {
    const Bytes image = MakePlaceholderImage("DVR466_ROM0_MFG", 0x10000);
    ASSERT_EQ(image.size(), 0x10000u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 15), "KMP-PLACEHOLDER");
    EXPECT_EQ(std::string(image.begin() + 16, image.begin() + 31), "DVR466_ROM0_MFG");
    // The size is stored high byte first, so 0x10000 reads as 00 01 00 00.
    EXPECT_EQ((Bytes{image[48], image[49], image[50], image[51]}), (Bytes{0x00, 0x01, 0x00, 0x00}));
    // The seed is the FNV-1a hash of the name. From byte 64 on, each body byte is the low byte of
    // the next xorshift state, so the expected body follows from the name alone.
    std::uint32_t x = 2166136261u;
    for (const char c : std::string_view("DVR466_ROM0_MFG")) x = (x ^ static_cast<std::uint8_t>(c)) * 16777619u;
    for (std::size_t i = 64; i < 70; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        EXPECT_EQ(image[i], static_cast<std::uint8_t>(x)) << i;
    }
    EXPECT_TRUE(IsPlaceholderFor(image, "DVR466_ROM0_MFG"));
    EXPECT_FALSE(IsPlaceholderFor(image, "DVR479_ROM0_MFG"));
    // One byte less than the recorded size is enough to make the match fail.
    EXPECT_FALSE(IsPlaceholderFor(std::span(image).first(0xFFFF), "DVR466_ROM0_MFG"));
    EXPECT_NE(MakePlaceholderImage("DVR479_ROM0_MFG", 0x10000), image);
}

// An image that is not found turns into an empty vector, so the size check fails cleanly with 0
// and nothing is dereferenced. The second pair shows that both an unknown name and a wrong
// resource type are refused.
TEST(Placeholders, ServedForTableNamesAtTheirSize) {
    PlaceholderResources resources;
    EXPECT_EQ(resources.Load("FW", "DVR340_ROM_MFG_A1").value_or(Bytes{}).size(), 50176u);
    EXPECT_EQ(resources.Load("FW", "DVN784FW").value_or(Bytes{}).size(), 32768u);
    EXPECT_FALSE(resources.Load("FW", "DVR999_ROM0_MFG"));
    EXPECT_FALSE(resources.Load("BMP", "DVN784FW"));
}

}  // namespace
}  // namespace kmp::sim
