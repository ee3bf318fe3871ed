// The one-image updates of chips 11-13, 19 and 20 on the bench: the flash each switch case
// leaves (assembled here from the layouts), the configuration kept or given way, the image
// CRC against an independent CRC, the legacy SPI engine's erases and pieces, refusals and
// faults before anything is erased, and the firmware check on the result.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "device/eeprom_image.h"
#include "device/firmware_buffer.h"
#include "device/firmware_check.h"
#include "device/firmware_image_11_13.h"
#include "device/firmware_image_19_20.h"
#include "device/hub_walk.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::PatternBytes;

const Bytes kDfWrite = {0xDF};  // DF .. FB writes are told apart by their last byte
const std::array<std::uint8_t, 4> kRevision = {'R', '1', '.', '2'};

// CRC-16 with polynomial 1021h, initial 0, no reflection, over the bytes of each 4-byte group
// taken in the order 3, 2, 1, 0.
std::uint16_t ReferenceCrc(const Bytes& image, std::size_t length) {
    std::uint16_t crc = 0;
    // The loop stops before a group that is not complete, so bytes past the last multiple of four
    // are left out. BFFCh, the length used for chips 19 and 20, is a multiple of four and loses
    // none. The bytes abcdefgh go in as d c b a h g f e.
    for (std::size_t group = 0; group + 4 <= length; group += 4) {
        for (int k = 3; k >= 0; --k) {
            crc ^= static_cast<std::uint16_t>(image[group + static_cast<std::size_t>(k)] << 8);
            for (int bit = 0; bit < 8; ++bit) {
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            }
        }
    }
    return crc;
}

// The bytes count up from the seed and the guard pair replaces the last two. With 128 bytes from
// 40h, byte 125 is BDh and the pair stands at 126-127; with 256 bytes from 80h the count wraps to
// 0 at byte 128.
template <std::size_t N>
std::array<std::uint8_t, N> Configuration(std::uint8_t seed) {
    std::array<std::uint8_t, N> c{};
    std::iota(c.begin(), c.end(), seed);
    c[N - 2] = kGuardPair[0];
    c[N - 1] = kGuardPair[1];
    return c;
}

class OneImageUpdate : public test::FlashFixture {
protected:
    // The image buffer lasts beyond one test, so it is emptied here even when a test stops at an
    // ASSERT.
    ~OneImageUpdate() override { ClearFirmwareImage(); }

    void Load(const Bytes& file) { ASSERT_EQ(LoadFirmwareImage(file), 1); }
    void Fill(std::uint32_t at, const Bytes& bytes) {
        engine().WithFlash([&](sim::SerialNorFlash& f) {
            f.Fill(at, bytes);
            return 0;
        });
    }
    Bytes Flash(std::uint32_t n) { return engine().Contents(0, n); }
    // Counts the logged 12-byte commands that change the flash: DF commands that end in FB, and FF
    // 04 with 11h, 13h or 14h. Other forms are not counted, so a new write command must be added
    // here or the refusal tests would miss it.
    std::size_t FlashWrites() {
        std::size_t n = 0;
        for (const auto& c : Logged()) {
            const bool df = c.cdb.size() == 12 && c.cdb[0] == 0xDF && c.cdb[11] == 0xFB;
            const bool spi = c.cdb.size() == 12 && c.cdb[0] == 0xFF && c.cdb[1] == 0x04 &&
                             (c.cdb[2] == 0x11 || c.cdb[2] == 0x13 || c.cdb[2] == 0x14);
            n += df || spi ? 1 : 0;
        }
        return n;
    }
    std::filesystem::path WriteFile(const Bytes& bytes) {
        const auto file = bench().WorkDir() / "fw.bin";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
};

// Either condition is enough: a SuperSpeed link with register 0, or a register value of 1, also on
// a slower link or after a failed query.
TEST(FirmwareImageEngine, SuperSpeedOrRegisterChoosesTheDfEngine) {
    EXPECT_TRUE(UseDfEngine(kPortSpeedSuper, 0));
    EXPECT_TRUE(UseDfEngine(kPortSpeedSuperPlus, 0));
    EXPECT_FALSE(UseDfEngine(kPortSpeedHighOrSlower, 0));
    EXPECT_FALSE(UseDfEngine(kPortSpeedFailed, 0));  // a failed query is no SuperSpeed link
    EXPECT_TRUE(UseDfEngine(kPortSpeedFailed, 1));
    EXPECT_TRUE(UseDfEngine(kPortSpeedHighOrSlower, 1));
}

TEST(FirmwareImageBlank, MixOfZeroAndFFIsBlank) {
    EXPECT_EQ(BufferIsBlank(Bytes{0x00, 0xFF, 0xFF, 0x00}), 1);
    EXPECT_EQ(BufferIsBlank(Bytes{0x00, 0xFE}), 0);
    // The second argument of HoldsConfiguration is where the guard pair starts. The pair stands at
    // 126, so the 128-byte form is found, and the 256-byte form, which looks at 254, is not.
    Bytes window(4096, 0x11);
    window[126] = kGuardPair[0];
    window[127] = kGuardPair[1];
    EXPECT_TRUE(HoldsConfiguration(window, 126));
    EXPECT_FALSE(HoldsConfiguration(window, 254));
}

TEST_F(OneImageUpdate, Chips11To13Layouts) {
    const auto config = Configuration<128>(0x40);
    const Bytes file = PatternBytes(0x9000, 11);
    const Bytes oldFlash = [] {
        Bytes f = PatternBytes(0x10000, 12);
        f[126] = kGuardPair[0];
        f[127] = kGuardPair[1];
        return f;
    }();
    enum class Head { Configured, Mixed, NoGuard };
    struct Case {
        const char* name;
        bool configuration;
        bool firmware;
        Head head;
        bool legacyEngine;
    };
    const Case cases[] = {
        {"firmware only keeps a guarded head", false, true, Head::Configured, false},
        {"firmware only, 00h/FFh head counts as blank", false, true, Head::Mixed, false},
        {"firmware only, head without guard bytes", false, true, Head::NoGuard, false},
        {"configuration only reads and rewrites 64 KB", true, false, Head::Configured, false},
        {"both", true, true, Head::Configured, false},
        {"firmware only keeps a guarded head, legacy engine", false, true, Head::Configured, true},
        {"both, legacy engine", true, true, Head::NoGuard, true},
        {"configuration only, legacy engine", true, false, Head::Mixed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge("PM25LV040", "d846");
        Bytes before = oldFlash;
        if (c.head == Head::Mixed) {
            // Runs of three zeros and three FFh take turns, and bytes 126 and 127 both fall in a
            // zero run (126 / 3 = 42), so the guard pair is gone as well. Such a head is not kept
            // and the file's own head is written.
            for (std::size_t i = 0; i < 4096; ++i) before[i] = (i / 3) % 2 ? 0xFF : 0x00;
        }
        if (c.head == Head::NoGuard) before[127] = 0x00;
        Fill(0, before);
        ClearFirmwareImage();
        if (c.firmware) Load(file);
        const int result = c.legacyEngine ? UpdateFirmwareSpi(path(), c.configuration, c.firmware, config, kRevision)
                                          : UpdateFirmwareDf(path(), c.configuration, c.firmware, config, kRevision);
        ASSERT_EQ(result, 1);

        const std::size_t length = c.firmware ? file.size() : 0x10000;
        Bytes expected = c.firmware ? file : before;
        expected.resize(length);
        // The configuration covers bytes 0-127 and the revision bytes 136-139; bytes 128-135
        // between them stay those of the file or the old flash. Without the configuration switch
        // the revision is not written either, and a guarded head brings back 128 old bytes.
        if (c.configuration) {
            std::copy(config.begin(), config.end(), expected.begin());
            std::copy(kRevision.begin(), kRevision.end(), expected.begin() + 136);
        } else if (c.head == Head::Configured) {
            std::copy(before.begin(), before.begin() + 128, expected.begin());
        }
        EXPECT_EQ(Flash(static_cast<std::uint32_t>(length)), expected);
        if (c.firmware) {
            // The check accepts the flash even where its head no longer matches the file, so it
            // has to leave out the configuration and revision bytes.
            EXPECT_EQ(VerifyFirmware(path(), WriteFile(file), 11, 1, {}), 1);
        }
        bench().Log().Clear();
    }
}

TEST_F(OneImageUpdate, Chips11To13Refusals) {
    const auto config = Configuration<128>(0x40);
    struct Case {
        const char* name;
        bool configuration;
        bool loaded;
        Bytes faultPrefix;
        bool legacyEngine;
    };
    const Case cases[] = {
        {"firmware switch with nothing loaded", false, false, {}, false},
        {"configuration-only read fails", true, false, {0xDF, 0x10}, false},
        {"configuration-only read fails, legacy engine", true, false, {0xFF, 0x04, 0x10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddSerialFlashBridge("PM25LV040", "d871");
        ClearFirmwareImage();
        if (!c.faultPrefix.empty())
            bridge.Faults().Add({.cdbPrefix = c.faultPrefix, .kind = sim::FaultKind::CheckCondition});
        bench().Log().Clear();
        // Each row sets exactly one switch. The first then fails for want of a loaded image, the
        // others because the old flash cannot be read; no erase may come before either is known.
        const bool firmware = !c.configuration;
        const int result = c.legacyEngine ? UpdateFirmwareSpi(path(), c.configuration, firmware, config, kRevision)
                                          : UpdateFirmwareDf(path(), c.configuration, firmware, config, kRevision);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(FlashWrites(), 0u);
    }
}

TEST_F(OneImageUpdate, TinyFileStillGetsTheWholeHead) {
    const auto config = Configuration<128>(0x40);
    AddSerialFlashBridge("PM25LV040", "d143");
    const Bytes file = PatternBytes(40, 13);
    Load(file);
    ASSERT_EQ(UpdateFirmwareDf(path(), true, true, config, kRevision), 1);
    // The image grows to 136 + 4 = 140 bytes to hold the revision. The 40 file bytes all lie under
    // the configuration, and the gap at 128-135, past the end of the file, is zero.
    Bytes expected(140, 0);
    std::copy(config.begin(), config.end(), expected.begin());
    std::copy(kRevision.begin(), kRevision.end(), expected.begin() + 136);
    EXPECT_EQ(Flash(140), expected);
}

TEST_F(OneImageUpdate, LegacyEnginePadsErasesAndPrograms) {
    AddSerialFlashBridge("PM25LV040", "d846");
    // NOR flash programming can turn a 1 bit to 0 but not back, so over zeros the pattern comes
    // out right just when the erase has worked.
    Fill(0, Bytes(0x10000, 0x00));
    const Bytes image = PatternBytes(0x9000, 14);
    ASSERT_EQ(ProgramSpiLegacy(path(), image), 1);
    EXPECT_EQ(Logged({0xFF, 0x04, 0x14}).size(), 2u);
    // The 9000h bytes are padded with zeros to A000h, which makes five pieces of 2000h. The flash
    // past 9000h therefore ends as 00h, not as the FFh of an erased chip.
    EXPECT_EQ(Logged({0xFF, 0x04, 0x11}).size(), 5u);
    Bytes expected = image;
    expected.resize(0xA000, 0x00);
    EXPECT_EQ(Flash(0xA000), expected);
    EXPECT_EQ(ProgramSpiLegacy(path(), {}), 0);
}

TEST_F(OneImageUpdate, LegacyEngineMidEraseAndMidProgramFaults) {
    for (const Bytes& prefix : {Bytes{0xFF, 0x04, 0x14}, Bytes{0xFF, 0x04, 0x11}}) {
        SCOPED_TRACE(int{prefix[2]});
        sim::SimBridge& bridge = AddSerialFlashBridge("PM25LV040", "d846");
        // The fault hits the second erase or the second piece, after the first has gone through.
        // The 9000h bytes give two erases and five pieces, so both are reached, and a failure
        // midway must still come back as 0.
        bridge.Faults().Add({.cdbPrefix = prefix, .when = sim::FaultWhen::Nth, .nth = 2,
                             .kind = sim::FaultKind::CheckCondition});
        EXPECT_EQ(ProgramSpiLegacy(path(), PatternBytes(0x9000, 15)), 0);
    }
}

TEST_F(OneImageUpdate, Chips19And20Layouts) {
    const auto block = Configuration<256>(0x80);
    Bytes oldFlash = PatternBytes(0x10000, 19);
    oldFlash[0xC0FE] = kGuardPair[0];
    oldFlash[0xC0FF] = kGuardPair[1];
    struct Case {
        const char* name;
        bool chip20;
        bool configuration;
        bool firmware;
        std::size_t fileLength;
        bool keptConfiguration;  // the flash holds a guarded block at C000h
    };
    const Case cases[] = {
        {"19, firmware only keeps C000h-CFFFh, the file after", false, false, true, 0xD800, true},
        {"20, firmware only takes C100h-C2FFh from the file", true, false, true, 0xD800, true},
        {"20, firmware only, short file: kept window ends with the image", true, false, true, 0xC800, true},
        {"19, firmware only, no block in the flash: the whole file", false, false, true, 0xC000, false},
        {"19, both, a C000h file gives a C100h image", false, true, true, 0xC000, true},
        {"20, both", true, true, true, 0xE000, true},
        {"20, configuration only, 64 KB read and rewritten", true, true, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge("PM25LV040", c.chip20 ? "d318" : "d186");
        Bytes before = oldFlash;
        if (!c.keptConfiguration) std::fill(before.begin() + 0xC000, before.begin() + 0xD000, 0xFF);
        Fill(0, before);
        ClearFirmwareImage();
        const Bytes file = PatternBytes(c.fileLength, static_cast<std::uint32_t>(c.fileLength));
        if (c.firmware) Load(file);
        const int result = c.chip20 ? UpdateFirmwareD318(path(), c.configuration, c.firmware, block)
                                    : UpdateFirmwareD186(path(), c.configuration, c.firmware, block);
        ASSERT_EQ(result, 1);

        const std::size_t minimum = c.chip20 ? 0xC200 : 0xC100;
        // A short file is stretched to the minimum: C000h bytes for chip 19 give C100h, just
        // enough for the 256-byte block. What neither the file nor the block fills is FFh.
        const std::size_t length = std::max(c.firmware ? c.fileLength : 0x10000, minimum);
        Bytes expected(length, 0xFF);
        const Bytes& base = c.firmware ? file : before;
        std::copy(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(std::min(base.size(), length)),
                  expected.begin());
        if (c.configuration) {
            std::copy(block.begin(), block.end(), expected.begin() + 0xC000);
        } else if (c.keptConfiguration) {
            // The kept window ends at D000h or with the image: a file of C800h bytes keeps
            // C000h-C7FFh, while one of D800h keeps the whole window and gives the bytes after it.
            const std::size_t windowEnd = std::min<std::size_t>(0xD000, length);
            std::copy(before.begin() + 0xC000, before.begin() + static_cast<std::ptrdiff_t>(windowEnd),
                      expected.begin() + 0xC000);
            // This copy must follow the window copy, since it lies inside that range. Chip 20 then
            // keeps C000h-C0FFh and C300h-CFFFh from the old flash.
            if (c.chip20) std::copy(file.begin() + 0xC100, file.begin() + 0xC300, expected.begin() + 0xC100);
        }
        // The CRC covers the bytes up to BFFBh, so the block at C000h does not change it. It is
        // stored high byte first at BFFEh; BFFCh and BFFDh lie outside the sum.
        const std::uint16_t crc = ReferenceCrc(expected, 0xBFFC);
        expected[0xBFFE] = static_cast<std::uint8_t>(crc >> 8);
        expected[0xBFFF] = static_cast<std::uint8_t>(crc);
        EXPECT_EQ(Flash(static_cast<std::uint32_t>(length)), expected);
        if (c.firmware) {
            EXPECT_EQ(VerifyFirmware(path(), WriteFile(file), c.chip20 ? 20 : 19, 1, {}), 1);
        }
        bench().Log().Clear();
    }
}

TEST_F(OneImageUpdate, Chips19And20Refusals) {
    const auto block = Configuration<256>(0x80);
    sim::SimBridge& bridge = AddSerialFlashBridge("PM25LV040", "d186");
    // One byte short of C000h, the smallest file length that the layout rows above accept.
    Load(PatternBytes(0xBFFF, 20));
    EXPECT_EQ(UpdateFirmwareD186(path(), true, true, block), 0);
    ClearFirmwareImage();
    EXPECT_EQ(UpdateFirmwareD318(path(), false, true, block), 0);
    bridge.Faults().Add({.cdbPrefix = {0xDF, 0x10}, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(UpdateFirmwareD318(path(), true, false, block), 0);
    // The log is not cleared between the three refusals, so this one count covers them all.
    EXPECT_EQ(FlashWrites(), 0u);
}

TEST(FirmwareImageCrc, SealMatchesTheReference) {
    Bytes image = PatternBytes(0xC100, 3);
    SealImage19And20(image);
    const std::uint16_t crc = ReferenceCrc(image, 0xBFFC);
    EXPECT_EQ(image[0xBFFE], crc >> 8);
    EXPECT_EQ(image[0xBFFF], crc & 0xFF);
    Bytes abcdefgh = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // A fixed value ties down the reference itself; without it, the same slip in both routines
    // would pass unseen.
    EXPECT_EQ(ReferenceCrc(abcdefgh, 8), 0xD1FD);
}

}  // namespace
}  // namespace kmp
