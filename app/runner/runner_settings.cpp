#include "app/runner/runner_settings.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace kmp::runner {
namespace {

namespace fs = std::filesystem;

void WriteWholeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

bool ReadWholeFile(const fs::path& file, std::string& bytes) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

SettingsPlacement PlaceSettings(const fs::path& copy, const std::string& given) {
    const fs::path record = copy.parent_path().parent_path() / "settings-given.ini";
    std::error_code ec;
    const bool hadCopy = fs::is_regular_file(copy, ec);
    std::string lastGiven;
    if (hadCopy && ReadWholeFile(record, lastGiven) && lastGiven == given) return SettingsPlacement::Continued;
    WriteWholeFile(copy, given);
    WriteWholeFile(record, given);
    return hadCopy ? SettingsPlacement::Recopied : SettingsPlacement::Copied;
}

}  // namespace kmp::runner
