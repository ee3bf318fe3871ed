/*
 * Tests the compare that runs after a folder has been copied. Each tree has a real path on the
 * host, where the files are, and a Windows path, which appears in the messages. The usual order is
 * fixed: WalkFolder counts the source, CopyFolderContents copies it, a test may then damage the
 * copy, and CompareFolders checks the copy against the source and the counts. The last tests take
 * the content compare, the missing folders and the joining of paths by themselves.
 */
#include "disk/folder_compare.h"

#include <gtest/gtest.h>

#include <functional>

#include "disk/software_copy.h"
#include "tree_fixture.h"

namespace kmp {
namespace {

using test::FileTimeAt;
using test::kTreeTime;
namespace fs = std::filesystem;

class FolderCompareTest : public test::TreeFixture {
protected:
    FolderCompareTest() : src{Root() / "src", "C:\\img\\"}, dst{Root() / "dst", "E:\\img\\"} {}

    // The START count of the source, then the copy.
    FolderCounters CountAndCopy(bool advance) {
        FolderCounters counters;
        // Chosen before the walk, because the same counters go on to CompareFolders, where the
        // flag adds the compare of file contents.
        counters.bAdvenceCompare = advance ? 1 : 0;
        EXPECT_TRUE(WalkFolder(src, {}, false, counters));
        EXPECT_TRUE(CopyFolderContents(src.host, dst.host, {}));
        return counters;
    }

    TreePath src;
    TreePath dst;
};

TEST_F(FolderCompareTest, ACopiedTreeComparesEqualAndSkipsWhatTheWalkSkips) {
    MakeSource(src.host);
    // The second round copies over the result of the first, so copying onto existing files is
    // covered too.
    for (bool advance : {false, true}) {
        SCOPED_TRACE(advance);
        FolderCounters counters = CountAndCopy(advance);
        EXPECT_EQ(counters.DirectoryCount, kSourceFolders);
        EXPECT_EQ(counters.FileCount, kSourceFiles);
        const FolderCounters start = counters;
        EXPECT_EQ(CompareFolders(src, dst, counters), 1);
        // The compare must leave the counters as the first walk set them.
        EXPECT_EQ(counters, start);
        EXPECT_TRUE(FailBoxes().empty());
    }
    // The file link arrives as a file with its target's bytes; the folder link not at all.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dst.host / "readme-link.txt")));
    EXPECT_EQ(Read(dst.host / "readme-link.txt"), "read me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst.host / "loop")));
    EXPECT_TRUE(fs::is_directory(dst.host / "void"));
    EXPECT_EQ(Read(dst.host / "RECYCLER" / "old.bin"), "skipped");  // copied, only never compared
    EXPECT_EQ(fs::last_write_time(dst.host / "docs" / "deep" / "deeper" / "z.bin"), FileTimeAt(kTreeTime));
}

TEST_F(FolderCompareTest, EachMismatchGivesItsMessageAndStopsTheCompare) {
    // An empty list of boxes does not mean success: some differences give the result 0 without any
    // message.
    struct Case {
        const char* name;
        bool advance;
        std::function<void(const fs::path&)> change;  // applied to the copied destination
        int result;
        std::vector<std::string> boxes;
    };
    // Without the advance flag a changed byte passes as long as size and time agree. Times are
    // compared in steps of two seconds, as FAT stores them: 1900 ms later is still equal, 2
    // seconds later is not. Extra or missing entries change the counts, which ends the compare
    // without a box. An extra file below RECYCLER does not count, since the walk skips that
    // folder.
    const Case cases[] = {
        {"one byte, plain compare", false, [](const fs::path& d) { Write(d / "setup.exe", "program bytez"); }, 1, {}},
        {"one byte, advance compare", true, [](const fs::path& d) { Write(d / "setup.exe", "program bytez"); }, 0,
         {"E:\\img\\setup.exe File Content does't match!!"}},
        {"size", false, [](const fs::path& d) { Write(d / "docs" / "readme.txt", "read me!"); }, 0,
         {"E:\\img\\docs\\readme.txt Size does't match!!"}},
        {"time", false,
         [](const fs::path& d) { fs::last_write_time(d / "docs" / "readme.txt", FileTimeAt(kTreeTime + 2)); }, 0,
         {"E:\\img\\docs\\readme.txt Time does't match!!"}},
        {"same two seconds", false,
         [](const fs::path& d) { fs::last_write_time(d / "docs" / "readme.txt", FileTimeAt(kTreeTime, 1900)); }, 1,
         {}},
        {"missing", true, [](const fs::path& d) { fs::remove(d / "docs" / "deep" / "nothing.dat"); }, 0, {}},
        {"missing, count kept", true,
         [](const fs::path& d) {
             fs::remove(d / "docs" / "deep" / "nothing.dat");
             // The added file makes up for the removed one, so the counts agree and the compare
             // gets far enough to name the missing file.
             Write(d / "docs" / "extra.dat", "");
         },
         0, {"E:\\img\\docs\\deep\\nothing.dat doesn't exist!!!"}},
        {"name case", false,
         [](const fs::path& d) { fs::rename(d / "empty.txt", d / "Empty.TXT"); }, 0,
         {"E:\\img\\empty.txt Name does't match!!!"}},
        {"not a plain file", false,
         [](const fs::path& d) {
             // The path has to be free first, since mkfifo fails on an existing name.
             fs::remove(d / "setup.exe");
             ASSERT_EQ(::mkfifo((d / "setup.exe").c_str(), 0644), 0);
         },
         0, {"E:\\img\\setup.exe"}},
        {"extra file", true, [](const fs::path& d) { Write(d / "docs" / "deep" / "new.txt", "x"); }, 0, {}},
        {"extra folder", true, [](const fs::path& d) { fs::create_directories(d / "void" / "more"); }, 0, {}},
        {"extra in a skipped folder", true, [](const fs::path& d) { Write(d / "RECYCLER" / "any", "x"); }, 1, {}},
    };
    MakeSource(src.host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy and an empty list of boxes; otherwise the damage and
        // messages of the case before would carry over.
        fs::remove_all(dst.host);
        bench().Dialogs().Clear();
        FolderCounters counters = CountAndCopy(c.advance);
        c.change(dst.host);
        EXPECT_EQ(CompareFolders(src, dst, counters), c.result);
        EXPECT_EQ(FailBoxes(), c.boxes);
    }
}

TEST_F(FolderCompareTest, SizesAreComparedInSixtyFourBits) {
    Write(src.host / "image.bin", "0123456789");
    Write(dst.host / "image.bin", "0123456789");
    // Cut to 32 bits this size is 10 again, the same as the source, so a narrower compare would
    // call the files equal.
    fs::resize_file(dst.host / "image.bin", (std::uintmax_t{1} << 32) + 10);  // sparse
    // Resizing changes the modification time; setting it back leaves the size as the only
    // difference.
    fs::last_write_time(dst.host / "image.bin", FileTimeAt(kTreeTime));
    FolderCounters counters{0, 1, 0};
    EXPECT_EQ(CompareFolders(src, dst, counters), 0);
    EXPECT_EQ(FailBoxes(), std::vector<std::string>{"E:\\img\\image.bin Size does't match!!"});
}

TEST_F(FolderCompareTest, ContentCompareCoversEveryPiece) {
    const std::uintmax_t size = (std::uintmax_t{16} << 20) + 3;  // one full piece and a short one
    for (const auto& file : {src.host / "big.bin", dst.host / "big.bin"}) {
        Write(file, "head");
        // Growing the file fills it with zeros, so both files are equal without writing 16 MiB.
        fs::resize_file(file, size);
    }
    EXPECT_TRUE(CompareFileContent(src.host / "big.bin", dst.host / "big.bin"));
    {
        // Opening with in and out together keeps the contents; out alone would empty the file.
        std::fstream out(dst.host / "big.bin", std::ios::binary | std::ios::in | std::ios::out);
        // The last byte lies in the short second piece, which a compare that stops after the first
        // 16 MiB would miss.
        out.seekp(static_cast<std::streamoff>(size - 1));
        out.put('x');
    }
    EXPECT_FALSE(CompareFileContent(src.host / "big.bin", dst.host / "big.bin"));
    // A file that cannot be opened counts as different.
    EXPECT_FALSE(CompareFileContent(src.host / "big.bin", dst.host / "none.bin"));
    EXPECT_TRUE(CompareFileContent(src.host / "big.bin", src.host / "big.bin"));
}

TEST_F(FolderCompareTest, EmptyAndMissingFolders) {
    fs::create_directories(src.host);
    fs::create_directories(dst.host);
    FolderCounters counters;
    EXPECT_TRUE(WalkFolder(src, {}, false, counters));
    EXPECT_EQ(counters, FolderCounters{});
    // Two empty folders are equal, with all counts at zero.
    EXPECT_EQ(CompareFolders(src, dst, counters), 1);

    fs::remove(dst.host);
    // With the destination folder itself gone the compare fails, but without a box, as the last
    // line checks.
    EXPECT_EQ(CompareFolders(src, dst, counters), 0);
    EXPECT_FALSE(WalkFolder(src, dst, true, counters));
    EXPECT_FALSE(WalkFolder(TreePath{Root() / "none", "C:\\none\\"}, {}, false, counters));
    EXPECT_TRUE(FailBoxes().empty());
}

TEST_F(FolderCompareTest, JoinPathPutsOneBackslashBetween) {
    EXPECT_EQ(JoinPath("E:\\img\\", "a.txt"), "E:\\img\\a.txt");
    EXPECT_EQ(JoinPath("E:\\img", "a.txt"), "E:\\img\\a.txt");
    // The overload for TreePath extends the host path along with the Windows one.
    EXPECT_EQ(JoinPath(TreePath{"/x", "E:\\img"}, "sub").host, fs::path("/x/sub"));
}

}  // namespace
}  // namespace kmp
