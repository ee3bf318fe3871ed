#include "platform/win32/layouts/transfer_plan.h"

namespace kmp::platform::win32 {

TransferPlan PlanTransfer(std::uintptr_t address, std::uint64_t offset, std::uint64_t length,
                          std::uint32_t adapterMask, std::uint32_t sectorSize, bool isWrite) {
    const std::uint64_t sector = sectorSize == 0 ? kDefaultSectorSize : sectorSize;
    const std::uint64_t mask = EffectiveAlignmentMask(adapterMask);
    TransferPlan plan;
    if (length == 0) {
        plan.offset = offset;
        return plan;
    }
    plan.offset = offset / sector * sector;
    const std::uint64_t end = (offset + length + sector - 1) / sector * sector;
    plan.length = end - plan.offset;
    plan.skip = offset - plan.offset;
    const bool whole = plan.offset == offset && plan.length == length;
    plan.bounce = !whole || (address & mask) != 0;
    plan.readBeforeWrite = isWrite && !whole;
    if (!plan.bounce) {
        plan.offset = offset;
        plan.length = length;
        plan.skip = 0;
    }
    return plan;
}

}  // namespace kmp::platform::win32
