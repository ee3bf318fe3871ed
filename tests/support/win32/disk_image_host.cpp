#include <algorithm>

#include "disk/disk_image.h"

namespace kmp::test {

// No hole query here: every piece is read, and pieces of zeros are left unwritten.
void ExtractRange(const std::filesystem::path& source, std::uint64_t offset, std::uint64_t length,
                  const std::filesystem::path& target) {
    auto in = platform::PositionalFile::Open(source);
    if (!in) throw std::runtime_error("cannot open " + source.string());
    ImageFile out = CreateSparseImage(target, length);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (std::uint64_t at = 0; at < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - at, buffer.size()));
        if (!in->ReadAt({buffer.data(), n}, offset + at)) throw std::runtime_error("extract failed");
        const auto piece = std::span(buffer).first(n);
        const bool zeros = std::all_of(piece.begin(), piece.end(), [](std::uint8_t b) { return b == 0; });
        if (!zeros && !PWriteAll(out.get(), buffer.data(), n, at)) throw std::runtime_error("extract failed");
        at += n;
    }
}

// The check tools are Linux programs: none runs on Windows.
ToolRun RunTool(const std::string& /*commandLine*/) { return {-1, "no Linux tools on this host"}; }

}  // namespace kmp::test
