#include "platform/win32/layouts/pass_through_carrier.h"

#include <algorithm>
#include <limits>

#include "platform/win32/layouts/aligned_buffer.h"
#include "platform/win32/layouts/transfer_plan.h"

namespace kmp::platform::win32 {

CommandResult CarryPassThrough(const CommandRequest& request, const std::function<std::uint32_t()>& adapterMask,
                               const IssuePassThrough& issue) {
    if (request.data.size() > std::numeric_limits<std::uint32_t>::max()) return {false, kErrorCannotCarry, 0, 0};
    const auto length = static_cast<std::uint32_t>(request.data.size());
    std::span<std::uint8_t> wire = request.data;
    AlignedBuffer bounce;
    if (length != 0) {
        // A buffer on the program's own boundary suits every adapter without asking it. The data
        // phase needs no whole sectors, so the bounce copy only rounds up to one.
        const auto address = reinterpret_cast<std::uintptr_t>(request.data.data());
        const std::uint32_t mask = address % kRequestAlignment == 0 ? 0 : adapterMask();
        const TransferPlan plan = PlanTransfer(address, 0, length, mask, kDefaultSectorSize, false);
        if (plan.bounce) {
            bounce = AlignedBuffer(static_cast<std::size_t>(plan.length));
            if (!bounce) return {false, kErrorNoMemory, 0, 0};
            wire = bounce.bytes().first(length);
            if (request.direction == DataDirection::Out) std::copy(request.data.begin(), request.data.end(), wire.begin());
        }
    }
    CommandRequest carried = request;
    carried.data = wire;
    // The 32-bit system's pointer is the whole address.
    auto block = EncodePassThrough(carried, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(wire.data())));
    if (!block) return {false, kErrorCannotCarry, 0, 0};
    const IssueResult issued = issue(*block, wire);
    if (bounce && request.direction == DataDirection::In) std::copy(wire.begin(), wire.end(), request.data.begin());
    const PassThroughAnswer answer = DecodePassThrough(*block);
    return {issued.ok, issued.ok ? 0 : issued.lastError, answer.scsiStatus, answer.transferred};
}

}  // namespace kmp::platform::win32
