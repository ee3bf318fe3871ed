// Software copy benchmark: the image copy and the folder compare with "Advance Compare" on,
// beside `cp -a` followed by `diff -r`, on the same tree and file system. Unlike the flash
// benchmark this measures wall time: the copy works on host files, not on the bench.
//
// Usage: kmp_bench_copy WORKDIR. The tree (1 GiB in 2,000 files) is made once in WORKDIR/src.
// One untimed run of each warms the cache; then five timed runs of each, the destination
// removed (untimed) between runs; the medians are compared.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disk/folder_compare.h"
#include "disk/software_copy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kmp;

constexpr int kTopFolders = 10;
constexpr int kSubFolders = 5;
constexpr int kFilesPerFolder = 40;        // 10 x 5 x 40 = 2,000 files
constexpr std::uint64_t kTreeBytes = 1ull << 30;
constexpr int kRuns = 5;
constexpr double kTargetRatio = 1.2;

// File i holds (i % 8 + 1) units; the units of all files add up to the tree size.
constexpr std::uint64_t kUnitsPerTree = (kTopFolders * kSubFolders * kFilesPerFolder / 8) * 36;

bool MakeTree(const fs::path& src) {
    const fs::path done = src / ".complete";
    if (fs::exists(done)) return true;
    fs::remove_all(src);
    std::vector<char> bytes;
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    int index = 0;
    for (int top = 0; top < kTopFolders; ++top) {
        for (int sub = 0; sub < kSubFolders; ++sub) {
            const fs::path folder = src / ("top" + std::to_string(top)) / ("sub" + std::to_string(sub));
            fs::create_directories(folder);
            for (int f = 0; f < kFilesPerFolder; ++f, ++index) {
                const std::uint64_t size = kTreeBytes / kUnitsPerTree * static_cast<std::uint64_t>(index % 8 + 1);
                bytes.resize(size);
                for (char& b : bytes) {
                    x ^= x << 13;
                    x ^= x >> 7;
                    x ^= x << 17;
                    b = static_cast<char>(x);
                }
                std::ofstream out(folder / ("file" + std::to_string(f) + ".bin"), std::ios::binary);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                if (!out) return false;
            }
        }
    }
    std::ofstream(done) << "tree complete\n";
    return true;
}

int Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool Ours(const fs::path& src, const fs::path& dst) {
    FolderCounters counters;
    counters.bAdvenceCompare = 1;
    const TreePath source{src, src.string()};
    if (!WalkFolder(source, {}, false, counters)) return false;
    if (!CopyFolderContents(src, dst, {})) return false;
    return CompareFolders(source, TreePath{dst, dst.string()}, counters) == 1;
}

bool Reference(const fs::path& src, const fs::path& dst) {
    return Spawn({"cp", "-a", src.string(), dst.string()}) == 0 &&
           Spawn({"diff", "-r", src.string(), dst.string()}) == 0;
}

template <typename Run>
double TimedSeconds(Run run, const fs::path& src, const fs::path& dst, bool& ok) {
    fs::remove_all(dst);
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    ok = run(src, dst) && ok;
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
        return 2;
    }
    const fs::path work = fs::absolute(argv[1]);
    const fs::path src = work / "src";
    const fs::path dst = work / "dst";
    // The marker that the tree is whole is one more small file, copied and compared like the rest.
    if (!MakeTree(src)) {
        std::fprintf(stderr, "could not make the tree in %s\n", src.c_str());
        return 1;
    }
    bool ok = true;
    TimedSeconds(Ours, src, dst, ok);
    TimedSeconds(Reference, src, dst, ok);
    std::vector<double> ours;
    std::vector<double> reference;
    for (int i = 0; i < kRuns; ++i) {
        ours.push_back(TimedSeconds(Ours, src, dst, ok));
        reference.push_back(TimedSeconds(Reference, src, dst, ok));
    }
    fs::remove_all(dst);
    if (!ok) {
        std::fprintf(stderr, "a copy or compare failed\n");
        return 1;
    }
    const double a = Median(ours);
    const double b = Median(reference);
    std::printf("tree: %d files, %llu MiB, in %s\n", kTopFolders * kSubFolders * kFilesPerFolder,
                static_cast<unsigned long long>(kTreeBytes >> 20), src.c_str());
    std::printf("wall time, median of %d (warm cache, one untimed run first):\n", kRuns);
    std::printf("  copy + compare (Advance Compare): %.3f s\n", a);
    std::printf("  cp -a + diff -r:                  %.3f s\n", b);
    std::printf("  ratio %.2f (target at most %.1f): %s\n", a / b, kTargetRatio, a / b <= kTargetRatio ? "met" : "MISSED");
    return 0;
}
