// The demo: runs the program's main job on the built-in simulated bench.
// Each demo step takes the installed bench and prints what it found; add a step by declaring
// it below and calling it from main().
#include <array>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <span>
#include <string>

#include "app/demo_disks.h"
#include "app/demo_ports.h"
#include "device/standard_commands.h"
#include "platform/services.h"
#include "sim/bench.h"
#include "sim/demo_bench.h"

namespace {

std::string InquiryText(std::span<const std::uint8_t> data, std::size_t at, std::size_t width) {
    std::string text(reinterpret_cast<const char*>(data.data() + at), width);
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// User-addressable sectors from IDENTIFY: the 48-bit count when the drive has one, else the
// 28-bit count.
std::uint64_t IdentifySectors(std::span<const std::uint8_t, kmp::kIdentifySize> id) {
    auto word = [&](std::size_t w) { return static_cast<std::uint64_t>(id[2 * w] | id[2 * w + 1] << 8); };
    const bool lba48 = (word(83) & 0x0400) != 0;
    if (lba48) return word(100) | word(101) << 16 | word(102) << 32 | word(103) << 48;
    return word(60) | word(61) << 16;
}

// INQUIRY and IDENTIFY to every bridge of the bench.
void RunIdentityDemo(kmp::sim::Bench& bench) {
    std::cout << "Bridges: " << bench.BridgeCount() << "\n";
    for (std::size_t i = 0; i < bench.BridgeCount(); ++i) {
        const std::string path = bench.Bridge(i).InterfacePath();
        std::cout << "[" << i + 1 << "] " << path << "\n";

        std::array<std::uint8_t, 40> inquiry{};
        if (kmp::Inquiry(path, inquiry) == 1) {
            std::cout << "    INQUIRY   vendor \"" << InquiryText(inquiry, 8, 8) << "\", product \""
                      << InquiryText(inquiry, 16, 16) << "\", model tag \"" << InquiryText(inquiry, 36, 4)
                      << "\"\n";
        } else {
            std::cout << "    INQUIRY   failed\n";
        }

        std::array<std::uint8_t, kmp::kIdentifySize> identify{};
        if (kmp::IdentifyDevice(path, identify, false) == 1) {
            const std::uint64_t bytes = IdentifySectors(identify) * 512;
            std::cout << "    IDENTIFY  model \"" << kmp::CopyIdentifyString(identify, 54, 40) << "\", serial \""
                      << kmp::CopyIdentifyString(identify, 20, 20) << "\", firmware \""
                      << kmp::CopyIdentifyString(identify, 46, 8) << "\", capacity " << bytes / (1024 * 1024)
                      << " MiB\n";
        } else {
            std::cout << "    IDENTIFY  failed\n";
        }
    }
}

}  // namespace

int main() {
    std::cout << "Kestrin Mass Production Tool: simulated bench demo\n";
    const auto bench = kmp::sim::MakeDemoBench();
    const kmp::platform::ScopedServices services(bench->Services());

    RunIdentityDemo(*bench);
    kmp::app::RunDiskDemo(std::cout);
    kmp::app::RunPortDemo(std::cout);
    return 0;
}
