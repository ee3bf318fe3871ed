// The USB 3 check's register operations on bridge memory 5000h and 5008h.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "bridge_rig.h"
#include "device/flash_registers.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks that bit 4 is set in the words at 5000h and 5008h by a read and a write of each, in that
// order, and that a failing command ends the sequence. These command blocks serve twice: as
// prefixes that choose which command fails, and as keys for counting what reached the bridge.
const Bytes kRead5000 = {0xDF, 0x10, 0x00, 0x00, 0x04, 0x00, 0x50, 0x00};
const Bytes kWrite5000 = {0xDF, 0x00, 0x00, 0x00, 0x04, 0x00, 0x50, 0x00};
const Bytes kRead5008 = {0xDF, 0x10, 0x00, 0x00, 0x04, 0x00, 0x50, 0x08};
const Bytes kWrite5008 = {0xDF, 0x00, 0x00, 0x00, 0x04, 0x00, 0x50, 0x08};

TEST(UsbCheckRegisterTest, SetsBit4OfBothWordsByReadModifyWrite) {
    // Bit 4 is clear in both first bytes, so setting it shows: 21h becomes 31h and E0h becomes
    // F0h.
    constexpr std::array<std::uint8_t, 4> kWord5000{0x21, 0x32, 0x43, 0x54};
    constexpr std::array<std::uint8_t, 4> kWord5008{0xE0, 0x0F, 0xAA, 0x55};
    struct Row {
        const char* name;
        std::optional<Bytes> failing;
        int expected;
        bool set5000;
        bool set5008;
        std::size_t commandsTo5008;
    };
    // Nothing is rolled back: when a 5008h command fails, the bit already set at 5000h stays,
    // although the result is 0.
    const Row rows[] = {
        {"all four commands pass", std::nullopt, 1, true, true, 2},
        {"read of 5000h fails: nothing written", kRead5000, 0, false, false, 0},
        {"write of 5000h fails: 5008h not touched", kWrite5000, 0, false, false, 0},
        {"read of 5008h fails", kRead5008, 0, true, false, 1},
        {"write of 5008h fails", kWrite5008, 0, true, false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row keeps faults and register values from carrying over.
        test::BridgeRig rig;
        rig.bridge.PokeRegisters(0x5000, kWord5000);
        rig.bridge.PokeRegisters(0x5008, kWord5008);
        if (row.failing) rig.bridge.Faults().Add({.cdbPrefix = *row.failing, .kind = sim::FaultKind::RequestFails});

        EXPECT_EQ(SetReg5000Bit4(rig.path), row.expected);
        EXPECT_EQ(rig.bridge.PeekRegister(0x5000), row.set5000 ? (kWord5000[0] | 0x10) : kWord5000[0]);
        EXPECT_EQ(rig.bridge.PeekRegister(0x5008), row.set5008 ? (kWord5008[0] | 0x10) : kWord5008[0]);
        // Failed commands count too: a failed read of 5008h gives 1, a failed write after a good
        // read gives 2.
        EXPECT_EQ(rig.Count(kRead5008) + rig.Count(kWrite5008), row.commandsTo5008);
        // Only the first byte of each word changes.
        for (std::uint16_t i = 1; i < 4; ++i) {
            EXPECT_EQ(rig.bridge.PeekRegister(0x5000 + i), kWord5000[i]);
            EXPECT_EQ(rig.bridge.PeekRegister(0x5008 + i), kWord5008[i]);
        }
    }
}

TEST(UsbCheckRegisterTest, ReadOf5008ReportsOnlyWhetherItAnswered) {
    test::BridgeRig rig;
    EXPECT_EQ(ReadReg5008(rig.path), 1);
    EXPECT_EQ(rig.Count(kRead5008), 1u);
    // Added after the first call, so the same rig shows both answers.
    rig.bridge.Faults().Add({.cdbPrefix = kRead5008, .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(ReadReg5008(rig.path), 0);
}

}  // namespace
}  // namespace kmp
