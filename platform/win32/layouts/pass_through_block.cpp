#include "platform/win32/layouts/pass_through_block.h"

#include <algorithm>
#include <limits>

#include "platform/win32/layouts/byte_fields.h"

namespace kmp::platform::win32 {

std::optional<PassThroughBlock> EncodePassThrough(const CommandRequest& request, std::uint32_t bufferAddress) {
    if (request.cdb.empty() || request.cdb.size() > kPassThroughMaxCdb) return std::nullopt;
    if (request.data.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    namespace f = pass_through_field;
    PassThroughBlock block{};
    const auto length = static_cast<std::uint32_t>(request.data.size());
    const DataDirection direction = length == 0 ? DataDirection::None : request.direction;
    WriteLe<std::uint16_t>(block, f::kLength, kPassThroughBlockSize);
    block[f::kTargetId] = kPassThroughTargetId;
    block[f::kCdbLength] = static_cast<std::uint8_t>(request.cdb.size());
    block[f::kDataIn] = direction == DataDirection::In    ? kDataInValue
                        : direction == DataDirection::Out ? kDataOutValue
                                                          : kDataUnspecifiedValue;
    WriteLe<std::uint32_t>(block, f::kDataTransferLength, length);
    WriteLe<std::uint32_t>(block, f::kTimeOutValue, PassThroughTimeout(request.timeoutSeconds));
    WriteLe<std::uint32_t>(block, f::kDataBuffer, length == 0 ? 0 : bufferAddress);
    WriteLe<std::uint32_t>(block, f::kSenseInfoOffset, kPassThroughSenseOffset);
    std::copy(request.cdb.begin(), request.cdb.end(), block.begin() + f::kCdb);
    return block;
}

PassThroughAnswer DecodePassThrough(std::span<const std::uint8_t> block) {
    namespace f = pass_through_field;
    PassThroughAnswer answer;
    answer.scsiStatus = ReadLe<std::uint8_t>(block, f::kScsiStatus);
    answer.transferred = ReadLe<std::uint32_t>(block, f::kDataTransferLength);
    return answer;
}

}  // namespace kmp::platform::win32
