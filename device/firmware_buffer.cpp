/*
 * Keeps the firmware image in one static store that the accessors view without copying. Only the
 * length is atomic, so a load or clear must not overlap a reader of the bytes.
 */
#include "device/firmware_buffer.h"

#include <algorithm>
#include <array>
#include <atomic>

namespace kmp {
namespace {

struct FirmwareStore {
    std::array<std::uint8_t, kFirmwareBufferSize> bytes{};
    std::atomic<std::size_t> length{0};
};

FirmwareStore& Store() {
    static FirmwareStore store;
    return store;
}

}  // namespace

std::span<const std::uint8_t, kFirmwareBufferSize> FirmwareImage() { return Store().bytes; }

std::size_t FirmwareLength() { return Store().length.load(); }

std::span<const std::uint8_t> LoadedFirmware() { return FirmwareImage().first(FirmwareLength()); }

int LoadFirmwareImage(std::span<const std::uint8_t> data) {
    if (data.size() > kFirmwareBufferSize) return 0;
    FirmwareStore& store = Store();
    std::copy(data.begin(), data.end(), store.bytes.begin());
    // Clears what a longer earlier image left behind, which keeps the bytes past the length at 0
    // for readers of the whole buffer.
    std::fill(store.bytes.begin() + static_cast<std::ptrdiff_t>(data.size()), store.bytes.end(), std::uint8_t{0});
    store.length.store(data.size());
    return 1;
}

void ClearFirmwareImage() {
    FirmwareStore& store = Store();
    store.bytes.fill(0);
    store.length.store(0);
}

}  // namespace kmp
