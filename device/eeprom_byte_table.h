#pragma once
// Compile-time writer of template and mask tables: start from "keep every byte" and name the
// fixed bytes the way the layouts list them (runs, fills, odd bytes of an alternating run).
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

#include "device/eeprom_image.h"

namespace kmp {

class ByteTableBuilder {
public:
    constexpr ByteTableBuilder() { table_.fill(kKeepByte); }

    // Fixed bytes from `first` on, in order.
    constexpr ByteTableBuilder& Bytes(int first, std::initializer_list<std::uint8_t> values) {
        int at = first;
        for (std::uint8_t v : values) Set(at++, v);
        return *this;
    }
    // The same value at every offset of [first, last].
    constexpr ByteTableBuilder& Fill(int first, int last, std::uint8_t value) {
        for (int at = first; at <= last; ++at) Set(at, value);
        return *this;
    }
    // The same value at every odd offset of [first, last] (the high bytes of UTF-16 text).
    constexpr ByteTableBuilder& OddFill(int first, int last, std::uint8_t value) {
        for (int at = first; at <= last; ++at) {
            if (at % 2 == 1) Set(at, value);
        }
        return *this;
    }
    constexpr EEPROMByteTable Done() const { return table_; }

private:
    constexpr void Set(int at, std::uint8_t value) {
        // Out of range fails the constant evaluation, so a wrong offset does not compile.
        if (at < 0 || at >= static_cast<int>(kEEPROMImageSize)) throw std::out_of_range("table offset");
        table_[static_cast<std::size_t>(at)] = value;
    }
    EEPROMByteTable table_{};
};

// Fixed positions of a table: how many entries are below 256.
constexpr int CountFixedBytes(const EEPROMByteTable& table) {
    int n = 0;
    for (std::uint16_t e : table) n += e < 256 ? 1 : 0;
    return n;
}

}  // namespace kmp
