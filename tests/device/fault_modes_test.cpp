// The bench's fault modes through every wrapper: each gives its documented failure value and
// leaves no stale data in a caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "bridge_rig.h"
#include "device/process_values.h"
#include "device/standard_commands.h"
#include "device/transport.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct WrapperRow {
    const char* name;
    std::function<long long(const std::string&)> call;
    long long failureValue;
    std::optional<long long> emptyAnswerValue;  // when the command succeeds but moves nothing
};

template <std::size_t N, typename F>
long long In(F f) {
    std::array<std::uint8_t, N> b{};
    return f(std::span<std::uint8_t>(b));
}

long long OnHandle(const std::string& path, const std::function<long long(platform::DeviceHandle&)>& f) {
    auto handle = platform::GetTransport().Open(path, platform::Access::ReadWrite);
    if (!handle) return -1;  // the open itself is covered by the "gone" rows
    return f(*handle);
}

std::vector<WrapperRow> Wrappers() {
    const Bytes block(512, 0x11);
    return {
        {"Inquiry", [](auto& p) { return In<36>([&](auto b) { return Inquiry(p, b); }); }, 0, std::nullopt},
        {"InquiryVpdC3", [](auto& p) { return In<84>([&](auto b) { return InquiryVpdC3(p, b); }); }, 0, std::nullopt},
        {"GetBlockSize", [](auto& p) { return static_cast<long long>(GetBlockSize(p)); }, 512, 512},
        {"ReadCapacity16", [](auto& p) { return In<32>([&](auto b) { return ReadCapacity16(p, b); }); }, 0, std::nullopt},
        {"GetLastLba", [](auto& p) { return static_cast<long long>(GetLastLba(p)); }, 0, 0},
        {"ReadBuffer", [](auto& p) { return In<64>([&](auto b) { return ReadBuffer(p, 2, 0, 0, b); }); }, 0, std::nullopt},
        {"WriteBuffer", [block](auto& p) { return static_cast<long long>(WriteBuffer(p, 0, 2, 0, block)); }, 0, std::nullopt},
        {"IdentifyDevice taskfile",
         [](auto& p) {
             std::array<std::uint8_t, 512> b{};
             return static_cast<long long>(IdentifyDevice(p, b, false));
         },
         0, std::nullopt},
        {"FlushCacheExt", [](auto& p) { return static_cast<long long>(FlushCacheExt(p)); }, 0, std::nullopt},
        {"ModeSensePowerPage", [](auto& p) { return In<48>([&](auto b) { return ModeSensePowerPage(p, b); }); }, 0, std::nullopt},
        {"SetStandbyTimer", [](auto& p) { return static_cast<long long>(SetStandbyTimer(p, 5)); }, 0, std::nullopt},
        {"ReadChipIdRegister", [](auto& p) { return In<2>([&](auto b) { return ReadChipIdRegister(p, b.template first<2>()); }); }, 0, std::nullopt},
        {"ReadBridgeMemory", [](auto& p) { return In<1>([&](auto b) { return ReadBridgeMemory(p, b, 0x720F); }); }, 0, std::nullopt},
        {"WriteBridgeMemory", [block](auto& p) { return static_cast<long long>(WriteBridgeMemory(p, std::span(block).first(4), 0x7054)); }, 0, std::nullopt},
        {"ReadEEPROMBuffer", [](auto& p) { return In<128>([&](auto b) { return ReadEEPROMBuffer(p, b); }); }, 0, std::nullopt},
        {"WriteEEPROMBuffer", [block](auto& p) { return static_cast<long long>(WriteEEPROMBuffer(p, std::span(block).first(128))); }, 0, std::nullopt},
        {"SmartReturnStatus", [](auto& p) { return static_cast<long long>(SmartReturnStatus(p)); }, 0, 0},
        {"ReadInfoBlock", [](auto& p) { return In<16>([&](auto b) { return ReadInfoBlock(p, b); }); }, 0, std::nullopt},
        {"CheckInfoBlockMode", [](auto& p) { return static_cast<long long>(CheckInfoBlockMode(p)); }, 0, 0},
        {"ReadRevisionTag", [](auto& p) { return In<40>([&](auto b) { return ReadRevisionTag(p, b); }); }, 0, std::nullopt},
        {"ReadRevisionCode", [](auto& p) { return In<32>([&](auto b) { return static_cast<int>(ReadRevisionCode(p, b)); }); }, 0, 0},
        {"IsRevisionD2", [](auto& p) { return static_cast<long long>(IsRevisionD2(p, 8)); }, 0, 0},
        {"SetStandbyTimerVendor", [](auto& p) { return static_cast<long long>(SetStandbyTimerVendor(p, 5)); }, 0, std::nullopt},
        {"ReadFlashInfoByte",
         [](auto& p) {
             std::uint8_t v = 0;
             return static_cast<long long>(ReadFlashInfoByte(p, v));
         },
         0, std::nullopt},
        {"RunChipOperation", [](auto& p) { return static_cast<long long>(RunChipOperation(p)); }, 0, 0},
        {"SendCdromVendorCommand", [](auto& p) { return static_cast<long long>(SendCdromVendorCommand(p)); }, 0, std::nullopt},
        {"WriteIdentityRecord", [](auto& p) { return static_cast<long long>(WriteIdentityRecord(p, 1, 2, IdentityRecord{})); }, 0, std::nullopt},
        {"CheckRegFDB0", [](auto& p) { return static_cast<long long>(CheckRegFDB0(p)); }, 0, 0},
        {"TestRegister506A", [](auto& p) { return static_cast<long long>(TestRegister506A(p)); }, 0, std::nullopt},
        {"SendVendorCmd25", [](auto& p) { return static_cast<long long>(SendVendorCmd25(p)); }, 0, std::nullopt},
        {"SendVendorCmd0F", [](auto& p) { return static_cast<long long>(SendVendorCmd0F(p, {1, 2, 3, 4}, 5)); }, 0, std::nullopt},
        {"ResetBridge", [](auto& p) { return static_cast<long long>(ResetBridge(p)); }, 0, std::nullopt},
        {"GetBlockSizeByHandle",
         [](auto& p) { return OnHandle(p, [](auto& h) { return static_cast<long long>(GetBlockSizeByHandle(h)); }); },
         512, 512},
        {"ReadSectors10",
         [](auto& p) {
             return OnHandle(p, [](auto& h) {
                 Bytes b(1024);
                 return static_cast<long long>(ReadSectors10(h, b, 0, 512));
             });
         },
         0, std::nullopt},
        {"WriteSectors10",
         [block](auto& p) {
             return OnHandle(p, [&](auto& h) { return static_cast<long long>(WriteSectors10(h, block, 0, 512)); });
         },
         0, std::nullopt},
    };
}

struct FaultRow {
    const char* name;
    std::optional<sim::FaultRule> rule;
    bool gone;  // opens fail: the device is listed but unusable
    bool handleRowsApply;
};

TEST(FaultModesTest, EveryWrapperGivesItsFailureValue) {
    EnDVR228StandbyTime.store(true);
    const FaultRow faults[] = {
        {"request fails", sim::FaultRule{.cdbPrefix = {}, .kind = sim::FaultKind::RequestFails}, false, true},
        {"check condition", sim::FaultRule{.cdbPrefix = {}, .kind = sim::FaultKind::CheckCondition}, false, true},
        {"time-out", sim::FaultRule{.cdbPrefix = {}, .kind = sim::FaultKind::ServiceTime, .serviceMs = 101'000}, false,
         true},
        {"unplugged mid-command", sim::FaultRule{.cdbPrefix = {}, .kind = sim::FaultKind::Unplug, .bytes = 3}, false,
         true},
        {"gone", std::nullopt, true, false},
    };
    for (const FaultRow& fault : faults) {
        for (const WrapperRow& w : Wrappers()) {
            SCOPED_TRACE(std::string(fault.name) + " / " + w.name);
            test::BridgeRig rig;
            if (fault.rule) rig.bridge.Faults().Add(*fault.rule);
            if (fault.gone) rig.bridge.Faults().SetOpenFails(true);
            const long long got = w.call(rig.path);
            if (got == -1 && !fault.handleRowsApply) continue;  // a handle cannot even be opened
            EXPECT_EQ(got, w.failureValue);
        }
    }
    EnDVR228StandbyTime.store(false);
}

TEST(FaultModesTest, EmptyAnswersGiveTheFailureValueOfValueReads) {
    for (const WrapperRow& w : Wrappers()) {
        if (!w.emptyAnswerValue) continue;
        SCOPED_TRACE(w.name);
        test::BridgeRig rig;
        rig.bridge.Faults().Add({.cdbPrefix = {}, .kind = sim::FaultKind::ShortTransfer, .bytes = 0});
        EXPECT_EQ(w.call(rig.path), *w.emptyAnswerValue);
    }
}

TEST(FaultModesTest, FailedDataInLeavesWhatArrivedAndZerosBehind) {
    struct Row {
        const char* name;
        sim::FaultRule rule;
        int expected;
        std::size_t delivered;
    };
    const Row rows[] = {
        {"check condition", {.cdbPrefix = {}, .kind = sim::FaultKind::CheckCondition}, 0, 0},
        {"unplugged after 4 bytes", {.cdbPrefix = {}, .kind = sim::FaultKind::Unplug, .bytes = 4}, 0, 4},
        {"short transfer of 6 bytes", {.cdbPrefix = {}, .kind = sim::FaultKind::ShortTransfer, .bytes = 6}, 1, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::BridgeRig rig;
        const std::string tag(rig.bridge.Model().revisionTag);
        rig.bridge.Faults().Add(row.rule);
        std::array<std::uint8_t, 40> answer;
        answer.fill(0xEE);  // what an earlier command left there
        std::uint32_t transferred = 999;
        const Cdb cdb = BuildRevisionTagCdb();
        EXPECT_EQ(ScsiCmdIn(rig.path, cdb.span(), answer, &transferred), row.expected);
        for (std::size_t i = 0; i < answer.size(); ++i) {
            const std::uint8_t want = i < row.delivered && i < tag.size() ? static_cast<std::uint8_t>(tag[i]) : 0;
            EXPECT_EQ(answer[i], want) << "byte " << i;
        }
        EXPECT_EQ(transferred, row.delivered);
    }
}

TEST(FaultModesTest, TimeOutIsDecidedAgainstTheTimeOutSent) {
    struct Row {
        const char* name;
        std::uint32_t serviceMs;
        bool chipErase;  // FF 04 13 gets 100 s
        bool cutOff;
    };
    const Row rows[] = {
        {"data-out within 50 s", 49'000, false, false},
        {"data-out beyond 50 s", 51'000, false, true},
        {"chip erase beyond 50 s, within 100 s", 99'000, true, false},
        {"chip erase beyond 100 s", 101'000, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::BridgeRig rig;
        rig.bridge.Faults().Add({.cdbPrefix = {0xFF, 0x04}, .kind = sim::FaultKind::ServiceTime, .serviceMs = row.serviceMs});
        const Cdb cdb = row.chipErase ? Cdb(12, {0xFF, 0x04, 0x13}) : BuildVendorCmd25Cdb();
        const int got = ScsiCmdOut(rig.path, cdb.span(), {});
        const auto log = rig.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].result.requestOk, !row.cutOff);
        if (row.cutOff) {
            EXPECT_EQ(got, 0);
        }
        if (!row.chipErase) {
            EXPECT_EQ(got, row.cutOff ? 0 : 1);
        }
    }
}

}  // namespace
}  // namespace kmp
