/*
 * Identifies a serial flash by sending ID commands and comparing the answers with tables or single
 * bytes. The two probing detectors build a list of send and match pairs, differing in how the
 * command reaches the flash, and RunProbes walks it until one matches. The third detector reads
 * one ID and uses one table. A match replaces the caller's whole opcode record; otherwise the
 * record keeps its defaults, so callers need the type as well as the result.
 */
#include "device/flash_detect.h"

#include <functional>
#include <vector>

namespace kmp {
namespace {

// One row of an ID table: the answer bytes that must match (an empty set of choices for a
// byte means "any"), the type and the opcodes it changes.
struct IdRow {
    std::array<std::array<int, 3>, 3> choices;  // per byte b0..b2: up to three values, -1 unused
    FlashOpcodes opcodes;
};

constexpr std::array<int, 3> Any{-1, -1, -1};
constexpr std::array<int, 3> One(int v) { return {v, -1, -1}; }
constexpr std::array<int, 3> Two(int a, int b) { return {a, b, -1}; }
constexpr std::array<int, 3> Three(int a, int b, int c) { return {a, b, c}; }

// Changes the type alone; the opcodes stay at the defaults C7h, D8h, 02h and 20h.
constexpr FlashOpcodes Type(FlashTypeCode t) { return FlashOpcodes{.type = t}; }
constexpr FlashOpcodes kGigaDevice{.blockErase = 0x52, .type = 13};
constexpr FlashOpcodes kSanyo{.sectorErase = 0xD7, .type = 12};

bool ByteMatches(const std::array<int, 3>& choices, std::uint8_t b) {
    // Only the first slot decides "any", so a row with real values must fill slot 0. The later -1
    // entries can never equal a byte.
    if (choices[0] < 0) return true;
    for (int c : choices)
        if (c == b) return true;
    return false;
}

// The first matching row wins, so a narrow row must stand before a wider one that covers it. The
// fourth answer byte is not compared.
template <std::size_t N>
std::optional<FlashOpcodes> Match(const std::array<IdRow, N>& table, const FlashIdAnswer& id) {
    for (const IdRow& row : table) {
        if (ByteMatches(row.choices[0], id[0]) && ByteMatches(row.choices[1], id[1]) &&
            ByteMatches(row.choices[2], id[2]))
            return row.opcodes;
    }
    return std::nullopt;
}

// Accepts any third byte. Tables that also list E0 40 10 as type 17 must place that row earlier,
// or it would come out as type 16.
constexpr IdRow kBoya{{One(0xE0), One(0x40), Any}, Type(16)};

// The 9Fh table; rows are tried in order, so the longer 7Fh rows stay apart.
constexpr std::array<IdRow, 14> kJedecTable{{
    {{One(0x7F), One(0x37), Any}, Type(9)},
    {{One(0x37), One(0x30), Any}, Type(9)},
    {{One(0x1F), Any, Any}, Type(6)},
    {{One(0xC2), Any, Any}, Type(7)},
    {{One(0xEF), Any, Any}, Type(8)},
    {{One(0x20), Any, Any}, Type(5)},
    {{One(0x1C), Any, Any}, Type(10)},
    {{One(0x8C), Any, Any}, Type(11)},
    {{One(0x7F), One(0x9D), Any}, Type(3)},
    {{One(0x62), Any, Any}, kSanyo},
    {{One(0xC8), Any, Any}, kGigaDevice},
    {{One(0xA1), Any, Any}, Type(14)},
    {{One(0x9D), One(0x40), Any}, Type(15)},
    kBoya,
}};

// The direct table: the base rows up to A1h, then its own rows in order.
constexpr std::array<IdRow, 19> kDirectTable{{
    kJedecTable[0], kJedecTable[1], kJedecTable[2], kJedecTable[3], kJedecTable[4], kJedecTable[5],
    kJedecTable[6], kJedecTable[7], kJedecTable[8], kJedecTable[9], kJedecTable[10], kJedecTable[11],
    {{One(0x9D), Two(0x40, 0x60), Any}, Type(15)},
    {{One(0xE0), One(0x40), One(0x10)}, Type(17)},
    kBoya,
    {{One(0x0B), One(0x40), One(0x13)}, Type(19)},
    {{Any, One(0x40), Two(0x13, 0x11)}, Type(18)},
    {{One(0x85), One(0x60), Any}, Type(20)},
    {{One(0x68), One(0x40), Any}, Type(18)},
}};

// Not interchangeable with the other tables: 7F 9D is type 15 here but type 3 in the 9Fh table.
constexpr std::array<IdRow, 8> kFromIdTable{{
    {{One(0xC8), Any, Any}, kGigaDevice},
    {{Two(0x7F, 0x9D), Three(0x40, 0x60, 0x9D), Any}, Type(15)},
    {{Two(0x68, 0x0E), One(0x40), Two(0x13, 0x11)}, Type(18)},
    {{One(0xE0), One(0x40), One(0x10)}, Type(17)},
    kBoya,
    {{One(0x85), One(0x60), Any}, Type(20)},
    {{One(0x0B), One(0x40), Three(0x13, 0x12, 0x11)}, Type(19)},
    {{One(0x68), One(0x40), Any}, Type(18)},
}};

constexpr FlashOpcodes kSst{.chipErase = 0x60, .blockErase = 0x52, .program = 0xAF, .type = 4};
constexpr FlashOpcodes kAtmel15{.chipErase = 0x62, .blockErase = 0x52, .program = 0x02, .type = 6};

// One probe: sends its command into `id` (1/0) and, when it answered, says what it matched.
struct Probe {
    std::function<int(FlashIdAnswer&)> send;
    std::function<std::optional<FlashOpcodes>(const FlashIdAnswer&)> match;
};

// Runs the probes in order. The first probe's failure ends with 1 and type FFh.
int RunProbes(const std::vector<Probe>& probes, FlashOpcodes& opcodes) {
    // Clears what an earlier detection left, so a run without a match cannot return old opcodes.
    opcodes = FlashOpcodes{};
    for (std::size_t i = 0; i < probes.size(); ++i) {
        // Zeroed for each probe, so bytes from the previous answer cannot match. The three-byte
        // probes leave id[3] at 0.
        FlashIdAnswer id{};
        if (!probes[i].send(id)) {
            // Failure of the first command is taken as no answer at all and stops the run. A later
            // failure only skips that probe, so a result of 0 does not prove that all of them
            // answered.
            if (i == 0) return 1;
            continue;
        }
        if (auto hit = probes[i].match(id)) {
            opcodes = *hit;
            return 1;
        }
    }
    return 0;
}

std::optional<FlashOpcodes> If(bool hit, const FlashOpcodes& opcodes) {
    return hit ? std::optional<FlashOpcodes>(opcodes) : std::nullopt;
}

// After 90h three address bytes are due before the ID. The opcode is sent alone through
// SpiCommandRead, so the first three bytes read take their place and the ID falls in id[3].
std::optional<FlashOpcodes> MatchMid90(const FlashIdAnswer& id) { return If(id[3] == 0xBF, kSst); }
std::optional<FlashOpcodes> MatchResAb(const FlashIdAnswer& id) {
    if (id[3] == 0x9D) return Type(3);
    return If(id[3] == 0x05, Type(5));
}
std::optional<FlashOpcodes> MatchAtmel15(const FlashIdAnswer& id) { return If(id[0] == 0x1F, kAtmel15); }
// Tests the first byte, for an ABh command whose three dummy bytes were already sent ahead of the
// answer.
std::optional<FlashOpcodes> MatchResId(const FlashIdAnswer& id) { return If(id[0] == 0x05, Type(5)); }

}  // namespace

std::optional<FlashOpcodes> MatchJedecId(const FlashIdAnswer& id) {
    return Match(kJedecTable, id);
}
// Separates more parts than MatchJedecId: E0 40 10 is type 17 here and 16 there, and 9D 60 is type
// 15 here but has no row there.
std::optional<FlashOpcodes> MatchJedecIdDirect(const FlashIdAnswer& id) { return Match(kDirectTable, id); }
std::optional<FlashOpcodes> MatchFlashIdFromId(const FlashIdAnswer& id) { return Match(kFromIdTable, id); }

int DetectSpiFlash(const std::string& path, FlashOpcodes& opcodes) {
    // The returned lambda copies `opcode`, a parameter that ends with this call. It can refer to
    // `path` because the probes run before DetectSpiFlash returns.
    auto viaCommand = [&path](std::uint8_t opcode) {
        return [&path, opcode](FlashIdAnswer& id) { return SpiCommandRead(path, opcode, id); };
    };
    auto viaId3 = [&path](std::uint8_t opcode, bool addressBytes) {
        return [&path, opcode, addressBytes](FlashIdAnswer& id) {
            // Passes only the first three bytes of the four-byte answer, as SpiReadId3 takes a
            // span of exactly three.
            return SpiReadId3(path, std::span<std::uint8_t, 3>(id.data(), 3), opcode, addressBytes);
        };
    };
    // The 9Fh table goes first because it separates the most types. 15h and ABh are then repeated
    // through the ID command for a flash that gave no match by raw SPI bytes.
    const std::vector<Probe> probes{
        {viaCommand(0x9F), MatchJedecId},    {viaCommand(0x90), MatchMid90},
        {viaCommand(0xAB), MatchResAb},      {viaCommand(0x15), MatchAtmel15},
        {viaId3(0x15, false), MatchAtmel15}, {viaId3(0xAB, true), MatchResId},
    };
    return RunProbes(probes, opcodes);
}

int DetectSpiFlashDirect(const std::string& path, FlashOpcodes& opcodes) {
    auto viaId4 = [&path](std::uint8_t opcode, bool addressBytes) {
        return [&path, opcode, addressBytes](FlashIdAnswer& id) { return SpiReadId4(path, id, opcode, addressBytes); };
    };
    // ABh is sent twice with the same arguments: one matcher looks at id[3], the other at id[0].
    const std::vector<Probe> probes{
        {viaId4(0x9F, false), MatchJedecIdDirect}, {viaId4(0x90, false), MatchMid90},
        {viaId4(0xAB, true), MatchResAb},          {viaId4(0x15, false), MatchAtmel15},
        {viaId4(0xAB, true), MatchResId},
    };
    return RunProbes(probes, opcodes);
}

int DetectSpiFlashFromId(const std::string& path, FlashOpcodes& opcodes) {
    opcodes = FlashOpcodes{};
    FlashIdAnswer id{};
    // As in RunProbes, a failed command returns 1 with the type still unknown.
    if (!SpiFlashReadId(path, id)) return 1;
    if (auto hit = MatchFlashIdFromId(id)) {
        opcodes = *hit;
        return 1;
    }
    return 0;
}

}  // namespace kmp
