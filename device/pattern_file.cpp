/*
 * Pairs letters and digits from a text file into bytes and keeps them in one function-local static
 * store. LoadPatternBanksOnce fills both banks through LoadHexFile, which opens and scans the file
 * anew for each bank, and PatternBank hands out read-only views. No lock guards the bytes, so
 * loading has to finish before readers start.
 */
#include "device/pattern_file.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/host_file_names.h"

namespace kmp {
namespace {

struct PatternStore {
    std::array<std::array<std::uint8_t, kPatternBankSize>, 2> banks{};
    std::atomic<bool> loaded{false};
};

PatternStore& Store() {
    static PatternStore store;
    return store;
}

// The digit value of an ASCII letter or digit; -1 for any other byte.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - 0x30;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c - 0x37;
    return -1;
}

}  // namespace

int LoadHexFile(const std::string& fileName, std::span<std::uint8_t, kPatternBankSize> buffer, int bank) {
    const auto host = platform::HostFileName(fileName);
    if (!host) return 0;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*host, ec)) return 0;
    std::ifstream file(*host, std::ios::binary);
    if (!file.is_open()) return 0;

    // Bank 1 passes the first bank's bytes through the buffer before its own.
    bool firstBankPass = bank == 1;
    std::size_t position = 0;
    int high = -1;
    for (auto it = std::istreambuf_iterator<char>(file); it != std::istreambuf_iterator<char>(); ++it) {
        const int digit = DigitValue(*it);
        if (digit < 0) continue;
        if (high < 0) {
            high = digit;
            continue;
        }
        // Letters past F overflow the byte and are cut: "ZZ" is 35 * 16 + 35 = 595, stored as 53h.
        buffer[position++] = static_cast<std::uint8_t>((high * 16 + digit) & 0xFF);
        high = -1;
        if (position < kPatternBankSize) continue;
        if (!firstBankPass) break;
        firstBankPass = false;
        position = 0;
    }
    // A file of 70,000 decoded bytes gives 65,536 for bank 0 and 4,464 for bank 1. If the file
    // ends during the first pass, bank 1 counts 0 although its buffer was written.
    return firstBankPass ? 0 : static_cast<int>(position);
}

std::span<const std::uint8_t, kPatternBankSize> PatternBank(int bank) { return Store().banks[bank == 1 ? 1 : 0]; }

bool LoadPatternBanksOnce(const std::string& fileName) {
    PatternStore& store = Store();
    // The exchange tests and sets the flag in one step. It is raised before the loads, so it does
    // not show that the banks are filled.
    if (store.loaded.exchange(true)) return false;
    (void)LoadHexFile(fileName, store.banks[0], 0);
    (void)LoadHexFile(fileName, store.banks[1], 1);
    return true;
}

}  // namespace kmp
