#pragma once
// Zeroed, over-allocated buffers whose data start can be moved up to an alignment boundary.
// Every path-based command uses kIoAlignment for its data buffer; the flash and firmware
// engines use the same helpers for their large buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kmp {

inline constexpr std::size_t kIoAlignment = 8192;

// Owns size + alignment zeroed bytes. An empty IoBuffer (no storage) is what a failed
// allocation gives.
class IoBuffer {
public:
    IoBuffer() = default;
    IoBuffer(std::unique_ptr<std::uint8_t[]> storage, std::size_t size, std::size_t alignment);

    // False when the memory could not be obtained.
    [[nodiscard]] bool valid() const { return storage_ != nullptr; }
    explicit operator bool() const { return valid(); }

    // The whole allocation (size + alignment bytes); empty when not valid.
    [[nodiscard]] std::uint8_t* raw() const { return storage_.get(); }
    // The size the caller asked for.
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t alignment() const { return alignment_; }

    // `size()` bytes starting at the first multiple of alignment() inside the allocation.
    [[nodiscard]] std::span<std::uint8_t> aligned() const;

    void reset();

private:
    std::unique_ptr<std::uint8_t[]> storage_;
    std::size_t size_ = 0;
    std::size_t alignment_ = 0;
};

// size + alignment zeroed bytes; an invalid IoBuffer when memory is exhausted or the sum
// overflows. alignment 0 is taken as 1.
[[nodiscard]] IoBuffer AllocIoBuffer(std::size_t size, std::size_t alignment);

// Moves a pointer up to the next multiple of alignment (itself when already aligned).
// A null pointer stays null; alignment 0 leaves the pointer as it is.
[[nodiscard]] std::uint8_t* AlignIoBuffer(std::uint8_t* pointer, std::size_t alignment);

// The aligned view of an IoBuffer (buffer.aligned() for its own alignment); empty when not
// valid or when `alignment` is larger than the one the buffer was allocated with.
[[nodiscard]] std::span<std::uint8_t> AlignIoBuffer(const IoBuffer& buffer, std::size_t alignment);

// Releases what AllocIoBuffer returned; an invalid buffer is allowed.
void FreeIoBuffer(IoBuffer& buffer);

}  // namespace kmp
