// The flash waits on bench time: a busy flash, a flash that never gets ready, and a bridge
// whose every poll takes almost its whole time-out.
#include <gtest/gtest.h>

#include "device/flash_commands.h"
#include "device/flash_protection.h"
#include "device/flash_waits.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

// Runs the flash wait and unprotect functions against simulated serial and parallel flash behind a
// simulated bridge, and measures how long they take on the bench clock. A test attaches a bridge,
// brings its flash into a busy, stuck or protected state or adds a fault to the bridge's answers,
// and then calls the function under test through path(). What is checked is the return value
// together with the elapsed bench milliseconds, the logged command blocks or the state left in the
// flash.
class FlashWaits : public test::FlashFixture {
protected:
    std::uint64_t Elapsed(const std::function<void()>& f) {
        const std::uint64_t start = bench().Clock().NowMs();
        f();
        return bench().Clock().NowMs() - start;
    }
};

TEST_F(FlashWaits, SpiReadyWaitsOutABusyFlash) {
    AddSerialFlashBridge("W25X40");  // chip erase: 1000 ms
    engine().WithFlash([](sim::SerialNorFlash& f) { return f.EraseChip(); });
    int result = 0;
    const auto ms = Elapsed([&] { result = WaitSpiReady(path()); });
    EXPECT_EQ(result, 1);
    EXPECT_GE(ms, 1000u);
    EXPECT_LT(ms, 1100u);
    // The erase keeps the flash busy for 1000 ms and the polls are 10 ms apart: about 100 reads
    // find it busy and one more finds it ready.
    EXPECT_NEAR(static_cast<double>(Logged({0xFF, 0x04, 0x12}).size()), 101.0, 2.0);
}

TEST_F(FlashWaits, SpiReadyCountsABusySpellOfAlmostFiveSeconds) {
    // The wait allows 500 re-reads 10 ms apart: a chip erase of 4.5 s is still ready in time.
    AddSerialFlashBridge("M25P40");
    engine().WithFlash([](sim::SerialNorFlash& f) { return f.EraseChip(); });
    int result = 0;
    const auto ms = Elapsed([&] { result = WaitSpiReady(path()); });
    EXPECT_EQ(result, 1);
    EXPECT_GE(ms, 4500u);
    EXPECT_LT(ms, 4600u);
}

TEST_F(FlashWaits, NeverReadyTimesOut) {
    struct Case {
        const char* name;
        std::uint32_t pollServiceMs;  // bench time each status read takes
        std::uint64_t atMostMs;
    };
    // 502 re-reads at 10 ms; with 9 s per read the 10 s deadline ends it after two.
    for (const Case& c : std::vector<Case>{{"plain", 0, 5100}, {"slow bridge", 9000, 30000}}) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddSerialFlashBridge("W25X40");
        engine().WithFlash([](sim::SerialNorFlash& f) { f.SetStuckBusy(true); });
        // With 0 no fault is added, so the plain case keeps the bridge's own timing.
        if (c.pollServiceMs != 0)
            bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x12}, .kind = sim::FaultKind::ServiceTime,
                                 .serviceMs = c.pollServiceMs});
        int result = 1;
        const auto ms = Elapsed([&] { result = WaitSpiReady(path()); });
        EXPECT_EQ(result, 0);
        // Plain: 502 x 10 ms = 5020 ms, just under the limit. Slow bridge: the first read ends at
        // 9 s, still inside the 10 s deadline, so a second one runs and ends past 18 s. Without
        // the deadline 502 such reads would take over an hour.
        EXPECT_LE(ms, c.atMostMs);
    }
}

TEST_F(FlashWaits, ABridgeThatDoesNotAnswerCountsAsReady) {
    sim::SimBridge& bridge = AddSerialFlashBridge("W25X40");
    engine().WithFlash([](sim::SerialNorFlash& f) { f.SetStuckBusy(true); });
    bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x12}, .kind = sim::FaultKind::RequestFails});
    // The flash is stuck busy, so the 1 can only come from the failed request. A caller must not
    // take 1 as proof that the flash has finished.
    EXPECT_EQ(WaitSpiReady(path()), 1);
    EXPECT_EQ(Logged({0xFF, 0x04, 0x12}).size(), 1u);
}

TEST_F(FlashWaits, ParallelFlashReadyAndItsDeadline) {
    struct Case {
        const char* name;
        bool stuck;
        std::uint32_t pollServiceMs;
        int result;
        std::uint64_t atMostMs;
    };
    const std::vector<Case> cases{
        {"ready after the erase", false, 0, 1, 200},
        {"stuck busy: 50,000 polls", true, 0, 0, 501000},
        // Each poll runs into the 10 s time-out and counts as busy: without the deadline this
        // would take 50,000 x 10 s.
        {"hanging bridge", true, 20000, 0, 1020000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimBridge& bridge = AddParallelFlashBridge("SST39VF040");
        ASSERT_EQ(ParFlashEnable(path()), 1);
        ASSERT_EQ(ParFlashErase(path(), 0), 1);
        // Set only after enable and erase have succeeded, so that the wait alone meets the stuck
        // flash.
        parallel().SetStuckBusy(c.stuck);
        if (c.pollServiceMs != 0)
            bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04, 0x00}, .kind = sim::FaultKind::ServiceTime,
                                 .serviceMs = c.pollServiceMs});
        int result = -1;
        const auto ms = Elapsed([&] { result = WaitParFlashReady(path()); });
        EXPECT_EQ(result, c.result);
        // Stuck busy: 50,000 polls at 10 ms make 500 s, within the 501 s allowed. The hanging
        // bridge may take 1020 s, far less than 50,000 time-outs of 10 s.
        EXPECT_LE(ms, c.atMostMs);
    }
}

TEST_F(FlashWaits, StatusProtectionClear) {
    struct Case {
        const char* name;
        std::uint8_t initialStatus;
        bool stuckProtection;
        bool stuckBusy;
        int result;
        std::uint8_t finalProtection;
    };
    const std::vector<Case> cases{
        {"protected part", 0x1C, false, false, 1, 0x00},
        {"unprotected part", 0x00, false, false, 1, 0x00},
        {"protection that will not clear", 0x0C, true, false, 0, 0x0C},
        {"busy part never takes write enable", 0x1C, false, true, 0, 0x1C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddSerialFlashBridge("MX25L4005");
        engine().WithFlash([&](sim::SerialNorFlash& f) {
            f.SetStatusBits(c.initialStatus);
            f.SetStuckProtection(c.stuckProtection);
            f.SetStuckBusy(c.stuckBusy);
        });
        // Drops what the setup logged, so that the raw commands counted below come from the call
        // alone.
        bench().Log().Clear();
        EXPECT_EQ(ClearSpiStatusProtection(path()), c.result);
        // Reads the simulated register itself, and masks it so that other status bits, such as
        // busy, do not disturb the comparison.
        EXPECT_EQ(engine().WithFlash([](sim::SerialNorFlash& f) { return f.Status(); }) & sim::kSpiProtectBits,
                  c.finalProtection);
        const auto raw = Logged({0xFF, 0x04, 0x20});
        ASSERT_EQ(raw.size(), 2u);
        // Write enable (06h) has to come before write status (01h with the new value 00h), because
        // a serial flash ignores a status write without it. The same pair is sent in every row,
        // even for a part that is already unprotected.
        EXPECT_EQ(raw[0].cdb, (std::vector<std::uint8_t>{0xFF, 0x04, 0x20, 0x01, 0x00, 0x06, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(raw[1].cdb, (std::vector<std::uint8_t>{0xFF, 0x04, 0x20, 0x02, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0}));
        EXPECT_EQ(raw[1].dataOut, (std::vector<std::uint8_t>{0x01, 0x00}));
    }
}

}  // namespace
}  // namespace kmp
