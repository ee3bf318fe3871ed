// The bench repeats a pass exactly: the same settings and devices give the same bench time and
// the same commands at the same bench times, run after run.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "all_steps_fixture.h"

namespace kmp {
namespace {

struct PassTrace {
    std::uint64_t benchUs = 0;
    std::vector<std::string> commands;  // one line per command: time, path, CDB, outcome
    std::vector<std::int32_t> results;
};

std::string Line(const sim::LoggedCommand& c) {
    std::ostringstream line;
    line << c.atUs << ' ' << c.path << ' ';
    for (const std::uint8_t b : c.cdb) line << std::hex << static_cast<int>(b) << '.';
    line << std::dec << ' ' << c.result.requestOk << '/' << static_cast<int>(c.result.scsiStatus) << '/'
         << c.result.transferred;
    return line.str();
}

PassTrace RunOnce(const std::function<void(test::AllStepsBench&)>& arrange) {
    test::AllStepsBench bench;
    bench.PlacePorts(4);
    arrange(bench);
    const std::uint64_t start = bench.bench().Clock().NowUs();
    EXPECT_EQ(bench.Run(), RunOutcome::Completed);
    PassTrace trace;
    trace.benchUs = bench.bench().Clock().NowUs() - start;
    for (const sim::LoggedCommand& c : bench.bench().Log().Entries()) trace.commands.push_back(Line(c));
    for (std::uint32_t p = 1; p <= 4; ++p) trace.results.push_back(bench.PortRecord(p).Result);
    return trace;
}

void ExpectRepeats(const std::function<void(test::AllStepsBench&)>& arrange, const std::vector<std::int32_t>& results) {
    constexpr int kRuns = 4;
    const PassTrace first = RunOnce(arrange);
    EXPECT_EQ(first.results, results);
    EXPECT_GT(first.commands.size(), 100u);
    for (int run = 1; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        const PassTrace again = RunOnce(arrange);
        EXPECT_EQ(again.benchUs, first.benchUs);
        EXPECT_EQ(again.results, first.results);
        ASSERT_EQ(again.commands.size(), first.commands.size());
        for (std::size_t i = 0; i < first.commands.size(); ++i) {
            ASSERT_EQ(again.commands[i], first.commands[i]) << "command " << i;
        }
    }
}

TEST(RepeatablePassTest, FourPortsWithEveryStepRepeatTheirBenchTimeAndCommands) {
    ExpectRepeats([](test::AllStepsBench&) {}, {1, 1, 1, 1});
}

TEST(RepeatablePassTest, AFailingFormatOnOnePortRepeatsToo) {
    ExpectRepeats(
        [](test::AllStepsBench& b) { b.bench().Disks().FailRequest(*b.bridges[1], sim::DiskRequest::Write); },
        {1, -1, 1, 1});
}

}  // namespace
}  // namespace kmp
