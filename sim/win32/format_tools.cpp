// A Windows host has none of the Linux format tools the bench lays into its disk images: every
// format on the bench fails as a tool that cannot be started.
#include "sim/format_tools.h"

namespace kmp::sim {

std::optional<int> RunProgram(const std::vector<std::string>& /*argv*/) { return std::nullopt; }

std::optional<int> FormatPartition(AtaDrive& /*disk*/, std::uint64_t /*offset*/, std::uint64_t /*length*/,
                                   const FormatJob& /*job*/, const std::filesystem::path& /*scratchFolder*/) {
    return std::nullopt;
}

bool SetNtfsLabel(AtaDrive& /*disk*/, std::uint64_t /*offset*/, std::uint64_t /*length*/,
                  const std::string& /*label*/, const std::filesystem::path& /*scratchFolder*/) {
    return false;
}

}  // namespace kmp::sim
