#pragma once
// A zeroed buffer whose first byte lies on an alignment boundary (a power of two), for the
// records and bounce copies that devices take only aligned.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

namespace kmp::platform::win32 {

inline constexpr std::size_t kRequestAlignment = 8192;

class AlignedBuffer {
public:
    AlignedBuffer() = default;
    // Empty (and false) when the memory cannot be had.
    AlignedBuffer(std::size_t size, std::size_t alignment = kRequestAlignment) {
        if (size == 0 || size > SIZE_MAX - alignment) return;
        raw_.reset(new (std::nothrow) std::uint8_t[size + alignment]());
        if (!raw_) return;
        const auto address = reinterpret_cast<std::uintptr_t>(raw_.get());
        const std::size_t shift = (alignment - address % alignment) % alignment;
        bytes_ = std::span<std::uint8_t>(raw_.get() + shift, size);
    }
    explicit operator bool() const { return !bytes_.empty(); }
    std::span<std::uint8_t> bytes() const { return bytes_; }

private:
    std::unique_ptr<std::uint8_t[]> raw_;
    std::span<std::uint8_t> bytes_;
};

}  // namespace kmp::platform::win32
