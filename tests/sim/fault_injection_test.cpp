/*
 * Checks that fault rules attached to a bridge hit the commands they select and that the caller
 * sees the matching result. A table of rules runs against one fixed sequence of five commands,
 * each rule on a new bench, and the outcomes are collected as a string of letters. Further tests
 * cover what a short transfer leaves in the buffer, service time against the timeout, an unplug in
 * the middle of a write, and failing opens. Rules have to be added before the command they should
 * hit is sent. The random rule is tested on the injector alone, without a bench.
 */
#include "sim/fault_injection.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/bench.h"
#include "send_helper.h"

namespace kmp::sim {
namespace {

using testing::DiskBridge;
using testing::Send;

// Byte 4 asks for 40 bytes, the size of the buffer the tests pass, so a full answer and a cut one
// can be told apart by the count.
const std::vector<std::uint8_t> kInquiry = {0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0};
const std::vector<std::uint8_t> kCapacity = {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

struct RuleCase {
    // The name also becomes the suffix of the generated test, so it must be unique and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    FaultRule rule;
    // Outcome of five commands: INQUIRY, READ CAPACITY, INQUIRY, INQUIRY, READ CAPACITY.
    // 'g' good, 'f' request failed, 'c' check condition, 's' short (4 bytes).
    const char* outcomes;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }


class FaultRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FaultRules, HitTheCommandsTheyName) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("F1"));
    // Each row gets its own bench and bridge, so counting rules start from zero.
    bridge.Faults().Add(GetParam().rule);
    const std::vector<std::uint8_t>* sequence[] = {&kInquiry, &kCapacity, &kInquiry, &kInquiry, &kCapacity};
    std::string seen;
    for (const auto* cdb : sequence) {
        std::uint8_t buffer[40] = {};
        // Compares addresses, not contents: the sequence holds pointers to the two constants, so
        // the pointer tells which command is being sent and how large its buffer must be.
        const bool inquiry = cdb == &kInquiry;
        const auto sent = Send(bench, bridge.InterfacePath(), *cdb, platform::DataDirection::In,
                               std::span(buffer, inquiry ? 40 : 8));
        ASSERT_TRUE(sent.opened);
        const auto& r = sent.result;
        // The order of these tests matters. The SCSI status and the byte count are looked at only
        // once the request itself is known to have succeeded.
        if (!r.requestOk) {
            EXPECT_EQ(r.lastError, GetParam().rule.lastError);
            seen += 'f';
        } else if (r.scsiStatus == kStatusCheckCondition) {
            EXPECT_EQ(r.transferred, 0u);
            seen += 'c';
        } else if (r.transferred == 4) {
            seen += 's';
        } else {
            EXPECT_EQ(r.transferred, inquiry ? 40u : 8u);
            seen += 'g';
        }
    }
    EXPECT_EQ(seen, GetParam().outcomes);
}

// Fills the error code and byte count whatever the kind, so one builder serves all rows. Tests
// that need another byte count or a service time set it on the returned rule.
FaultRule Rule(std::vector<std::uint8_t> prefix, FaultWhen when, std::uint32_t nth, FaultKind kind) {
    FaultRule r;
    r.cdbPrefix = std::move(prefix);
    r.when = when;
    r.nth = nth;
    r.kind = kind;
    r.lastError = 1117;
    r.bytes = 4;
    return r;
}

// Nth counts only commands that match the prefix: READ CAPACITY is sent second and fifth, so its
// second hit gives "ggggs". NthOverall counts all commands, so the third one fails although it is
// an INQUIRY and the prefix says 0x25. An empty prefix matches every command, while one of 17
// bytes cannot match a 12-byte CDB.
INSTANTIATE_TEST_SUITE_P(
    Rules, FaultRules,
    ::testing::Values(
        RuleCase{"everyInquiryFails", Rule({0x12}, FaultWhen::Every, 1, FaultKind::RequestFails), "fgffg"},
        RuleCase{"firstInquiryChecks", Rule({0x12}, FaultWhen::Nth, 1, FaultKind::CheckCondition), "cgggg"},
        RuleCase{"secondCapacityShort", Rule({0x25}, FaultWhen::Nth, 2, FaultKind::ShortTransfer), "ggggs"},
        RuleCase{"thirdOverall", Rule({0x25}, FaultWhen::NthOverall, 3, FaultKind::RequestFails), "ggfgg"},
        RuleCase{"anyCommandShort", Rule({}, FaultWhen::Every, 1, FaultKind::ShortTransfer), "sssss"},
        RuleCase{"prefixLongerThanCdbNeverHits",
                 Rule(std::vector<std::uint8_t>(17, 0x12), FaultWhen::Every, 1, FaultKind::RequestFails), "ggggg"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FaultRulesShort, ShortTransferOnlyMovesItsBytes) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("S1"));
    bridge.Faults().Add(Rule({0x12}, FaultWhen::Every, 1, FaultKind::ShortTransfer));
    std::uint8_t buffer[40];
    // The fill value makes bytes that were never written visible; index 4 is the first one past
    // the short transfer.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    const auto sent = Send(bench, bridge.InterfacePath(), kInquiry, platform::DataDirection::In, buffer);
    ASSERT_TRUE(testing::Good(sent));
    EXPECT_EQ(sent.result.transferred, 4u);
    EXPECT_EQ(buffer[4], 0xEE) << "bytes past the short transfer are not written";
}

// The expected elapsed time is the smaller of the service time and the timeout, because a command
// that times out costs the caller the timeout and no more.
struct TimeoutCase {
    std::uint32_t serviceMs;
    std::uint32_t timeoutSeconds;
    bool ok;
    std::uint64_t elapsedMs;
};

TEST(FaultRulesTime, ServiceTimeIsDecidedAgainstTheCallersTimeout) {
    // The limit is inclusive: 50000 ms of service against 50 seconds still succeeds, while 60000
    // ms fails and stops the clock at 50000.
    const TimeoutCase cases[] = {
        {60'000, 50, false, 50'000},
        {60'000, 100, true, 60'000},
        {50'000, 50, true, 50'000},
        {0, 10, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serviceMs);
        Bench bench;
        auto& bridge = bench.AddBridge(DiskBridge("T1"));
        FaultRule rule = Rule({0xFF, 0x04, 0x13}, FaultWhen::Every, 1, FaultKind::ServiceTime);
        rule.serviceMs = c.serviceMs;
        // The zero row runs with no rule at all and shows that the command alone moves the clock
        // by nothing.
        if (c.serviceMs != 0) bridge.Faults().Add(rule);
        // The command's own answer does not matter: the time is spent before the bridge sees it.
        const auto sent = testing::SendNoData(bench, bridge.InterfacePath(),
                                              {0xFF, 0x04, 0x13, 0, 0, 0, 0, 0, 0, 0, 0, 0}, c.timeoutSeconds);
        EXPECT_EQ(sent.result.requestOk, c.ok);
        if (!c.ok) {
            EXPECT_EQ(sent.result.lastError, kErrorSemTimeout);
        }
        EXPECT_EQ(bench.Clock().NowMs(), c.elapsedMs);
    }
}

TEST(FaultRulesUnplug, UnplugMidWriteLeavesWhatArrivedAndTheDeviceGone) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("U1"));
    FaultRule rule = Rule({0x2A}, FaultWhen::Every, 1, FaultKind::Unplug);
    rule.bytes = 1024;  // two of four sectors arrive
    bridge.Faults().Add(rule);
    std::vector<std::uint8_t> data(2048, 0xAB);
    // Byte 8 of this WRITE(10) asks for four sectors from LBA 0, matching the 2048 bytes of data.
    const auto sent = Send(bench, bridge.InterfacePath(), {0x2A, 0, 0, 0, 0, 0, 0, 0, 4, 0},
                           platform::DataDirection::Out, data);
    ASSERT_TRUE(sent.opened);
    EXPECT_FALSE(sent.result.requestOk);
    EXPECT_EQ(sent.result.lastError, kErrorDeviceNotConnected);
    EXPECT_EQ(bench.Transport().Open(bridge.InterfacePath(), platform::Access::ReadWrite), nullptr);

    std::vector<std::uint8_t> back(2048);
    // The drive can still be read directly while the bridge is unplugged. Byte 1023 is the last
    // that arrived, and byte 1024 opens the third sector, which keeps its zeros.
    ASSERT_TRUE(bridge.Master()->ReadSectors(0, back));
    EXPECT_EQ(back[1023], 0xAB);
    EXPECT_EQ(back[1024], 0x00);

    // The same interface path opens again after the replug.
    bridge.Replug();
    EXPECT_NE(bench.Transport().Open(bridge.InterfacePath(), platform::Access::ReadWrite), nullptr);
}

TEST(FaultRulesOpen, OpenFailsWhileSet) {
    Bench bench;
    auto& bridge = bench.AddBridge(DiskBridge("O1"));
    bridge.Faults().SetOpenFails(true);
    EXPECT_EQ(bench.Transport().Open(bridge.InterfacePath(), platform::Access::ReadWrite), nullptr);
    bridge.Faults().SetOpenFails(false);
    EXPECT_NE(bench.Transport().Open(bridge.InterfacePath(), platform::Access::ReadWrite), nullptr);
}

// Builds a new injector on every call, so the pattern depends on the seed alone. Each of the 64
// decisions on the same command adds one character.
std::string RandomPattern(std::uint64_t seed) {
    FaultInjector injector(seed);
    FaultRule rule;
    rule.when = FaultWhen::Random;
    rule.probability = 0.5;
    injector.Add(rule);
    std::string pattern;
    const std::uint8_t cdb[] = {0x12};
    for (int i = 0; i < 64; ++i) pattern += injector.Decide(cdb).failure ? 'x' : '.';
    return pattern;
}

TEST(FaultRulesRandom, SameSeedSamePattern) {
    EXPECT_EQ(RandomPattern(7), RandomPattern(7));
    EXPECT_NE(RandomPattern(7), RandomPattern(8));
    const std::string p = RandomPattern(7);
    // Both characters must occur; a rule that hit always or never would also satisfy the same-seed
    // comparison.
    EXPECT_NE(p.find('x'), std::string::npos);
    EXPECT_NE(p.find('.'), std::string::npos);
}

}  // namespace
}  // namespace kmp::sim
