#pragma once
// Text fields of the settings record: fixed-size 8-bit arrays, so that the record stays a plain
// value that is copied whole into every worker.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kmp {

// A zero-terminated text of at most N - 1 characters; a longer text is cut.
template <std::size_t N>
struct FixedText {
    static_assert(N >= 1);
    static constexpr std::size_t kMaxLength = N - 1;

    std::array<char, N> bytes{};

    constexpr void Assign(std::string_view text) {
        const std::size_t length = text.size() < kMaxLength ? text.size() : kMaxLength;
        for (std::size_t i = 0; i < N; ++i) bytes[i] = i < length ? text[i] : '\0';
    }
    constexpr FixedText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    // Up to the first zero byte; the last byte is zero whenever the text came through Assign.
    [[nodiscard]] constexpr std::string_view View() const {
        std::size_t length = 0;
        while (length < N && bytes[length] != '\0') ++length;
        return {bytes.data(), length};
    }
    [[nodiscard]] std::string Str() const { return std::string(View()); }
    [[nodiscard]] constexpr bool Empty() const { return bytes[0] == '\0'; }
    friend constexpr bool operator==(const FixedText&, const FixedText&) = default;
    friend constexpr bool operator==(const FixedText& a, std::string_view b) { return a.View() == b; }
};

// A zero-filled byte field that needs no terminator (inquiry texts, serial text).
template <std::size_t N>
constexpr void FillBytes(std::array<char, N>& field, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) field[i] = i < text.size() ? text[i] : '\0';
}

}  // namespace kmp
