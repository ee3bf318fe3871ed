// How a profile write reaches the disk: owner and group kept, one temporary file per writer,
// temporaries of killed writes removed, and the in-place write where the folder takes no new
// file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_replace.h"
#include "platform/file_update_lock.h"
#include "production/profile_file.h"
#include "settings_fixture.h"
#include "support/lock_holder_process.h"

namespace kmp {
namespace {

namespace fs = std::filesystem;

class ProfileWriteTest : public test::ProgramFolderTest {
protected:
    struct stat Stat(const fs::path& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return st;
    }
    std::vector<std::string> FolderNames(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ProfileWriteTest, TheFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    const fs::path file = Program() / "line.ini";
    WriteFile(file, "[s]\nk=1\n");
    ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    WriteProfileString(file, "s", "k", "2");
    const struct stat st = Stat(file);
    EXPECT_EQ(st.st_uid, 4321U);
    EXPECT_EQ(st.st_gid, 8765U);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    EXPECT_EQ(ReadFile(file), "[s]\nk=2\n");
}

TEST_F(ProfileWriteTest, TemporariesOfKilledWritesAreRemovedAndALiveWritersIsNot) {
    const fs::path file = Program() / "line.ini";
    WriteFile(file, "[s]\nk=1\n");
    const std::string mark(platform::kReplaceTemporaryMark);
    WriteFile(Program() / ("line.ini" + mark), "[s]\nk=half");            // an older fixed name
    WriteFile(Program() / ("line.ini" + mark + "-Killed0001"), "[s]\n");   // a killed write
    WriteFile(Program() / ("other.ini" + mark + "-Killed0002"), "[s]\n");  // another file's
    // Another program's write in progress holds its temporary locked.
    test::LockHolderProcess writer(Program() / ("line.ini" + mark + "-Writing0003"), false);
    ASSERT_TRUE(writer.Holding());

    WriteProfileString(file, "s", "k", "2");
    EXPECT_EQ(FolderNames(Program()), (std::vector<std::string>{"line.ini", "line.ini" + mark + "-Writing0003",
                                                                 "other.ini" + mark + "-Killed0002"}));
    EXPECT_EQ(ReadFile(file), "[s]\nk=2\n");
    writer.Release();
}

// Two programs saving one file never share a temporary: neither write is refused and the file
// always holds one whole version.
TEST_F(ProfileWriteTest, TwoWritersOfOneFileNeverShareATemporary) {
    const fs::path file = Program() / "shared.ini";
    WriteFile(file, "[s]\na=0\nb=0\n");
    std::atomic<int> refused{0};
    std::atomic<int> lost{0};
    auto writer = [&](const char* key) {
        for (int i = 1; i <= 100; ++i) {
            try {
                WriteProfileString(file, "s", key, std::to_string(i));
            } catch (const ProfileWriteError&) {
                ++refused;
            }
            // Only this writer changes its key: any older value is the other's stale copy.
            if (ProfileReader(file).Int("s", key, -1) < i) ++lost;
        }
    };
    std::thread first(writer, "a");
    std::thread second(writer, "b");
    first.join();
    second.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(lost.load(), 0);
    const ProfileReader reader(file);
    EXPECT_EQ(reader.Int("s", "a", -1), 100);
    EXPECT_EQ(reader.Int("s", "b", -1), 100);
    EXPECT_EQ(FolderNames(Program()), std::vector<std::string>{"shared.ini"});
}

// Another program between its read and its rename: a write waits for it and keeps its change.
TEST_F(ProfileWriteTest, AWriteWaitsForAnotherProgramsReplaceAndKeepsItsChange) {
    const fs::path file = Program() / "shared.ini";
    WriteFile(file, "[s]\na=0\nb=0\n");
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        {
            const platform::FileUpdateLock turn(file, std::chrono::milliseconds(0));
            const std::string old = ReadFile(file);
            const char byte = turn.State() == platform::UpdateLockState::Held ? 'L' : 'E';
            if (::write(toParent[1], &byte, 1) == 1) code = 0;
            ::usleep(300 * 1000);
            ProfileText text(old);
            text.Set("s", "b", "7");
            if (!platform::ReplaceFileContent(file, text.Content())) code = 1;
        }
        ::_exit(code);
    }
    char byte = 0;
    ASSERT_EQ(::read(toParent[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L');
    WriteProfileString(file, "s", "a", "5");
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
    ::close(toParent[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(file), "[s]\na=5\nb=7\n");
}

// A writer that never gives its turn up: the write is refused after the wait and changes nothing.
TEST_F(ProfileWriteTest, AWriterThatKeepsItsTurnGetsTheWriteRefused) {
    const fs::path file = Program() / "shared.ini";
    WriteFile(file, "[s]\na=0\n");
    const platform::FileUpdateLock stuck(file, std::chrono::milliseconds(0));
    ASSERT_EQ(stuck.State(), platform::UpdateLockState::Held);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(WriteProfileString(file, "s", "a", "1"), ProfileWriteError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ReadFile(file), "[s]\na=0\n");
}

// A folder that takes no new file: the file is written in place when it can be written (the
// operator could save it before), and refused when it cannot.
TEST_F(ProfileWriteTest, AFolderThatTakesNoNewFileGetsTheFileWrittenInPlace) {
    const fs::path folder = Work() / "locked-folder";
    fs::create_directories(folder);
    const fs::path writable = folder / "line.ini";
    const fs::path readOnly = folder / "fixed.ini";
    WriteFile(writable, "[s]\r\nk=1\r\n; a longer tail that the shorter content must not leave behind\r\n[t]\r\n");
    WriteFile(readOnly, "[s]\nk=1\n");
    ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const ino_t inode = Stat(writable).st_ino;

    // Root passes every permission check: the writes run as an ordinary user then.
    auto run = [](auto write) {
        if (::geteuid() != 0) return write();
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
            ::_exit(write());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
    };
    auto writeValue = [](const fs::path& file) {
        try {
            WriteProfileString(file, "s", "k", "22");
            return 0;
        } catch (const ProfileWriteError&) {
            return 1;
        }
    };
    EXPECT_EQ(run([&] { return writeValue(writable); }), 0);
    EXPECT_EQ(run([&] { return writeValue(readOnly); }), 1);
    ::chmod(folder.c_str(), 0755);

    EXPECT_EQ(ReadFile(writable), "[s]\r\nk=22\r\n; a longer tail that the shorter content must not leave behind\r\n[t]\r\n");
    EXPECT_EQ(Stat(writable).st_ino, inode);  // the same file, not a replacement
    EXPECT_EQ(ReadFile(readOnly), "[s]\nk=1\n");
    EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"fixed.ini", "line.ini"}));

    // A shorter content leaves nothing of the old one behind.
    WriteFile(writable, "[s]\nk=1\n; tail\n");
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(run([&] {
                  try {
                      return platform::ReplaceFileContent(writable, "[s]\n") ? 0 : 1;
                  } catch (...) {
                      return 2;
                  }
              }),
              0);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(ReadFile(writable), "[s]\n");
}

}  // namespace
}  // namespace kmp
