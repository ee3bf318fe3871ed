// What the per-port patch asks the device, through the bench: the disk serial for String B,
// the chip revision and sector size of chip 8, registers 703Bh and 70C8h, and failing answers.
#include <gtest/gtest.h>

#include <vector>

#include "device/eeprom_patch.h"
#include "device/eeprom_registers.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

// Runs the patch and the register helpers against simulated bridges and checks both the results
// and the commands that reached the device. A test adds a bridge with a chosen disk, may poke
// registers or attach a fault to a CDB prefix, then hands the bridge's interface path to the
// function. The CDB constants serve twice: they select what fails and they are counted in the
// bench log. One log covers all bridges of a test, so counts are per case only after a clear.
const std::vector<std::uint8_t> kSatIdentify = {0xA1, 0x08, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0xA0, 0xEC};
const std::vector<std::uint8_t> kTaskfileIdentify = {0xDF, 0x10, 0x00, 0x02, 0x00};
// The register address sits in the last two bytes, high byte first: 70h 3Bh is 703Bh.
const std::vector<std::uint8_t> kRead703B = {0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x70, 0x3B};
const std::vector<std::uint8_t> kRead70C8 = {0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x70, 0xC8};
const std::vector<std::uint8_t> kRevisionBlock = {0xFF, 0x04, 0xA0, 0x14};

class PatchProbeTest : public test::BenchFixture {
protected:
    // The USB serial follows the bridge count, so bridges added in one loop are numbered apart.
    // With `sat` left false the disk is reached through the bridge's own taskfile command.
    sim::SimBridge& AddBridge(const std::string& diskSerial, std::uint32_t sectorSize = 512, bool sat = false) {
        sim::BridgeConfig config;
        config.usb.serial = "PP" + std::to_string(bench().BridgeCount());
        sim::AtaDriveConfig disk;
        disk.serial = diskSerial;
        disk.logicalSectorSize = sectorSize;
        disk.sectors = 65536;
        config.master = disk;
        config.answersSat = sat;
        return bench().AddBridge(std::move(config));
    }
    void FailEvery(sim::SimBridge& bridge, const std::vector<std::uint8_t>& cdb) {
        sim::FaultRule rule;
        rule.cdbPrefix = cdb;
        bridge.Faults().Add(rule);
    }
    std::size_t Count(const std::vector<std::uint8_t>& cdb) { return bench().Log().Matching(cdb).size(); }
};

// Chip 14 asks through the bridge's own command, chips 19 and 27 through SAT, and the counts show
// that chip 19 has no fallback: without SAT it sends one SAT command, no taskfile command, and
// keeps "USB". A failed IDENTIFY is no error for the patch, which still returns 0.
TEST_F(PatchProbeTest, StringBBecomesTheDiskSerial) {
    struct Case {
        const char* name;
        ChipCode chip;
        bool sat;          // the bridge answers SAT
        bool failIdentify;
        const char* stringB;
        std::size_t satCommands, taskfileCommands;
    };
    const Case cases[] = {
        {"bridge command for chip 14", 14, false, false, "WX-42 A", 0, 1},
        {"SAT for chip 19", 19, true, false, "WX-42 A", 1, 0},
        {"SAT for chip 27", 27, true, false, "WX-42 A", 1, 0},
        {"failed IDENTIFY keeps String B", 14, false, true, "USB", 0, 1},
        {"chip 19 without SAT keeps String B", 19, false, false, "USB", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench().Log().Clear();
        sim::SimBridge& bridge = AddBridge("WX-42 A", 512, c.sat);
        if (c.failIdentify) FailEvery(bridge, kTaskfileIdentify);
        // Fresh settings per case, because the patch writes the serial into StringB and the next
        // case would start with it.
        EEPROMPortSettings settings;
        settings.StrBFromHDSN = true;
        settings.StringB = "USB";
        EEPROMImage image{};
        ConfigBlock block{};
        EXPECT_EQ(PatchEEPROMImage(bridge.InterfacePath(), c.chip, settings, {}, image, block), 0);
        EXPECT_EQ(settings.StringB, c.stringB);
        EXPECT_EQ(Count(kSatIdentify), c.satCommands);
        EXPECT_EQ(Count(kTaskfileIdentify), c.taskfileCommands);
    }
}

TEST_F(PatchProbeTest, NoDiskSerialWithoutTheOption) {
    sim::SimBridge& bridge = AddBridge("WX-42");
    EEPROMPortSettings settings;
    settings.StringB = "USB";
    EEPROMImage image{};
    ConfigBlock block{};
    PatchEEPROMImage(bridge.InterfacePath(), 14, settings, {}, image, block);
    EXPECT_EQ(settings.StringB, "USB");
    EXPECT_EQ(bench().Log().Size(), 0u) << "chip 14 needs nothing from the device";
}

// The low three bits of 703Bh move to bits 4-6 over 89h: 05h gives 89h | 50h = D9h, and FFh counts
// as 7 and gives F9h. Bit 3 of 70C8h reaches byte 45 for chip 17 but not for chip 18. Without KWA
// byte 117 is left alone while byte 45 is still set.
TEST_F(PatchProbeTest, Chip17And18TakeTheRegisters) {
    struct Case {
        const char* name;
        ChipCode chip;
        std::uint8_t reg703B, reg70C8;
        bool fail703B, fail70C8;
        std::int32_t kwa;
        std::uint8_t byte45, byte117;  // afterwards, from 00h
    };
    const Case cases[] = {
        {"17 mode 5 and bit 3", 17, 0x05, 0x08, false, false, 1, 0x01, 0xD9},
        {"17 mode from the low three bits", 17, 0xFF, 0xF7, false, false, 1, 0x00, 0xF9},
        {"17 reads fail", 17, 0x05, 0x08, true, true, 1, 0x00, 0x00},
        {"17 without KWA", 17, 0x05, 0x08, false, false, 0, 0x01, 0x00},
        {"18 mode 0", 18, 0x00, 0x08, false, false, 1, 0x00, 0x89},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddBridge("R");
        bridge.PokeRegisters(0x703B, std::vector<std::uint8_t>{c.reg703B});
        bridge.PokeRegisters(0x70C8, std::vector<std::uint8_t>{c.reg70C8});
        if (c.fail703B) FailEvery(bridge, kRead703B);
        if (c.fail70C8) FailEvery(bridge, kRead70C8);
        EEPROMPortSettings settings;
        EEPROMImage image{};
        ConfigBlock block{};
        PatchEEPROMImage(bridge.InterfacePath(), c.chip, settings, EEPROMOptions{.DVN904KWA = c.kwa}, image, block);
        EXPECT_EQ(image[45], c.byte45);
        EXPECT_EQ(image[117], c.byte117);
    }
}

// Byte 83 is C0h for revision 0 too, which is what a failed read gives, so the command counts are
// what show that the device was asked.
TEST_F(PatchProbeTest, Chip8ReadsRevisionAndSectorSize) {
    sim::SimBridge& bridge = AddBridge("S", 4096);
    EEPROMPortSettings settings;
    EEPROMImage image{};
    ConfigBlock block{};
    PatchEEPROMImage(bridge.InterfacePath(), 8, settings, {}, image, block);
    EXPECT_EQ(Count(kRevisionBlock), 1u);
    EXPECT_EQ(Count(kTaskfileIdentify), 1u);
    EXPECT_EQ(Count(kSatIdentify), 0u) << "chip 8 asks the disk through the bridge's own command";
    // The bench's revision is below 10: without multi-sector only byte 83 changes.
    EXPECT_EQ(image[83], 0xC0);
}

// A failed IDENTIFY gives 0 even for a 4096-byte disk, so 0 also covers "not known".
TEST_F(PatchProbeTest, LargeSectorDiskFromIdentifyWord106) {
    struct Case {
        std::uint32_t sectorSize;
        bool failIdentify;
        int large;
    };
    for (const Case& c : {Case{512, false, 0}, Case{4096, false, 1}, Case{4096, true, 0}}) {
        sim::SimBridge& bridge = AddBridge("L", c.sectorSize);
        if (c.failIdentify) FailEvery(bridge, kTaskfileIdentify);
        EXPECT_EQ(IsLargeSectorDisk(bridge.InterfacePath(), false), c.large) << c.sectorSize;
    }
}

// Either bit is enough: 5000h has bit 12, 6003h has bit 13. The 3000h row shows that bit 14 is not
// required, and 0FFFh and C000h that the bits around the pair do not count.
TEST(LargeSectorWord, Bits12And13) {
    struct Case {
        std::uint16_t word106;
        bool large;
    };
    for (const Case& c : {Case{0x4000, false}, Case{0x5000, true}, Case{0x6003, true}, Case{0x0FFF, false},
                          Case{0x3000, true}, Case{0xC000, false}}) {
        std::array<std::uint8_t, kIdentifySize> identify{};
        // IDENTIFY words are little-endian, so word 106 starts at byte 2 * 106 = 212; 5000h is
        // stored as 00h, 50h.
        identify[212] = static_cast<std::uint8_t>(c.word106);
        identify[213] = static_cast<std::uint8_t>(c.word106 >> 8);
        EXPECT_EQ(IdentifyShowsLargeSector(identify), c.large) << std::hex << c.word106;
    }
}

// A zero from GetReg703BMode differs from mode 0, which gives 89h, but a zero from GetReg70C8Bit3
// can also mean a clear bit. The good reads come first, because the faults added later stay on the
// bridge.
TEST_F(PatchProbeTest, RegisterHelpersGiveZeroOnAFailedRead) {
    sim::SimBridge& bridge = AddBridge("F");
    bridge.PokeRegisters(0x70C8, std::vector<std::uint8_t>{0x08});
    bridge.PokeRegisters(0x703B, std::vector<std::uint8_t>{0x02});
    EXPECT_EQ(GetReg70C8Bit3(bridge.InterfacePath()), 1);
    EXPECT_EQ(GetReg703BMode(bridge.InterfacePath()), 0xA9);
    FailEvery(bridge, kRead70C8);
    FailEvery(bridge, kRead703B);
    EXPECT_EQ(GetReg70C8Bit3(bridge.InterfacePath()), 0);
    EXPECT_EQ(GetReg703BMode(bridge.InterfacePath()), 0);
    EXPECT_EQ(GetReg70C8Bit3("\\\\?\\usbstor#gone"), 0);
}

TEST_F(PatchProbeTest, Register702BBitTwoIsZeroOrOne) {
    const std::vector<std::uint8_t> read702B = {0xDF, 0x10, 0x00, 0x00, 0x01, 0x00, 0x70, 0x2B};
    sim::SimBridge& bridge = AddBridge("F");
    for (const auto& [value, bit] : {std::pair{0x04, 1}, std::pair{0xFF, 1}, std::pair{0xFB, 0}, std::pair{0x00, 0}}) {
        bridge.PokeRegisters(0x702B, std::vector<std::uint8_t>{static_cast<std::uint8_t>(value)});
        EXPECT_EQ(GetReg702BBit2(bridge.InterfacePath()), bit) << value;
    }
    // Bit 2 is set again, so the 0 expected next can only come from the failed read.
    bridge.PokeRegisters(0x702B, std::vector<std::uint8_t>{0x04});
    FailEvery(bridge, read702B);
    EXPECT_EQ(GetReg702BBit2(bridge.InterfacePath()), 0);
    // Four reads in the loop plus the failed one: the helper does not retry.
    EXPECT_EQ(Count(read702B), 5u);
}

}  // namespace
}  // namespace kmp
