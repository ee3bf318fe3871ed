// Aligned, zeroed I/O buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "device/io_buffer.h"

namespace kmp {
namespace {

// Follows an I/O buffer from allocation through its aligned, zeroed view to its release, after
// which it is invalid and has no view. The other tests cover a size that cannot be allocated, an
// alignment stricter than the allocation was made for, and the rounding of a plain pointer.
TEST(IoBufferTest, AlignedViewIsZeroedAlignedAndInsideTheAllocation) {
    const std::size_t sizes[] = {0, 1, 2, 511, 8192, 70000};
    for (std::size_t size : sizes) {
        IoBuffer buffer = AllocIoBuffer(size, kIoAlignment);
        ASSERT_TRUE(buffer.valid()) << size;
        const auto view = AlignIoBuffer(buffer, kIoAlignment);
        EXPECT_EQ(view.size(), size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(view.data()) % kIoAlignment, 0u);
        EXPECT_GE(view.data(), buffer.raw());
        // The allocation is larger than the view by one alignment, which leaves room to move the
        // start up.
        EXPECT_LE(view.data() + view.size(), buffer.raw() + size + kIoAlignment);
        EXPECT_TRUE(std::all_of(view.begin(), view.end(), [](std::uint8_t b) { return b == 0; }));
        std::fill(view.begin(), view.end(), 0xAB);  // every byte writable (sanitizer checks the end)
        FreeIoBuffer(buffer);
        EXPECT_FALSE(buffer.valid());
        EXPECT_TRUE(AlignIoBuffer(buffer, kIoAlignment).empty());
    }
}

TEST(IoBufferTest, SizeThatCannotBeObtainedGivesAnInvalidBuffer) {
    IoBuffer buffer = AllocIoBuffer(std::numeric_limits<std::size_t>::max() - 100, kIoAlignment);
    EXPECT_FALSE(buffer.valid());
    EXPECT_TRUE(buffer.aligned().empty());
    FreeIoBuffer(buffer);  // an invalid buffer may be freed
}

TEST(IoBufferTest, StricterAlignmentThanAllocatedGivesNoView) {
    IoBuffer buffer = AllocIoBuffer(64, 16);
    ASSERT_TRUE(buffer.valid());
    // The spare room was sized for 16, so a stricter request gets an empty view instead of one
    // that could run past the end.
    EXPECT_TRUE(AlignIoBuffer(buffer, kIoAlignment).empty());
    EXPECT_EQ(AlignIoBuffer(buffer, 16).size(), 64u);
}

TEST(IoBufferTest, PointerMovesUpToTheNextMultiple) {
    // With the area itself on a multiple of 64, the offsets in the rows are also the remainders.
    alignas(64) static std::uint8_t area[256];
    struct Row {
        std::size_t offset, alignment, expected;
    };
    // An offset of 65 moves up to 128, while 64 is already a multiple and stays. Alignments 1 and
    // 0 leave the pointer alone.
    const Row rows[] = {{0, 64, 0}, {1, 64, 64}, {63, 64, 64}, {64, 64, 64}, {65, 64, 128}, {5, 1, 5}, {5, 0, 5}};
    for (const Row& row : rows) {
        EXPECT_EQ(AlignIoBuffer(area + row.offset, row.alignment), area + row.expected)
            << row.offset << " / " << row.alignment;
    }
    EXPECT_EQ(AlignIoBuffer(static_cast<std::uint8_t*>(nullptr), 64), nullptr);
}

}  // namespace
}  // namespace kmp
