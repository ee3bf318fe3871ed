// Chunked writes: how pieces are cut and which erase each carries, seen on the command log,
// and what the flash holds afterwards.
#include <gtest/gtest.h>

#include "device/flash_chunked.h"
#include "device/flash_commands.h"
#include "device/flash_erase_sizes.h"
#include "support/flash_fixture.h"

namespace kmp {
namespace {

using test::DfWriteSeen;

// Sends writes through WriteFlashChunked to a simulated serial flash and compares the logged DF
// writes with the expected cut, then reads the flash back to check padding and what a failed piece
// leaves behind. The last two tests need no device: they call EraseSizesFor and ChooseEraseType
// directly, the latter in a walk that carries its counter from piece to piece. Together they hold
// the rule that a unit is erased once, before the data meant for it arrives.
constexpr std::uint32_t K = 1024;

class ChunkedWrite : public test::FlashFixture {};

TEST_F(ChunkedWrite, PiecesAndErasesFollowTheBoundaries) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint32_t length;
        std::uint8_t erase;
        FlashTypeCode type;
        // Each entry is the erase byte, the address and the length of one write, in sending order.
        std::vector<DfWriteSeen> expected;
    };
    // A write from address 0 opens with a 4 KB piece, then goes on in 8 KB pieces unless sector
    // erase keeps them at 4 KB. For 20 KB with block erase that gives 4 + 8 + 8, and only the
    // first carries the erase because all three lie in one block. Starting at 40 KB, the first
    // piece erases although it is not on a boundary, and the next erase comes at 64 KB. Type 7
    // adds 80h to the erase byte at address 0 only, and a length of 700 goes out as 1024.
    const std::vector<Case> cases{
        {"sector erase on 4 KB sectors", 0, 20 * K, 1, 8,
         {{1, 0, 4 * K}, {1, 4 * K, 4 * K}, {1, 8 * K, 4 * K}, {1, 12 * K, 4 * K}, {1, 16 * K, 4 * K}}},
        {"block erase on 32 KB blocks", 0, 20 * K, 2, 3, {{2, 0, 4 * K}, {0, 4 * K, 8 * K}, {0, 12 * K, 8 * K}}},
        {"chip erase only with the first piece", 0, 20 * K, 3, 8, {{3, 0, 4 * K}, {0, 4 * K, 8 * K}, {0, 12 * K, 8 * K}}},
        {"MXIC at address 0", 0, 8 * K, 1, 7, {{0x81, 0, 4 * K}, {1, 4 * K, 4 * K}}},
        {"MXIC chip erase", 0, 4 * K, 3, 7, {{0x83, 0, 4 * K}}},
        {"no erase", 0, 12 * K, 0, 8, {{0, 0, 4 * K}, {0, 4 * K, 8 * K}}},
        {"length raised to 512", 0, 700, 0, 8, {{0, 0, 1024}}},
        {"block erase crossing a 64 KB boundary", 56 * K, 16 * K, 2, 8, {{2, 56 * K, 8 * K}, {2, 64 * K, 8 * K}}},
        {"start past zero, sector erase", 16 * K, 16 * K, 1, 8,
         {{1, 16 * K, 4 * K}, {1, 20 * K, 4 * K}, {1, 24 * K, 4 * K}, {1, 28 * K, 4 * K}}},
        {"start inside a block", 40 * K, 32 * K, 2, 8, {{2, 40 * K, 8 * K}, {0, 48 * K, 8 * K}, {0, 56 * K, 8 * K}, {2, 64 * K, 8 * K}}},
        {"chip erase not at address 0", 8 * K, 8 * K, 3, 8, {{0, 8 * K, 8 * K}}},
        {"unlisted flash type uses 4 KB sectors", 0, 12 * K, 1, 0xFF, {{1, 0, 4 * K}, {1, 4 * K, 4 * K}, {1, 8 * K, 4 * K}}},
    };
    AddSerialFlashBridge("W25X40");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench().Log().Clear();
        const auto data = test::PatternBytes(c.length, c.address);
        ASSERT_EQ(WriteFlashChunked(path(), c.address, data, c.erase, c.type), 1);
        EXPECT_EQ(DfWrites(), c.expected);
    }
}

TEST_F(ChunkedWrite, EveryPieceWaitsForTheFlashFirst) {
    AddSerialFlashBridge("W25X40");
    ASSERT_EQ(WriteFlashChunked(path(), 0, test::PatternBytes(12 * K), 1, 8), 1);
    const auto log = Logged();
    for (std::size_t i = 0; i < log.size(); ++i) {
        // Everything that is not a DF write is skipped, so the check looks back from a write to
        // the command just before it.
        if (log[i].cdb[0] != 0xDF) continue;
        // Guards the i - 1 below: the index is unsigned and would wrap if the log began with a
        // write.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(log[i - 1].cdb[2], 0x12) << "a status read comes right before each write";
    }
}

TEST_F(ChunkedWrite, ContentsAfterWriteAndPaddingWithZeros) {
    AddSerialFlashBridge("W25X40");
    const auto data = test::PatternBytes(20 * K + 100, 7);
    ASSERT_EQ(WriteFlashChunked(path(), 0, data, 1, 8), 1);
    // Reads past the padded end: 20 KB + 100 bytes are sent as 20 KB + 512, and 21 KB also covers
    // the first bytes after that.
    const auto flash = engine().Contents(0, 21 * K);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin()));
    // The last 512-byte group is padded with 00h, which programs zeros up to its end.
    for (std::size_t i = data.size(); i < 20 * K + 512; ++i) ASSERT_EQ(flash[i], 0) << i;
    // The sector at 20 KB was erased and nothing was programmed from here on, so padding must stop
    // at the 512-byte group and not run to the end of the sector.
    EXPECT_EQ(flash[20 * K + 512], 0xFF);
}

TEST_F(ChunkedWrite, AFailingPieceStopsTheWrite) {
    AddSerialFlashBridge("W25X40");
    // The pieces are 4, 8 and 8 KB, so the third write starts at 12 KB, which is the range
    // examined below.
    bench().Bridge(0).Faults().Add({.cdbPrefix = {0xDF}, .when = sim::FaultWhen::Nth, .nth = 3,
                                    .kind = sim::FaultKind::CheckCondition});
    EXPECT_EQ(WriteFlashChunked(path(), 0, test::PatternBytes(32 * K), 2, 8), 0);
    // The failed command is logged too, hence three and not two.
    EXPECT_EQ(DfWrites().size(), 3u) << "nothing is sent after the failed piece";
    const auto flash = engine().Contents(12 * K, 8 * K);
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; }))
        << "the failed piece left its range as it was";
}

TEST(EraseChoice, SizesByFlashType) {
    struct Case {
        FlashTypeCode type;
        EraseSizes sizes;
    };
    // The sizes are block first, then sector. Types 5, 6 and 10 have no 4 KB sector here, so a
    // sector erase on them clears 32 KB; FFh gets the same sizes as types 7 and 9.
    for (const Case& c : std::vector<Case>{{0, {32 * K, 4 * K}},  {4, {32 * K, 4 * K}},  {5, {64 * K, 32 * K}},
                                           {6, {64 * K, 32 * K}}, {10, {64 * K, 32 * K}}, {7, {64 * K, 4 * K}},
                                           {9, {64 * K, 4 * K}},  {11, {64 * K, 4 * K}}, {18, {64 * K, 4 * K}},
                                           {19, {64 * K, 4 * K}}, {20, {64 * K, 4 * K}}, {0xFF, {64 * K, 4 * K}}}) {
        SCOPED_TRACE(int{c.type});
        EXPECT_EQ(EraseSizesFor(c.type).block, c.sizes.block);
        EXPECT_EQ(EraseSizesFor(c.type).sector, c.sizes.sector);
    }
}

TEST(EraseChoice, PieceNeverEndsBelowItsStart) {
    // Walking any start address with any piece size: each piece is at least one byte, ends at
    // or before the next boundary, and each unit is erased exactly once.
    for (std::uint32_t start : {0u, 512u, 4096u, 16384u, 20480u, 65536u + 512u}) {
        for (std::uint8_t type : {1, 2, 4, 5}) {
            // Starts at zero for each walk and is then handed from call to call; resetting it
            // inside the loop would lose the state of the walk.
            std::uint32_t counter = 0;
            std::uint32_t at = start;
            std::vector<std::uint32_t> erasedUnits;
            // These units belong to flash type 8, which is passed below, and must change with it.
            const std::uint32_t unit = (type == 2 || type == 5) ? 64 * K : 4 * K;
            // 200 KB takes each start across three 64 KB boundaries, so block erases are seen
            // repeating.
            while (at < start + 200 * K) {
                // Offered afresh at each step because the call may shorten it. From address 512
                // with 4 KB units, at most 3584 bytes remain before the boundary.
                std::uint32_t piece = 8 * K;
                const std::uint8_t erase = ChooseEraseType(at, piece, type, counter, 8);
                ASSERT_GT(piece, 0u);
                ASSERT_LE(at % unit + piece, unit);
                if (erase != 0) erasedUnits.push_back(at / unit);
                at += piece;
            }
            // A step of exactly one rules out both a unit erased twice and a unit skipped.
            for (std::size_t i = 1; i < erasedUnits.size(); ++i) ASSERT_EQ(erasedUnits[i], erasedUnits[i - 1] + 1);
            ASSERT_EQ(erasedUnits.front(), start / unit);
        }
    }
}

}  // namespace
}  // namespace kmp
