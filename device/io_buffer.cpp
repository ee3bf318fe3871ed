/*
 * Allocates size + alignment zeroed bytes and hands out a view of size bytes from the first
 * aligned address, so the padding absorbs the shift.
 */
#include "device/io_buffer.h"

#include <limits>
#include <new>
#include <utility>

namespace kmp {

// size_ is set from storage_, not from the moved-from parameter, so storage_ must stay declared
// before size_ in the class.
IoBuffer::IoBuffer(std::unique_ptr<std::uint8_t[]> storage, std::size_t size, std::size_t alignment)
    : storage_(std::move(storage)), size_(storage_ ? size : 0), alignment_(alignment) {}

std::span<std::uint8_t> IoBuffer::aligned() const {
    if (!storage_) return {};
    return {AlignIoBuffer(storage_.get(), alignment_), size_};
}

void IoBuffer::reset() {
    storage_.reset();
    size_ = 0;
}

IoBuffer AllocIoBuffer(std::size_t size, std::size_t alignment) {
    if (alignment == 0) alignment = 1;
    // Tested by subtraction, because size + alignment itself could wrap round to a small
    // allocation.
    if (size > std::numeric_limits<std::size_t>::max() - alignment) return {};
    // Value-initialised: the bytes start zero, so a short answer never shows old data.
    std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[size + alignment]());
    if (!storage) return {};
    return IoBuffer(std::move(storage), size, alignment);
}

std::uint8_t* AlignIoBuffer(std::uint8_t* pointer, std::size_t alignment) {
    if (pointer == nullptr || alignment == 0) return pointer;
    const auto address = reinterpret_cast<std::uintptr_t>(pointer);
    const std::uintptr_t misalignment = address % alignment;
    if (misalignment == 0) return pointer;
    // With alignment 8192, address 8200 lies 8 past a boundary and moves up 8184 bytes; the shift
    // stays below the alignment.
    return pointer + (alignment - misalignment);
}

std::span<std::uint8_t> AlignIoBuffer(const IoBuffer& buffer, std::size_t alignment) {
    if (alignment == 0) alignment = 1;
    // A stricter alignment than the allocation was padded for would run past its end.
    if (!buffer.valid() || alignment > buffer.alignment()) return {};
    return {AlignIoBuffer(buffer.raw(), alignment), buffer.size()};
}

void FreeIoBuffer(IoBuffer& buffer) { buffer.reset(); }

}  // namespace kmp
