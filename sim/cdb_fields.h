#pragma once
// Field readers for CDBs and the data-in rule of the bench: a device moves
// min(what it has, the allocation length in the CDB, the caller's buffer) bytes.
#include <algorithm>
#include <cstdint>
#include <span>

#include "sim/flash_side.h"

namespace kmp::sim {

constexpr std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
constexpr std::uint32_t Be24(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 16) | Be16(b, at + 1);
}
constexpr std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | Be24(b, at + 1);
}
constexpr void PutBe32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
constexpr void PutBe64(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

inline SimAnswer AnswerIn(std::span<const std::uint8_t> answer, std::uint32_t allocation,
                          std::span<std::uint8_t> data) {
    const std::size_t n = std::min({answer.size(), std::size_t{allocation}, data.size()});
    std::copy_n(answer.begin(), n, data.begin());
    return SimAnswer::Good(static_cast<std::uint32_t>(n));
}

}  // namespace kmp::sim
