#pragma once
// Small folder trees on the host for the copy and compare tests, on a bench whose dialogs
// record every box.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/folder_compare.h"
#include "support/bench_fixture.h"

namespace kmp::test {

namespace fs = std::filesystem;

// A moment as a file time; whole seconds since the epoch.
inline fs::file_time_type FileTimeAt(std::int64_t seconds, std::int64_t extraMs = 0) {
    using namespace std::chrono;
    return file_clock::from_sys(sys_time<milliseconds>(milliseconds(seconds * 1000 + extraMs)));
}

inline constexpr std::int64_t kTreeTime = 1767225600;  // an even second of 2026

class TreeFixture : public BenchFixture {
protected:
    fs::path Root() const { return bench_root_; }

    TreeFixture() : bench_root_(bench().WorkDir() / "trees") { fs::create_directories(bench_root_); }

    static void Write(const fs::path& file, const std::string& content, std::int64_t seconds = kTreeTime) {
        fs::create_directories(file.parent_path());
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << content;
        }
        fs::last_write_time(file, FileTimeAt(seconds));
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A source tree: nested folders, empty files, the two skipped folders, a lower-case
    // "recycler", a file link and a folder link (looping back to the root).
    void MakeSource(const fs::path& src) {
        Write(src / "setup.exe", "program bytes");
        Write(src / "empty.txt", "");
        Write(src / "docs" / "readme.txt", "read me");
        Write(src / "docs" / "deep" / "deeper" / "z.bin", std::string(5000, 'z'));
        Write(src / "docs" / "deep" / "nothing.dat", "");
        fs::create_directories(src / "void");
        Write(src / "RECYCLER" / "old.bin", "skipped");
        Write(src / "System Volume Information" / "idx", "skipped");
        Write(src / "recycler" / "kept.bin", "counted");
        fs::create_symlink(src / "docs" / "readme.txt", src / "readme-link.txt");
        fs::create_symlink(src, src / "loop");
    }
    // What MakeSource holds for the walk: folders docs, deep, deeper, void, recycler; files
    // setup.exe, empty.txt, readme.txt, z.bin, nothing.dat, kept.bin, readme-link.txt.
    static constexpr std::int64_t kSourceFolders = 5;
    static constexpr std::int64_t kSourceFiles = 7;

    std::vector<std::string> FailBoxes() {
        std::vector<std::string> texts;
        for (const auto& message : bench().Dialogs().Messages()) {
            EXPECT_EQ(message.caption, "Fail ");
            texts.push_back(message.text);
        }
        return texts;
    }

private:
    fs::path bench_root_;
};

}  // namespace kmp::test
