#pragma once
// Hand-written byte fixtures for the EEPROM tests: hex text with the guard bytes and the 745
// mark as tokens, so a fixture reads like the layout tables it was written from.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/process_values.h"

namespace kmp::test {

// "12 0a .." with "G0"/"G1" for the guard bytes and "M1" for the mark's second byte.
inline std::vector<std::uint8_t> HexBytes(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::vector<std::uint8_t> out;
    std::string token;
    while (in >> token) {
        if (token == "G0") {
            out.push_back(static_cast<std::uint8_t>(GuardBytes2[0]));
        } else if (token == "G1") {
            out.push_back(static_cast<std::uint8_t>(GuardBytes2[1]));
        } else if (token == "M1") {
            out.push_back(static_cast<std::uint8_t>(GuardBytes3[2]));
        } else {
            out.push_back(static_cast<std::uint8_t>(std::stoul(token, nullptr, 16)));
        }
    }
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> HexArray(std::string_view text) {
    const std::vector<std::uint8_t> v = HexBytes(text);
    if (v.size() != N) throw std::invalid_argument("fixture size " + std::to_string(v.size()));
    std::array<std::uint8_t, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = v[i];
    return a;
}

// Offsets where two byte ranges differ, for readable failures.
template <typename A, typename B>
std::string Differences(const A& actual, const B& expected) {
    std::ostringstream out;
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (actual[i] != expected[i]) {
            out << " [" << i << "] " << std::hex << int(actual[i]) << " want " << int(expected[i]) << std::dec;
        }
    }
    return out.str();
}

// Test name from a case's `name` text: letters and digits kept, the rest "_".
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    std::string n = param.param.name;
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return n;
}

}  // namespace kmp::test
