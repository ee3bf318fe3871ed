// A bridge pulled in the middle of its FAT32 format on a full line: its port fails at the
// format at once, the other fifteen pass, and the run ends in minutes of bench time, not after
// every retry of a device that is no longer there. The drive-letter polls end as soon too.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "production_run_fixture.h"
#include "support/pulling_transport.h"

namespace kmp {
namespace {

class ProductionRunGoneDeviceTest : public test::ProductionRunFixture {
protected:
    ProductionRunGoneDeviceTest() {
        TurnOnTheDiskSteps();
    }
};

TEST_F(ProductionRunGoneDeviceTest, APulledBridgeFailsAtFormatWithoutHoldingTheLine) {
    constexpr std::uint32_t kPorts = 16;
    constexpr std::uint32_t kPulled = 7;
    for (std::uint32_t p = 1; p <= kPorts; ++p) AddPort(p, "d768");
    AddLetters();
    // Gone at the first disk command of the format (the root label entry's READ(10)).
    bridges[kPulled - 1]->Faults().Add({.cdbPrefix = {0x28}, .kind = sim::FaultKind::Unplug});
    settings.EnRWTest = 0;  // the speed test adds nothing here but 32 MiB per port of host I/O

    const std::uint64_t startMs = bench().Clock().NowMs();
    ASSERT_EQ(Run(), RunOutcome::Completed);
    const std::uint64_t benchMs = bench().Clock().NowMs() - startMs;

    EXPECT_EQ(g_nHDDAccessRetry.load(), 5 * static_cast<std::int32_t>(kPorts));
    EXPECT_LT(benchMs, 5u * 60 * 1000) << "bench time of the run: " << benchMs / 1000 << " s";
    EXPECT_EQ(settings.TotalTestCount, static_cast<std::int32_t>(kPorts));
    EXPECT_EQ(settings.NumberOfPass, static_cast<std::int32_t>(kPorts - 1));
    for (std::uint32_t p = 1; p <= kPorts; ++p) {
        SCOPED_TRACE(p);
        const PortData r = PortRecord(p);
        EXPECT_EQ(r.PartitionStatus, StepStatus::Pass);
        EXPECT_EQ(r.FormatStatus, p == kPulled ? StepStatus::Fail : StepStatus::Pass);
        EXPECT_EQ(r.Result, p == kPulled ? -1 : 1);
    }
}

class ProductionRunPulledTest : public ProductionRunGoneDeviceTest {
protected:
    // Three ports; the middle one is pulled as `arm` says.
    void RunWithMiddlePulled(const std::function<void(test::PullingTransport&)>& arm) {
        for (std::uint32_t p = 1; p <= 3; ++p) AddPort(p, "d768");
        AddLetters();
        test::PullingTransport pulling(bench().Transport(), *bridges[1], bridges[1]->InterfacePath());
        arm(pulling);
        auto services = platform::Installed();
        services.transport = &pulling;
        platform::ScopedServices scoped(services);
        const std::uint64_t startMs = bench().Clock().NowMs();
        ASSERT_EQ(Run(), RunOutcome::Completed);
        benchMs = bench().Clock().NowMs() - startMs;
        EXPECT_EQ(settings.NumberOfPass, 2);
        EXPECT_EQ(PortRecord(1).Result, 1);
        EXPECT_EQ(PortRecord(3).Result, 1);
        EXPECT_EQ(PortRecord(2).Result, -1);
    }
    std::size_t LetterFailures() {
        std::size_t n = 0;
        std::size_t index = 0;
        while (index < kPortSlotCount && table.Slot(index).Snapshot().SerialNumber != "SN2") ++index;
        const std::string slot = std::to_string(index) + " Port : GetDiskLetter Fail";
        for (const std::string& line : bench().System().DebugLines()) n += line.rfind(slot, 0) == 0 ? 1 : 0;
        return n;
    }
    std::uint64_t benchMs = 0;
};

TEST_F(ProductionRunPulledTest, PulledRightAfterPartitioningFailsThePartitionAfterOnePoll) {
    RunWithMiddlePulled([](test::PullingTransport& t) { t.pullAfterTableUpdates = 2; });
    EXPECT_EQ(PortRecord(2).PartitionStatus, StepStatus::Fail);
    EXPECT_EQ(PortRecord(2).FormatStatus, StepStatus::Skipped);
    EXPECT_EQ(LetterFailures(), 1u) << "not the 101 tries of a device that is still there";
    EXPECT_LT(benchMs, 60u * 1000);
}

TEST_F(ProductionRunPulledTest, PulledBeforeItsVerificationFailsTheLetterPollAtOnce) {
    RunWithMiddlePulled([](test::PullingTransport& t) { t.pullOnWorkerOpen = true; });
    const PortData r = PortRecord(2);
    EXPECT_EQ(r.VendorCheckStatus, StepStatus::Fail);
    EXPECT_EQ(r.VerifyFailMask, MaskOf(VerifyFailMaskBit::NoDriveLetter));
    EXPECT_LT(benchMs, 30u * 1000) << "not the 51 tries of a second of a device that is still there";
}

}  // namespace
}  // namespace kmp
