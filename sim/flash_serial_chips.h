#pragma once
// Serial NOR flash parts as data: what each answers to the ID opcodes, its size, erase
// geometry and timings, and the flash type the bridge's type word reports for it.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kmp::sim {

struct SerialFlashChip {
    std::string_view name;
    std::uint8_t typeCode = 0xFF;        // the bridge reports typeCode - 2 in its type word
    std::array<std::uint8_t, 3> jedec{};  // 9Fh answer; repeats after the third byte
    std::uint8_t remsManufacturer = 0;   // 90h answer after the three address bytes
    std::uint8_t remsDevice = 0;
    std::uint8_t resDevice = 0;          // ABh answer after three dummy bytes, repeated
    bool answers15 = false;              // 15h: 1Fh and the device byte (older Atmel parts)
    bool sstAai = false;                 // ADh auto-address-increment word program
    bool needsEwsr = false;              // WRSR is enabled by 50h (SST) as well as by 06h
    std::uint32_t size = 0;
    std::uint32_t sectorSize = 4096;     // 20h (D7h on Sanyo)
    std::uint32_t smallBlockSize = 32768;  // 52h
    std::uint32_t blockSize = 65536;     // D8h
    std::uint32_t pageSize = 256;
    std::uint32_t pageProgramUs = 700;
    std::uint32_t sectorEraseMs = 45;
    std::uint32_t blockEraseMs = 150;
    std::uint32_t chipEraseMs = 1000;
};

std::span<const SerialFlashChip> SerialFlashChips();
// Null when no part has that name.
const SerialFlashChip* FindSerialFlashChip(std::string_view name);

}  // namespace kmp::sim
