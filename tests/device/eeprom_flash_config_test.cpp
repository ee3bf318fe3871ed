// The configuration held in a bridge's serial flash: the image written and verified at flash
// address 0 through the bridge's flash engine, and the block merged from what the flash holds.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/eeprom_map.h"
#include "device/eeprom_write.h"
#include "device/flash_chunked.h"
#include "eeprom_test_bytes.h"
#include "sim/flash_bridge_engine.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

using test::Differences;

// Because the seed is XORed in, two patterns differ by the same bits at every offset: seeds 0x3C
// and 0xC3 give 0x39 and 0xC6 at offset 1, exact complements. Programming NOR flash only clears
// bits, so one of these images cannot replace the other without an erase.
EEPROMImage Pattern(std::uint8_t seed) {
    EEPROMImage image{};
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(seed ^ (i * 5));
    return image;
}

// The `i >> 7` term keeps the sequence from repeating every 256 bytes. With seed 0x21, byte 0 is
// 0x21 but byte 256 is 0x23, since 256 * 11 adds nothing to the low byte.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 11 + (i >> 7));
    return v;
}

class FlashConfigTest : public test::BenchFixture {
protected:
    sim::SimBridge& AddFlashBridge() {
        const sim::SerialFlashChip* chip = sim::FindSerialFlashChip("W25X40");
        // An exception is used because gtest's ASSERT macros compile only in functions that return
        // void, and this helper returns a reference.
        if (chip == nullptr) throw std::runtime_error("no W25X40 in the flash table");
        sim::BridgeConfig config;
        config.usb.serial = "FL" + std::to_string(bench().BridgeCount());
        for (std::size_t i = 0; i < config.eeprom.size(); ++i) config.eeprom[i] = Pattern(0x3C)[i];
        config.flash = sim::SerialFlashFactory(*chip, bench().Clock());
        return bench().AddBridge(std::move(config));
    }
    sim::BridgeFlashEngine& Engine(sim::SimBridge& bridge) {
        sim::BridgeFlashEngine* engine = sim::SerialEngineOf(bridge);
        if (engine == nullptr) throw std::runtime_error("bridge without a serial flash engine");
        return *engine;
    }
    // Puts the bytes straight into the simulated chip, so a later ReadFlashChunked is checked
    // against data that did not pass through the bridge's own path. The lambda's 0 carries nothing
    // and is dropped.
    void Fill(sim::SimBridge& bridge, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        Engine(bridge).WithFlash([&](sim::SerialNorFlash& nor) {
            nor.Fill(address, bytes);
            return 0;
        });
    }
};

TEST_F(FlashConfigTest, ImageWrittenOverTheOldOneVerifies) {
    sim::SimBridge& bridge = AddFlashBridge();
    // Every bit pattern of the old image differs from the new one somewhere.
    const EEPROMImage image = Pattern(0xC3);
    EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), image, 1), 1);
    // The contents come from the simulated chip itself, which makes this check independent of the
    // verdict EEPROMWriteVerify returned.
    const std::vector<std::uint8_t> held = Engine(bridge).Contents(0, 128);
    EXPECT_EQ(held, std::vector<std::uint8_t>(image.begin(), image.end()));
    EXPECT_EQ(TestEEPROMBuffer(bridge.InterfacePath()), 1);
    EXPECT_EQ(Engine(bridge).Contents(0, 128), held) << "the presence test puts the image back";
}

TEST_F(FlashConfigTest, FlashThatKeepsItsOldBytesFailsTheVerify) {
    struct Case {
        const char* name;
        bool protectedFlash;
        std::optional<std::uint32_t> deadByte;
    };
    const Case cases[] = {
        {"write-protected flash ignores the write", true, std::nullopt},
        {"a byte that will not program", false, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own bridge, so the protection bits set for the first case do not
        // reach the second.
        sim::SimBridge& bridge = AddFlashBridge();
        Engine(bridge).WithFlash([&](sim::SerialNorFlash& nor) {
            if (c.protectedFlash) nor.SetStatusBits(sim::kSpiProtectBits);
            // An erased NOR byte reads 0xFF, so a byte 77 that refuses programming cannot become
            // the zero the image wants there.
            nor.SetUnprogrammable(c.deadByte);
            return 0;
        });
        EEPROMImage image{};  // all zero: any byte left unprogrammed shows
        EXPECT_EQ(EEPROMWriteVerify(bridge.InterfacePath(), image, 3), 0);
    }
}

// Chip 20 with the firmware update off: 64 KB read from flash address 0, the chip's fixed
// positions from C000h and the block tail from C080h-C0FFh.
TEST_F(FlashConfigTest, Chip20BlockFromTheFlashHeldConfiguration) {
    sim::SimBridge& bridge = AddFlashBridge();
    const std::vector<std::uint8_t> area = Bytes(256, 0x21);
    Fill(bridge, 0xC000, area);
    // The vector spans all 64 KB because the merge indexes it by flash address: offset 9 comes
    // from flash[0xC009] and the tail starts at flash[0xC080].
    std::vector<std::uint8_t> flash(0x10000);
    ASSERT_EQ(ReadFlashChunked(bridge.InterfacePath(), 0, flash), 1);

    EEPROMImage image = Pattern(0x55);
    const EEPROMImage before = image;
    ConfigBlock block{};
    ASSERT_EQ(MergeEEPROMMap20(20, image, block, flash), 1);
    // Chip 20's fixed positions, written out from its table.
    EEPROMImage want = before;
    for (int at : {9, 11, 13, 45, 46, 47, 49, 81, 82, 83, 85, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127}) {
        want[static_cast<std::size_t>(at)] = area[static_cast<std::size_t>(at)];
    }
    EXPECT_EQ(image, want) << Differences(image, want);
    // The lower half of the block is the merged image, not a copy of the flash area: block[0] is
    // the pattern's 0x55, while area[0] is 0x21.
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(block[i], want[i]) << i;
    for (std::size_t i = 128; i < 256; ++i) EXPECT_EQ(block[i], area[i]) << i;
}

// Chips 25-29 read the 512-byte configuration area: positions from its start, tail from 128.
TEST_F(FlashConfigTest, Chip27BlockFromTheConfigurationArea) {
    sim::SimBridge& bridge = AddFlashBridge();
    const std::vector<std::uint8_t> area = Bytes(512, 0x90);
    Fill(bridge, 0x11000, area);
    // This read starts at the area itself, so source[0] is area[0] and the merge adds no base,
    // unlike the chip 20 case.
    std::vector<std::uint8_t> source(512);
    ASSERT_EQ(ReadFlashChunked(bridge.InterfacePath(), 0x11000, source), 1);

    EEPROMImage image = Pattern(0x0F);
    const EEPROMImage before = image;
    ConfigBlock block{};
    ASSERT_EQ(MergeEEPROMMap27(27, image, block, source), 1);
    EEPROMImage want = before;
    // Offset 9 goes from the pattern's 0x22 to area[9], 0x90 + 99 = 0xF3. Offsets 45-47 and 81-83,
    // fixed for chip 20, are absent here and must keep the caller's bytes.
    for (int at : {9, 11, 13, 49, 85, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127}) {
        want[static_cast<std::size_t>(at)] = area[static_cast<std::size_t>(at)];
    }
    EXPECT_EQ(image, want) << Differences(image, want);
    for (std::size_t i = 128; i < 256; ++i) EXPECT_EQ(block[i], area[i]) << i;
}

}  // namespace
}  // namespace kmp
