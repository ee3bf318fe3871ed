/*
 * Copies real folder trees and compares them with their source, first through direct folder paths
 * and then through drive-letter paths mapped onto bench folders. The tests walk the source or set
 * its counts by hand, copy it, and pass those counts to the compare, which returns 1 for a match
 * and reports a differing file in a fail box. File times are the delicate part: a volume that
 * stores two-second times gets them rounded down, and the compare has to accept that. Other tests
 * check that a copy does not write outside its destination and that several copies can share one
 * source.
 */
#include "disk/software_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "tree_fixture.h"

namespace kmp {
namespace {

using test::FileTimeAt;
using test::kTreeTime;
namespace fs = std::filesystem;

class SoftwareCopyTest : public test::TreeFixture {
protected:
    // Root() can be used in these initialisers because the base fixture is constructed before the
    // members.
    fs::path src = Root() / "src";
    fs::path dst = Root() / "dst";
};

TEST_F(SoftwareCopyTest, TimesAreKeptAndFlooredToTwoSecondsWhereTheVolumeStoresThem) {
    Write(src / "odd.bin", "odd");
    fs::last_write_time(src / "odd.bin", FileTimeAt(kTreeTime + 1, 500));
    Write(src / "even.bin", "even", kTreeTime + 4);

    ASSERT_TRUE(CopyFolderContents(src, dst / "exact", {}));
    EXPECT_EQ(fs::last_write_time(dst / "exact" / "odd.bin"), FileTimeAt(kTreeTime + 1, 500));
    ASSERT_TRUE(CopyFolderContents(src, dst / "fat", {.twoSecondTimes = true}));
    // The odd second drops to the even one below it, while the time at +4 is already even and
    // stays as it was.
    EXPECT_EQ(fs::last_write_time(dst / "fat" / "odd.bin"), FileTimeAt(kTreeTime));
    EXPECT_EQ(fs::last_write_time(dst / "fat" / "even.bin"), FileTimeAt(kTreeTime + 4));

    // Either way the odd-second file compares equal; one that had been rounded up would not.
    for (const char* folder : {"exact", "fat"}) {
        // The counts are folders, then files, then the bAdvenceCompare flag; this source has no
        // subfolder and two files.
        FolderCounters counters{0, 2, 1};
        EXPECT_EQ(CompareFolders(TreePath{src, "C:\\img\\"}, TreePath{dst / folder, "E:\\img"}, counters), 1);
    }
    // Moves the copy to the even second above the source's time. Rounding down is accepted but
    // rounding up is not, so the compare must fail and name the file.
    fs::last_write_time(dst / "fat" / "odd.bin", FileTimeAt(kTreeTime + 2));
    FolderCounters counters{0, 2, 0};
    EXPECT_EQ(CompareFolders(TreePath{src, "C:\\img\\"}, TreePath{dst / "fat", "E:\\img"}, counters), 0);
    EXPECT_EQ(FailBoxes(), std::vector<std::string>{"E:\\img\\odd.bin Time does't match!!"});
}

TEST_F(SoftwareCopyTest, ACopyOverAnEarlierOneReplacesItsFiles) {
    Write(src / "a" / "f.txt", "new content", kTreeTime + 10);
    // The older text is longer than the new one, so an overwrite that did not cut the file would
    // leave its tail behind.
    Write(dst / "a" / "f.txt", "older and longer content");
    Write(dst / "keep.txt", "not in the source");
    ASSERT_TRUE(CopyFolderContents(src, dst, {}));
    EXPECT_EQ(Read(dst / "a" / "f.txt"), "new content");
    EXPECT_EQ(fs::last_write_time(dst / "a" / "f.txt"), FileTimeAt(kTreeTime + 10));
    // The copy adds and replaces files but does not remove extras from the destination.
    EXPECT_EQ(Read(dst / "keep.txt"), "not in the source");
}

TEST_F(SoftwareCopyTest, WhatCannotBeCopiedFailsAndNothingLeavesTheDestination) {
    const fs::path outside = Root() / "outside";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        fs::path destination;
    };
    // The pipe has no writer, and opening such a pipe for an ordinary read would block, so a copy
    // that tried to read it could hang rather than fail.
    const Case cases[] = {
        {"missing source", [&] { fs::remove_all(src); }, dst},
        {"destination under a plain file", [&] { Write(Root() / "plain", "x"); }, Root() / "plain" / "img"},
        {"destination inside the source", [] {}, src / "copy"},
        {"destination is the source", [] {}, src},
        {"a pipe in the source", [&] { ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0644), 0); }, dst},
        {"a broken link in the source", [&] { fs::create_symlink(Root() / "gone", src / "broken"); }, dst},
        {"a file link in the destination",
         [&] {
             fs::create_directories(dst);
             // If the copy wrote through this link, "source" would replace the text of target.txt
             // outside the tree.
             fs::create_symlink(outside / "target.txt", dst / "f.txt");
         },
         dst},
        {"a folder link in the destination",
         [&] {
             fs::create_directories(dst);
             // If this link were followed, g.txt would appear in the outside folder.
             fs::create_symlink(outside, dst / "sub");
         },
         dst},
        {"the destination itself a link",
         [&] {
             fs::create_directories(dst);
             fs::create_symlink(outside, dst / "img");
         },
         dst / "img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh tree, and prepare runs last because it may delete or
        // replace parts of it. remove_all deletes a link itself, not what it points to.
        for (const auto& p : {src, dst, outside, Root() / "plain"}) fs::remove_all(p);
        Write(src / "f.txt", "source");
        Write(src / "sub" / "g.txt", "source");
        Write(outside / "target.txt", "outside");
        c.prepare();
        EXPECT_FALSE(CopyFolderContents(src, c.destination, {}));
        EXPECT_EQ(Read(outside / "target.txt"), "outside");
        EXPECT_FALSE(fs::exists(outside / "g.txt"));
        EXPECT_FALSE(fs::exists(outside / "f.txt"));
        // A destination inside the source must be refused before its folder is created; otherwise
        // the copy would add to the tree it is reading.
        EXPECT_FALSE(fs::exists(src / "copy"));
    }
}

TEST_F(SoftwareCopyTest, FolderLinksInTheSourceAreNeitherFollowedNorCopied) {
    Write(src / "a.txt", "a");
    // Following this link would lead back into the same folder without end; the next one leads to
    // the parent, which also holds the destination. Unlike a broken link, a folder link does not
    // make the copy fail.
    fs::create_symlink(src, src / "self");
    fs::create_symlink(Root(), src / "up");
    ASSERT_TRUE(CopyFolderContents(src, dst, {}));
    std::vector<std::string> names;
    // The iterator lists folder links without entering them, so a link that had been copied would
    // show up as an extra name.
    for (const auto& entry : fs::recursive_directory_iterator(dst)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
}

TEST_F(SoftwareCopyTest, PortsCopyAndCompareOneSourceAtOnce) {
    MakeSource(src);
    FolderCounters start;
    start.bAdvenceCompare = 1;
    // The source is walked once, before any thread starts, and the workers begin from these
    // counts.
    ASSERT_TRUE(WalkFolder(TreePath{src, "C:\\img\\"}, {}, false, start));
    constexpr int kPorts = 8;
    std::vector<int> results(kPorts, -1);
    {
        // The inner block ends the life of the jthreads, which joins them, so results is complete
        // before it is checked.
        std::vector<std::jthread> ports;
        for (int port = 0; port < kPorts; ++port) {
            // The port is captured by value because the loop variable changes while the threads
            // run. Each thread writes its own element of results, so no lock is needed.
            ports.emplace_back([&, port] {
                const fs::path to = dst / std::to_string(port);
                FolderCounters mine = start;  // each worker its own copy
                results[static_cast<std::size_t>(port)] =
                    CopyFolderContents(src, to, {.twoSecondTimes = port % 2 == 0})
                        ? CompareFolders(TreePath{src, "C:\\img\\"}, TreePath{to, "E:\\img"}, mine)
                        : 0;
            });
        }
    }
    EXPECT_EQ(results, std::vector<int>(kPorts, 1));
    EXPECT_TRUE(FailBoxes().empty());
}

// The step as the worker calls it: the program's paths through the bench volumes.
class SWCopyTest : public test::TreeFixture {
protected:
    SWCopyTest() {
        AddFolderVolume('C', "NTFS");
        AddFolderVolume('E', "FAT32");
        AddFolderVolume('F', "NTFS");
        // The odd second makes the volumes differ: FAT32 on E stores it rounded down, NTFS on F
        // keeps it.
        Write(DriveFolder('C') / "img" / "odd.bin", "odd", kTreeTime + 1);
        Write(DriveFolder('C') / "img" / "sub" / "b.txt", "b");
    }
    void AddFolderVolume(char letter, const char* fileSystem) {
        sim::SimVolume volume;
        volume.letter = letter;
        volume.fileSystemName = fileSystem;
        bench().Volumes().AddVolume(volume);
        bench().Volumes().SetVolumeFolder(letter, DriveFolder(letter));
    }
    fs::path DriveFolder(char letter) { return bench().WorkDir() / (std::string("drive_") + letter); }
};

TEST_F(SWCopyTest, CopiesOntoTheVolumeAndTheCompareNamesTheProgramsPaths) {
    FolderCounters counters;
    counters.bAdvenceCompare = 1;
    ASSERT_TRUE(WalkFolder("C:\\img\\", "", false, counters));
    // One folder (sub) and two files were counted, and the flag set beforehand survives the walk.
    EXPECT_EQ(counters, (FolderCounters{1, 2, 1}));

    ASSERT_EQ(SWCopy("C:\\img\\*.*", "E:\\soft\\img"), 1);
    ASSERT_EQ(SWCopy("C:\\img\\*.*", "F:\\img"), 1);
    EXPECT_EQ(fs::last_write_time(DriveFolder('E') / "soft" / "img" / "odd.bin"), FileTimeAt(kTreeTime));
    EXPECT_EQ(fs::last_write_time(DriveFolder('F') / "img" / "odd.bin"), FileTimeAt(kTreeTime + 1));
    EXPECT_EQ(CompareFolders("C:\\img\\", "E:\\soft\\img", counters), 1);
    EXPECT_EQ(CompareFolders("C:\\img\\", "F:\\img", counters), 1);

    // The new text has the same length as the old one, so only reading the content can reveal the
    // change.
    Write(DriveFolder('E') / "soft" / "img" / "sub" / "b.txt", "B");
    EXPECT_EQ(CompareFolders("C:\\img\\", "E:\\soft\\img", counters), 0);
    EXPECT_EQ(FailBoxes(), std::vector<std::string>{"E:\\soft\\img\\sub\\b.txt File Content does't match!!"});
}

TEST_F(SWCopyTest, TheRunsTextsLeadToTheSameFolders) {
    const std::string pattern = SoftwareCopyPattern("C:\\img");
    EXPECT_EQ(pattern, "C:\\img\\*.*");
    EXPECT_EQ(SoftwareCompareFolder(pattern), "C:\\img\\");
    EXPECT_EQ(SoftwareDestination('E', "soft\\img"), "E:\\soft\\img");
    ASSERT_EQ(SWCopy(pattern, SoftwareDestination('E', "soft\\img")), 1);
    FolderCounters counters;
    ASSERT_TRUE(WalkFolder(SoftwareCompareFolder(pattern), "", false, counters));
    EXPECT_EQ(CompareFolders(SoftwareCompareFolder(pattern), SoftwareDestination('E', "soft\\img"), counters), 1);
    // A pattern without a backslash has no folder part, so the result is empty.
    EXPECT_EQ(SoftwareCompareFolder("*"), "");
}

TEST_F(SWCopyTest, PathsThatLeaveTheVolumeOrNameNoFolderFail) {
    // The link points to Root(), so following it would create an img folder there, which is
    // checked after the loop.
    fs::create_symlink(Root(), DriveFolder('E') / "link");
    // The first two climb above the drive's folder, the second by going one level down and two up.
    // The third leaves through the link, G was not added by the fixture, and the last two have no
    // drive letter.
    const char* destinations[] = {
        "E:\\..\\escape", "E:\\a\\..\\..\\escape", "E:\\link\\img", "G:\\img", "img", "\\\\server\\share\\img",
    };
    for (const char* destination : destinations) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(SWCopy("C:\\img\\*.*", destination), 0);
        // These counts match the source on C, so the compare's 0 must come from the destination
        // path.
        FolderCounters counters{1, 2, 0};
        EXPECT_EQ(CompareFolders("C:\\img\\", destination, counters), 0);
    }
    EXPECT_FALSE(fs::exists(Root() / "img"));
    // Drive E is a folder directly under the work folder, so one step up from it would land here.
    EXPECT_FALSE(fs::exists(bench().WorkDir() / "escape"));
    EXPECT_EQ(SWCopy("C:\\none\\*.*", "E:\\img"), 0);
    FolderCounters counters;
    EXPECT_FALSE(WalkFolder("C:\\none\\", "", false, counters));
    // A bad path is reported through the return value alone; no fail box appears, unlike for a
    // file that differs.
    EXPECT_TRUE(FailBoxes().empty());
}

}  // namespace
}  // namespace kmp
