// Which ports take part, on bench bridges.
#include <gtest/gtest.h>

#include <array>

#include "production/port_selection.h"
#include "sim/fault_injection.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

class PortSelectionTest : public test::BenchFixture {
protected:
    // The bridge's register 0x702B is set before the record is built, and DiskPath points at that
    // same bridge, so PortTakesPart meets exactly this value if it reads the register. The serial
    // comes from the bridge count, which gives S0, S1 and so on and keeps rows of one table apart
    // on a shared bench.
    PortData PortOf(ChipCode code, const std::string& model, std::uint8_t reg702B = 0) {
        sim::BridgeConfig config;
        config.model = model;
        config.usb.serial = "S" + std::to_string(bench().BridgeCount());
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        const std::array<std::uint8_t, 1> value = {reg702B};
        bridge.PokeRegisters(0x702B, value);
        PortData port;
        port.Present = 1;
        port.ChipCode = code;
        port.DiskPath = bridge.InterfacePath();
        return port;
    }
};

TEST_F(PortSelectionTest, ChipCodesDecideAndCode25AsksItsRegister) {
    struct Row {
        const char* name;
        ChipCode code;
        const char* model;
        std::uint8_t reg702B;
        bool takesPart;
    };
    // Code 0 carries 0x04 to show that the bit alone does not admit a port. 0xFB is each bit
    // except 0x04, so the two chip 25 rows together pin the decision to bit 2.
    const Row rows[] = {
        {"no bridge of the family", 0, "d768", 0x04, false},
        {"chip 4", 4, "d768", 0x00, true},
        {"chip 30", 30, "d745", 0x00, true},
        {"chip 35", 35, "d745", 0x00, true},
        {"chip 25 with bit 2 set", 25, "d403", 0x04, true},
        {"chip 25 with only other bits set", 25, "d403", 0xFB, false},
        {"chip 26 whatever its register", 26, "d340", 0x00, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PortTakesPart(PortOf(row.code, row.model, row.reg702B)), row.takesPart);
    }
}

TEST_F(PortSelectionTest, AChip25WhoseRegisterCannotBeReadTakesNoPart) {
    PortData port = PortOf(25, "d403", 0x04);
    // Register 0x702B holds 0x04, which would let the port in, so the false result can come only
    // from the command that this rule makes fail.
    bench().Bridge(0).Faults().Add(sim::FaultRule{.cdbPrefix = {0xDF, 0x10}});
    EXPECT_FALSE(PortTakesPart(port));
}

}  // namespace
}  // namespace kmp
