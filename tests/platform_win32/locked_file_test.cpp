// The locked file on Windows: the share mode denies every other writer while it is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/locked_file.h"
#include "sim/bench.h"

namespace kmp {
namespace {

std::string Content(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Win32LockedFile, ASecondWriterIsRefusedUntilTheFirstCloses) {
    sim::Bench bench;
    const auto file = bench.System().TempFolder() / "log.csv";
    auto first = platform::LockedFile::Open(file, platform::LockedOpen::CreateNew);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(platform::LockedFile::Open(file, platform::LockedOpen::Existing), nullptr);
    // Readers are let in while it is held.
    EXPECT_TRUE(std::ifstream(file).is_open());
    ASSERT_TRUE(first->Append("one,"));
    ASSERT_TRUE(first->Append("two\n"));
    EXPECT_EQ(first->Size(), 8u);
    EXPECT_TRUE(first->Close());
    auto second = platform::LockedFile::Open(file, platform::LockedOpen::Existing);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->Append("three\n"));
    second.reset();
    EXPECT_EQ(Content(file), "one,two\nthree\n");
}

TEST(Win32LockedFile, CreateNewRefusesAnExistingFileAndExistingAMissingOne) {
    sim::Bench bench;
    const auto file = bench.System().TempFolder() / "log.csv";
    EXPECT_EQ(platform::LockedFile::Open(file, platform::LockedOpen::Existing), nullptr);
    std::ofstream(file) << "x";
    EXPECT_EQ(platform::LockedFile::Open(file, platform::LockedOpen::CreateNew), nullptr);
}

}  // namespace
}  // namespace kmp
