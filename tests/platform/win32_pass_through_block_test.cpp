#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/layouts/aligned_buffer.h"
#include "platform/win32/layouts/pass_through_block.h"
#include "platform/win32/layouts/transfer_plan.h"
#include "win32_recorded_records.h"

namespace kmp::platform::win32 {
namespace {

namespace rec = test::win32_records;

std::vector<std::uint8_t> Bytes(const PassThroughBlock& block) { return {block.begin(), block.end()}; }
template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::uint8_t (&bytes)[N]) {
    return {bytes, bytes + N};
}

TEST(Win32PassThroughBlock, RequestsMatchTheSystemsRecordFilledByName) {
    const std::uint8_t inquiry[] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
    std::vector<std::uint8_t> answer(36);
    const auto in = EncodePassThrough({inquiry, DataDirection::In, answer, 10}, 0x00402000);
    ASSERT_TRUE(in);
    EXPECT_EQ(Bytes(*in), Bytes(rec::kInquiryRequest));

    std::uint8_t cdb[16];
    for (std::uint8_t i = 0; i < 16; ++i) cdb[i] = static_cast<std::uint8_t>(0xA0 + i);
    std::vector<std::uint8_t> data(0x10000);
    const auto out = EncodePassThrough({cdb, DataDirection::Out, data, 100}, 0x7FFE0000);
    ASSERT_TRUE(out);
    EXPECT_EQ(Bytes(*out), Bytes(rec::kWriteRequest));
}

TEST(Win32PassThroughBlock, AnswerGivesStatusAndCountTheDriverLeft) {
    const PassThroughAnswer answer = DecodePassThrough(rec::kCheckConditionAnswer);
    EXPECT_EQ(answer.scsiStatus, 0x02);
    EXPECT_EQ(answer.transferred, 0x12345u);
    // A block cut short reads as nothing moved rather than past its end.
    EXPECT_EQ(DecodePassThrough(std::span<const std::uint8_t>(rec::kCheckConditionAnswer, 14)).transferred, 0u);
}

TEST(Win32PassThroughBlock, NoDataMeansNoDirectionNoBufferAndAtLeastOneSecond) {
    const std::uint8_t reset[10] = {0x3B, 0x0F};
    const auto block = EncodePassThrough({reset, DataDirection::Out, {}, 0}, 0x00402000);
    ASSERT_TRUE(block);
    EXPECT_EQ((*block)[pass_through_field::kDataIn], kDataUnspecifiedValue);
    EXPECT_EQ((*block)[pass_through_field::kDataBuffer], 0);
    EXPECT_EQ((*block)[pass_through_field::kDataBuffer + 1], 0);
    EXPECT_EQ((*block)[pass_through_field::kTimeOutValue], 1);
    EXPECT_EQ(PassThroughTimeout(0), 1u);
    EXPECT_EQ(PassThroughTimeout(1), 1u);
    EXPECT_EQ(PassThroughTimeout(50), 50u);
}

TEST(Win32PassThroughBlock, RefusesCdbsTheBlockCannotHold) {
    std::vector<std::uint8_t> data(8);
    const std::uint8_t seventeen[17] = {0x25};
    EXPECT_FALSE(EncodePassThrough({std::span<const std::uint8_t>(), DataDirection::In, data, 10}, 0x1000));
    EXPECT_FALSE(EncodePassThrough({seventeen, DataDirection::In, data, 10}, 0x1000));
    EXPECT_TRUE(EncodePassThrough({std::span<const std::uint8_t>(seventeen, 16), DataDirection::In, data, 10}, 0x1000));
}

struct PlanCase {
    const char* name;
    std::uintptr_t address;
    std::uint64_t offset;
    std::uint64_t length;
    std::uint32_t adapterMask;
    std::uint32_t sectorSize;
    bool isWrite;
    TransferPlan expected;
};

TEST(Win32TransferPlan, BouncesMisalignedOrPartialSectorTransfersOnly) {
    const PlanCase cases[] = {
        {"aligned whole sectors", 0x10000, 4096, 65536, 0, 512, false, {false, 4096, 65536, 0, false}},
        {"8-byte aligned suits a mask of 0", 0x10008, 0, 512, 0, 512, true, {false, 0, 512, 0, false}},
        {"4-byte aligned is below the floor of 8", 0x10004, 0, 512, 0, 512, false, {true, 0, 512, 0, false}},
        {"adapter asks for 512", 0x10008, 0, 512, 511, 512, false, {true, 0, 512, 0, false}},
        {"adapter mask met", 0x10200, 0, 1024, 511, 512, false, {false, 0, 1024, 0, false}},
        {"odd length read", 0x10000, 0, 2, 0, 512, false, {true, 0, 512, 0, false}},
        {"partial write keeps the rest", 0x10000, 1000, 100, 0, 512, true, {true, 512, 1024, 488, true}},
        {"write across a sector end", 0x10000, 4000, 4096, 0, 4096, true, {true, 0, 8192, 4000, true}},
        {"whole but misaligned write needs no read", 0x10001, 512, 512, 0, 512, true, {true, 512, 512, 0, false}},
        {"sector size 0 counts as 512", 0x10000, 0, 512, 0, 0, false, {false, 0, 512, 0, false}},
        {"nothing to move", 0x10001, 77, 0, 0, 512, true, {false, 77, 0, 0, false}},
    };
    for (const PlanCase& c : cases) {
        const TransferPlan plan = PlanTransfer(c.address, c.offset, c.length, c.adapterMask, c.sectorSize, c.isWrite);
        EXPECT_EQ(plan.bounce, c.expected.bounce) << c.name;
        EXPECT_EQ(plan.offset, c.expected.offset) << c.name;
        EXPECT_EQ(plan.length, c.expected.length) << c.name;
        EXPECT_EQ(plan.skip, c.expected.skip) << c.name;
        EXPECT_EQ(plan.readBeforeWrite, c.expected.readBeforeWrite) << c.name;
    }
}

TEST(Win32TransferPlan, DeliberatelyMisalignedBufferGoesThroughTheBounceBuffer) {
    AlignedBuffer buffer(4096 + 8);
    ASSERT_TRUE(buffer);
    const auto aligned = reinterpret_cast<std::uintptr_t>(buffer.bytes().data());
    EXPECT_EQ(aligned % kRequestAlignment, 0u);
    EXPECT_FALSE(PlanTransfer(aligned, 0, 4096, 0, 512, false).bounce);
    EXPECT_TRUE(PlanTransfer(aligned + 1, 0, 4096, 0, 512, false).bounce);
    EXPECT_TRUE(PlanTransfer(aligned + 8, 0, 4096, 15, 512, false).bounce);
    for (std::uint8_t b : buffer.bytes()) ASSERT_EQ(b, 0);
}

}  // namespace
}  // namespace kmp::platform::win32
