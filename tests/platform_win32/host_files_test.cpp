// Host files on Windows: the read/write test's unbuffered, unshared files on C:, the replace of
// settings files, and which names reach the bench and which the host.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "platform/file_replace.h"
#include "platform/host_file_names.h"
#include "platform/volume_files.h"
#include "platform/win32/windows_api.h"
#include "platform_win32/helper_process.h"
#include "sim/bench.h"
#include "sim/sim_storage_setup.h"
#include "support/bench_fixture.h"

namespace kmp {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whole sectors at a page boundary, as unbuffered transfers need.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t size) : storage_(std::make_unique<std::uint8_t[]>(size + 4096)), size_(size) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
        data_ = storage_.get() + ((4096 - address % 4096) % 4096);
    }
    std::span<std::uint8_t> Span() { return {data_, size_}; }

private:
    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t* data_;
    std::size_t size_;
};

TEST(Win32VolumeFiles, AnUnbufferedFileOnDriveCIsWrittenReadBackAndRemoved) {
    const fs::path file = "C:\\" + test::UniqueName("rwtest") + ".mas";
    AlignedBuffer out(8192);
    for (std::size_t i = 0; i < 8192; ++i) out.Span()[i] = static_cast<std::uint8_t>(i * 7);
    {
        auto created = platform::OpenHostFile(file, platform::FileOpenMode::CreateNew, true);
        ASSERT_NE(created.file, nullptr) << created.lastError;
        // Nobody else gets in while it is open.
        HANDLE other = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
        const platform::IoResult written = created.file->Write(out.Span());
        EXPECT_TRUE(written.ok);
        EXPECT_EQ(written.transferred, 8192u);
    }
    EXPECT_EQ(platform::OpenHostFile(file, platform::FileOpenMode::CreateNew, true).lastError,
              platform::kErrorFileExists);
    {
        AlignedBuffer in(16384);
        auto opened = platform::OpenHostFile(file, platform::FileOpenMode::OpenExisting, true);
        ASSERT_NE(opened.file, nullptr);
        const platform::IoResult read = opened.file->Read(in.Span());
        EXPECT_TRUE(read.ok);
        ASSERT_EQ(read.transferred, 8192u);  // a short read at the end
        EXPECT_TRUE(std::equal(out.Span().begin(), out.Span().end(), in.Span().begin()));
    }
    EXPECT_TRUE(platform::IsHostFile(file));
    EXPECT_TRUE(platform::DeleteHostFile(file).ok);
    EXPECT_EQ(platform::DeleteHostFile(file).lastError, platform::kErrorFileNotFound);
    EXPECT_FALSE(platform::IsHostFile(file));
    EXPECT_EQ(platform::OpenHostFile(file, platform::FileOpenMode::OpenExisting, true).lastError,
              platform::kErrorFileNotFound);
}

class Win32FileReplaceTest : public ::testing::Test {
protected:
    fs::path Folder() { return bench_.System().TempFolder(); }
    std::size_t Entries() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(Folder()), {})); }
    sim::Bench bench_;
};

// Wine keeps no attributes through ReplaceFileW; on Windows the call itself keeps them.
TEST_F(Win32FileReplaceTest, TheFileGetsTheNewContentAndNoTemporaryStays) {
    const fs::path file = Folder() / "DVMassProd.ini";
    ASSERT_TRUE(platform::ReplaceFileContent(file, "[setting]\r\nA=1\r\n"));  // made new
    EXPECT_EQ(Content(file), "[setting]\r\nA=1\r\n");
    ASSERT_TRUE(platform::ReplaceFileContent(file, "[setting]\r\nA=22\r\n"));
    EXPECT_EQ(Content(file), "[setting]\r\nA=22\r\n");
    ASSERT_TRUE(platform::ReplaceFileContent(file, ""));
    EXPECT_EQ(Content(file), "");
    EXPECT_EQ(Entries(), 1u);
    EXPECT_FALSE(platform::ReplaceFileContent(Folder() / "no-folder" / "a.ini", "x"));
}

TEST_F(Win32FileReplaceTest, OnlyTemporariesLeftLongAgoAreCleanedUp) {
    const fs::path file = Folder() / "DVMassProd.ini";
    const fs::path stale = Folder() / ("DVMassProd.ini" + std::string(platform::kReplaceTemporaryMark) + "-stale");
    const fs::path fresh = Folder() / ("DVMassProd.ini" + std::string(platform::kReplaceTemporaryMark) + "-fresh");
    std::ofstream(stale) << "x";
    std::ofstream(fresh) << "y";
    {
        HANDLE handle = ::CreateFileW(stale.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER old{};
        old.LowPart = now.dwLowDateTime;
        old.HighPart = now.dwHighDateTime;
        old.QuadPart -= 10ull * 1000 * 1000 * 600;  // ten minutes ago
        FILETIME then{old.LowPart, old.HighPart};
        ::SetFileTime(handle, nullptr, nullptr, &then);
        ::CloseHandle(handle);
    }
    ASSERT_TRUE(platform::ReplaceFileContent(file, "k=1"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));  // it may be another writer's, still at work
}

class Win32HostNamesTest : public test::BenchFixture {
protected:
    Win32HostNamesTest() { sim::AddSystemDisk(bench()); }
};

TEST_F(Win32HostNamesTest, ALetterTheBenchSimulatesReachesTheBenchNeverTheRealDrive) {
    const std::string name = test::UniqueName("untouched") + ".txt";
    const auto host = platform::HostFileName("C:\\" + name);
    ASSERT_TRUE(host);
    EXPECT_EQ(*host, *bench().Volumes().VolumeFolder('C') / name);
    std::ofstream(*host) << "bench";
    EXPECT_FALSE(fs::exists(fs::path("C:\\" + name))) << "the real C: was written";
    // A letter the bench does not simulate is the host's own.
    const fs::path real = bench().System().TempFolder() / name;
    ASSERT_FALSE(real.string().starts_with("C:"));
    EXPECT_EQ(platform::HostFileName(real.string()), real);
}

}  // namespace
}  // namespace kmp
