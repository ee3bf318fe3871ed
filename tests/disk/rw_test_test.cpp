/*
 * Runs the drive read/write speed test against files kept in memory, on a bench clock that moves
 * forward as bytes are transferred. The scripted files replace the volume file service, so the
 * transfer rates and faults set on them before a call decide the speeds, the result and the
 * messages. A pass writes 32 MiB chunks to a new file, reads them back, compares them and deletes
 * the file until it is reported gone. The remaining tests cover size rounding, refused sizes, the
 * pattern written and the lock around a measured pass.
 */
#include "disk/rw_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "disk/locks.h"
#include "scripted_volume_files.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

class RWTestTest : public test::BenchFixture {
protected:
    RWTestTest() {
        auto services = bench().Services();
        services.volumeFiles = &files_;
        scoped_ = std::make_unique<platform::ScopedServices>(services);
    }

    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const auto& m : bench().Dialogs().Messages()) texts.push_back(m.text);
        return texts;
    }

    // Declared before scoped_ so that it outlives the services that point to it.
    test::ScriptedVolumeFiles files_;
    std::unique_ptr<platform::ScopedServices> scoped_;
    // Starting at -1 lets a test tell a speed that was set to 0 from one that was not touched.
    float read_ = -1;
    float write_ = -1;
};

TEST(RWTestSize, RoundsUpToWholeChunksAndRefusesWhatDoesNotFit) {
    // Requests round up to a multiple of 32 MiB, so 33 gives 64. The largest is 2016 MiB, or 63
    // chunks; 2017 would need 64 chunks, which is 2^31 bytes, one more than a signed 32-bit value
    // holds.
    const std::pair<std::int32_t, std::uint32_t> sizes[] = {
        {1, 32}, {2, 32}, {32, 32}, {33, 64}, {256, 256}, {2015, 2016}, {2016, 2016},
        {0, 0},  {-1, 0}, {2017, 0}, {2047, 0}, {65536, 0}};
    for (const auto& [request, mib] : sizes) EXPECT_EQ(RWTestBytes(request), mib * 1048576u) << request;
    EXPECT_EQ(RWTestFilePath('E'), "E:\\targetTestFile.mas");
}

TEST_F(RWTestTest, SpeedsComeFromTheTimedTransfers) {
    // 256 MiB in 8 chunks: written at 128 MiB/s (2.0 s), read at 256 MiB/s (1.0 s).
    EXPECT_EQ(RWTest('E', read_, write_, 256), 1);
    EXPECT_EQ(files_.writes, 8u);
    EXPECT_EQ(files_.reads, 8u);
    EXPECT_FLOAT_EQ(write_, 128.0f);
    EXPECT_FLOAT_EQ(read_, 256.0f);
    EXPECT_TRUE(files_.files.empty());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(files_.opens.front(), "E:\\targetTestFile.mas");
}

TEST_F(RWTestTest, WarmUpSizeMovesOneChunk) {
    // 2 MiB is rounded up to 32 MiB, hence a single transfer each way.
    EXPECT_EQ(RWTest('F', read_, write_, 2), 1);
    EXPECT_EQ(files_.writes, 1u);
    EXPECT_EQ(files_.reads, 1u);
}

TEST_F(RWTestTest, AFileLeftFromAnEarlierRunIsDeletedFirst) {
    // The scripted files refuse to create a path that already exists, so a result of 1 shows that
    // the old file was removed before the create.
    files_.files["E:\\targetTestFile.mas"] = {};
    EXPECT_EQ(RWTest('E', read_, write_, 32), 1);
    EXPECT_TRUE(files_.files.empty());
}

struct FaultCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*arrange)(test::ScriptedVolumeFiles&);
    int result;
    bool writeSpeed;  // a speed measured and kept
    bool readSpeed;
    const char* message;  // "" for none
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RWTestFault : public RWTestTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RWTestFault, GivesItsResult) {
    const auto& c = GetParam();
    c.arrange(files_);
    // 96 MiB makes three chunks, numbered 0 to 2, so a fault at index 2 hits the last one.
    EXPECT_EQ(RWTest('E', read_, write_, 96), c.result);
    // Both 0 and the initial -1 count as no speed here. A corrupt chunk still keeps both speeds,
    // because the transfers themselves completed.
    EXPECT_EQ(write_ > 0, c.writeSpeed) << write_;
    EXPECT_EQ(read_ > 0, c.readSpeed) << read_;
    // Guards the case where no time passes: dividing by zero elapsed time would give an infinite
    // speed.
    EXPECT_TRUE(std::isfinite(read_) && std::isfinite(write_));
    const auto messages = Messages();
    if (std::string(c.message).empty()) {
        EXPECT_TRUE(messages.empty());
    } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RWTestFault,
    ::testing::Values(
        FaultCase{"shortWrite", [](test::ScriptedVolumeFiles& f) { f.shortWriteAt = 1; }, 0, false, false, ""},
        FaultCase{"failedWrite", [](test::ScriptedVolumeFiles& f) { f.failedWriteAt = 2; }, 0, false, false, ""},
        FaultCase{"shortRead", [](test::ScriptedVolumeFiles& f) { f.shortReadAt = 0; }, 0, true, false, ""},
        FaultCase{"lastChunkCorrupt", [](test::ScriptedVolumeFiles& f) { f.corruptChunk = 2; }, 0, true, true, ""},
        FaultCase{"firstChunkCorrupt", [](test::ScriptedVolumeFiles& f) { f.corruptChunk = 0; }, 0, true, true, ""},
        FaultCase{"corruptPastTheFirstBank",
                  [](test::ScriptedVolumeFiles& f) {
                      f.corruptChunk = 2;
                      // 20 MiB into the 32 MiB chunk, far beyond the first 64 KiB, so a compare
                      // that looked only at the start of each chunk would miss the changed byte.
                      f.corruptOffset = 20u << 20;
                  },
                  0, true, true, ""},
        FaultCase{"noTimePasses",
                  [](test::ScriptedVolumeFiles& f) {
                      // At a rate of 0 the scripted files do not sleep, so the bench clock stands
                      // still during the transfers.
                      f.writeMiBPerSecond = 0;
                      f.readMiBPerSecond = 0;
                  },
                  0, false, false, ""},
        FaultCase{"createFails", [](test::ScriptedVolumeFiles& f) { f.failCreate = true; }, 0, false, false,
                  " Create write target file fail"},
        FaultCase{"reopenFails", [](test::ScriptedVolumeFiles& f) { f.failOpenExisting = true; }, 0, true, false,
                  " Create read target file fail"},
        FaultCase{"fileStaysThoughDeleted", [](test::ScriptedVolumeFiles& f) { f.deleteSaysNotFound = true; }, 0, true,
                  true, "Delete the RW temp file fail"},
        FaultCase{"fileVanishesBeforeDelete", [](test::ScriptedVolumeFiles& f) { f.vanishAfterRead = true; }, 1, true,
                  true, "R/W test file disappear\n"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

TEST_F(RWTestTest, DeleteIsRepeatedUntilTheFileIsGone) {
    EXPECT_EQ(RWTest('E', read_, write_, 32), 1);
    // One call that deletes, one more that answers "not found", 200 ms after each.
    EXPECT_EQ(files_.deleteCalls, 2);
}

TEST_F(RWTestTest, ADeleteThatNeverTakesGivesUpAfter102Calls) {
    // Each delete now reports success but leaves the file, so the "not found" answer that ends the
    // repeats does not come.
    files_.deleteKeepsFile = true;
    const std::uint64_t before = bench().Clock().NowMs();
    EXPECT_EQ(RWTest('E', read_, write_, 32), 0);
    EXPECT_EQ(files_.deleteCalls, 102);
    // Both transfers were timed, yet giving up on the delete sets the speeds back to 0, unlike the
    // corrupt chunk cases, which keep them.
    EXPECT_EQ(read_, 0.0f);
    EXPECT_EQ(write_, 0.0f);
    // 0.25 s writing, 0.125 s reading, 102 x 200 ms deleting.
    EXPECT_EQ(bench().Clock().NowMs() - before, 250u + 125u + 102u * 200u);
}

TEST_F(RWTestTest, RefusedSizesTouchNothing) {
    for (const std::int32_t size : {0, 2017}) {
        EXPECT_EQ(RWTest('E', read_, write_, size), 0);
        EXPECT_EQ(read_, 0.0f);
        EXPECT_EQ(write_, 0.0f);
    }
    EXPECT_TRUE(files_.opens.empty());
    const auto lines = bench().System().DebugLines();
    // One debug line is expected for each of the two refused sizes.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("R/W test size") != std::string::npos; }),
              2);
}

TEST_F(RWTestTest, TheWritePatternIsTheFirstBank) {
    EXPECT_EQ(RWTest('E', read_, write_, 32), 1);
    ASSERT_EQ(files_.writes, 1u);
    // The stored chunk went away with the file; write once more and keep it.
    files_.deleteKeepsFile = true;
    // This run returns 0 because its delete never takes effect, so the result is left unchecked;
    // only the stored chunk matters.
    RWTest('E', read_, write_, 32);
    const auto& chunk = files_.files.at("E:\\targetTestFile.mas").chunks.at(0);
    const auto bank = PatternBank(0);
    EXPECT_TRUE(std::equal(bank.begin(), bank.end(), chunk.begin()));
}

TEST_F(RWTestTest, MeasuredPassHoldsTheSpeedTestLock) {
    // The test holds the lock before the worker starts, so the worker has to wait inside
    // MeasuredRWTest.
    std::unique_lock<std::mutex> other(SpeedTestLock());
    int result = -1;
    std::thread worker([&] { result = MeasuredRWTest('E', read_, write_, 32); });
    // This is real time, not the bench clock, because the worker is a real thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(files_.writes, 0u);  // still waiting for the lock
    other.unlock();
    worker.join();
    EXPECT_EQ(result, 1);
    // The result was read only after the join, and other no longer owns the lock, so success here
    // shows that the worker released it.
    EXPECT_TRUE(SpeedTestLock().try_lock());
    SpeedTestLock().unlock();
}

}  // namespace
}  // namespace kmp
