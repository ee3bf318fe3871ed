#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/win32/layouts/aligned_buffer.h"
#include "platform/win32/layouts/byte_fields.h"
#include "platform/win32/layouts/pass_through_carrier.h"

namespace kmp::platform::win32 {
namespace {

const std::uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};

// A system that answers from a script and records what it was handed.
struct ScriptedSystem {
    IssueResult answer{true, 0};
    std::uint8_t status = 0;
    std::uint32_t moved = 0;
    std::uint8_t fill = 0x11;  // what the device puts into the data phase
    int masksAsked = 0;
    std::uint32_t mask = 0;
    std::vector<std::span<std::uint8_t>> wires;
    std::vector<std::vector<std::uint8_t>> wireOnArrival;

    CommandResult Send(const CommandRequest& request) {
        return CarryPassThrough(
            request,
            [this] {
                ++masksAsked;
                return mask;
            },
            [this](PassThroughBlock& block, std::span<std::uint8_t> wire) {
                wires.push_back(wire);
                wireOnArrival.emplace_back(wire.begin(), wire.end());
                std::fill(wire.begin(), wire.end(), fill);
                block[pass_through_field::kScsiStatus] = status;
                WriteLe<std::uint32_t>(block, pass_through_field::kDataTransferLength, moved);
                return answer;
            });
    }
};

TEST(Win32PassThroughCarrier, MisalignedDataInComesBackThroughAnAlignedCopy) {
    AlignedBuffer buffer(64);
    const std::span<std::uint8_t> caller = buffer.bytes().subspan(1, 36);
    ScriptedSystem system;
    system.moved = 20;
    const CommandResult result = system.Send({kInquiry, DataDirection::In, caller, 10});
    ASSERT_EQ(system.wires.size(), 1u);
    EXPECT_NE(system.wires[0].data(), caller.data());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(system.wires[0].data()) % kRequestAlignment, 0u);
    EXPECT_EQ(system.wires[0].size(), 36u);
    EXPECT_TRUE(std::all_of(caller.begin(), caller.end(), [](std::uint8_t b) { return b == 0x11; }));
    EXPECT_EQ(buffer.bytes()[0], 0);
    EXPECT_EQ(buffer.bytes()[37], 0);
    EXPECT_TRUE(result.requestOk);
    EXPECT_EQ(result.lastError, 0u);
    EXPECT_EQ(result.transferred, 20u);
}

TEST(Win32PassThroughCarrier, FailedDataInStillReturnsTheZeroedCopy) {
    AlignedBuffer buffer(64);
    const std::span<std::uint8_t> caller = buffer.bytes().subspan(4, 36);
    std::fill(caller.begin(), caller.end(), std::uint8_t{0xCC});
    ScriptedSystem system;
    system.answer = {false, 1117};
    system.status = 0x02;
    const CommandResult result = system.Send({kInquiry, DataDirection::In, caller, 10});
    ASSERT_EQ(system.wireOnArrival.size(), 1u);
    EXPECT_TRUE(std::all_of(system.wireOnArrival[0].begin(), system.wireOnArrival[0].end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(caller.begin(), caller.end(), [](std::uint8_t b) { return b == 0x11; }));
    EXPECT_FALSE(result.requestOk);
    EXPECT_EQ(result.lastError, 1117u);
    EXPECT_EQ(result.scsiStatus, 0x02);
}

TEST(Win32PassThroughCarrier, MisalignedDataOutIsCopiedAndNeverWrittenBack) {
    AlignedBuffer buffer(600);
    const std::span<std::uint8_t> caller = buffer.bytes().subspan(8, 512);
    for (std::size_t i = 0; i < caller.size(); ++i) caller[i] = static_cast<std::uint8_t>(i);
    ScriptedSystem system;
    system.mask = 511;
    system.Send({kInquiry, DataDirection::Out, caller, 50});
    EXPECT_EQ(system.masksAsked, 1);
    ASSERT_EQ(system.wireOnArrival.size(), 1u);
    EXPECT_EQ(system.wireOnArrival[0], std::vector<std::uint8_t>(caller.begin(), caller.end()));
    EXPECT_NE(system.wires[0].data(), caller.data());
    for (std::size_t i = 0; i < caller.size(); ++i) ASSERT_EQ(caller[i], static_cast<std::uint8_t>(i));
}

TEST(Win32PassThroughCarrier, WholeUnitsOnTheProgramsBoundaryAreUsedAsTheyAreWithoutAskingTheAdapter) {
    AlignedBuffer buffer(512);
    ScriptedSystem system;
    system.mask = 0xFFFF;
    system.answer = {true, 5};  // a stale error on success is not reported
    const CommandResult result = system.Send({kInquiry, DataDirection::In, buffer.bytes(), 10});
    EXPECT_EQ(system.masksAsked, 0);
    ASSERT_EQ(system.wires.size(), 1u);
    EXPECT_EQ(system.wires[0].data(), buffer.bytes().data());
    EXPECT_EQ(result.lastError, 0u);
    // Part of a unit is carried in a whole one of its own.
    system.Send({kInquiry, DataDirection::In, buffer.bytes().first(36), 10});
    ASSERT_EQ(system.wires.size(), 2u);
    EXPECT_NE(system.wires[1].data(), buffer.bytes().data());
    EXPECT_EQ(system.masksAsked, 0);
}

TEST(Win32PassThroughCarrier, RequestTheBlockCannotHoldIsNeverSent) {
    std::vector<std::uint8_t> data(8);
    const std::uint8_t seventeen[17] = {};
    ScriptedSystem system;
    const CommandResult result = system.Send({seventeen, DataDirection::In, data, 10});
    EXPECT_TRUE(system.wires.empty());
    EXPECT_FALSE(result.requestOk);
    EXPECT_EQ(result.lastError, kErrorCannotCarry);
}

}  // namespace
}  // namespace kmp::platform::win32
