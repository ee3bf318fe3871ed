// Flash benchmark on the simulated bench: the commands and the bench (virtual) time that
// writing and verifying a 256 KB image takes, per flash family. Bench time comes from the
// flash parts' erase and program times and from a per-command transport cost; wall time is
// not measured.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device/flash_chunked.h"
#include "device/flash_commands.h"
#include "device/flash_sst.h"
#include "device/flash_waits.h"
#include "device/iup0.h"
#include "device/two_bank_image.h"
#include "device/write_buffer_download.h"
#include "platform/services.h"
#include "sim/bench.h"
#include "sim/flash_bridge_engine.h"
#include "sim/flash_parallel_nor.h"
#include "sim/firmware_banks.h"

namespace {

using namespace kmp;

constexpr std::size_t kImageSize = 256 * 1024;
// A USB 2.0 bridge: about 0.5 ms of protocol per command and 30 MB/s of data.
constexpr sim::ServiceModel kUsbHighSpeed{.perCommandUs = 500, .bytesPerMs = 30000};

// A linear congruential generator with a fixed seed, so each family gets the same bytes on every
// run. It takes bits 16 to 23 because the lowest bits of such a generator repeat after short
// periods. The first state is 3,554,416,254, which gives the byte 0xDC.
std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> out(kImageSize);
    std::uint32_t x = 12345;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

// One row of the table. flash receives the bench because the simulated part runs on that bench's
// clock, and the bench only exists once Run has made it. writeAndVerify returns nonzero on
// success.
struct Family {
    const char* name;
    std::function<sim::FlashSideFactory(sim::Bench&)> flash;
    std::function<int(const std::string&, const std::vector<std::uint8_t>&)> writeAndVerify;
};

int SerialEngine(const std::string& path, const std::vector<std::uint8_t>& image) {
    return ProgramFlashVerified(path, image, false);
}

// Drives each step from the host: erase, wait, program, then read back and compare. The erase has
// to come first and be finished, because programming NOR flash only clears bits. Any failed step
// returns 0.
int SstHostDriven(const std::string& path, const std::vector<std::uint8_t>& image) {
    if (!SpiFlashChipErase(path) || !WaitSpiReady(path)) return 0;
    if (!SstAaiWriteChunked(path, 0, image)) return 0;
    std::vector<std::uint8_t> back(image.size());
    return SpiReadChunked(path, 0, back) && back == image ? 1 : 0;
}

int Parallel(const std::string& path, const std::vector<std::uint8_t>& image) {
    constexpr std::uint8_t kType = 0;
    // The enable is sent again before programming, after the erase has been waited for.
    if (!ParFlashEnable(path) || !ParFlashErase(path, kType) || !SendVendorCmd01(path) || !WaitParFlashReady(path))
        return 0;
    if (!ParFlashEnable(path) || !ParFlashProgram(path, image, kType) || !WaitParFlashReady(path)) return 0;
    std::vector<std::uint8_t> back(image.size());
    for (std::size_t done = 0; done < back.size(); done += kFlashPieceSize) {
        // Each piece has the full kFlashPieceSize, so the image size must be a multiple of it; a
        // shorter last piece would make subspan reach past the buffer.
        if (!ParFlashRead(path, static_cast<std::uint32_t>(done), std::span(back).subspan(done, kFlashPieceSize)))
            return 0;
    }
    return back == image ? 1 : 0;
}

// The 256 KB two-bank image by WRITE BUFFER, read back and compared.
int TwoBank(const std::string& path, const std::vector<std::uint8_t>& file, bool romState) {
    // The seal works on a copy because the caller's image is const; the sealed copy is what gets
    // written.
    std::vector<std::uint8_t> image = file;
    SealTwoBankImage(image);
    Iup0Block iup0{};
    BuildIup0Block(iup0, 10, false);
    return UpdateFirmwareTwoBank(path, 0, image, romState, iup0);
}

// Each family gets a new bench, so its flash contents, log and clock owe nothing to the family
// before.
int Run(const Family& family) {
    sim::Bench bench;
    platform::ScopedServices services(bench.Services());
    sim::BridgeConfig config;
    config.model = "d768";
    config.service = kUsbHighSpeed;
    // Must be set before AddBridge, which takes over the configuration.
    config.flash = family.flash(bench);
    const std::string path = bench.AddBridge(std::move(config)).InterfacePath();
    const auto image = Image();
    // Cleared after the setup, and the start time is read after it too, so the counts cover
    // writeAndVerify alone.
    bench.Log().Clear();
    const std::uint64_t start = bench.Clock().NowUs();
    const int ok = family.writeAndVerify(path, image);
    // Virtual microseconds from the bench clock; 1,500 would print as 1.5 ms.
    const std::uint64_t us = bench.Clock().NowUs() - start;
    std::printf("%-46s %s  commands %7zu  bench time %9.1f ms\n", family.name, ok ? "ok  " : "FAIL",
                bench.Log().Size(), static_cast<double>(us) / 1000.0);
    return ok;
}

}  // namespace

int main() {
    // The last two rows run the same update and differ in the firmware bank contents they start
    // from and in the ROM state flag passed along. The two have to be changed together.
    const std::vector<Family> families{
        {"DF engine, serial NOR (W25X40, block erase)",
         [](sim::Bench& b) { return sim::SerialFlashFactory(*sim::FindSerialFlashChip("W25X40"), b.Clock()); },
         SerialEngine},
        {"DF engine, serial NOR (MX25L4005, MXIC path)",
         [](sim::Bench& b) { return sim::SerialFlashFactory(*sim::FindSerialFlashChip("MX25L4005"), b.Clock()); },
         SerialEngine},
        {"FF 04 host-driven SST AAI (SST25VF040B)",
         [](sim::Bench& b) { return sim::SerialFlashFactory(*sim::FindSerialFlashChip("SST25VF040B"), b.Clock()); },
         SstHostDriven},
        {"FF 04 parallel NOR, chip-745 (SST39VF040)",
         [](sim::Bench& b) { return sim::ParallelFlashFactory(*sim::FindParallelFlashChip("SST39VF040"), b.Clock()); },
         Parallel},
        {"WRITE BUFFER two-bank, from ROM state (21-24)",
         [](sim::Bench& b) { return sim::FirmwareBankFactory({}, b.Clock()); },
         [](const std::string& path, const std::vector<std::uint8_t>& image) { return TwoBank(path, image, true); }},
        {"WRITE BUFFER two-bank, running firmware (21-24)",
         [](sim::Bench& b) { return sim::FirmwareBankFactory({.flash = std::vector<std::uint8_t>(4096, 0)}, b.Clock()); },
         [](const std::string& path, const std::vector<std::uint8_t>& image) { return TwoBank(path, image, false); }},
    };
    std::printf("Write and verify of a %zu KB image; transport %u us per command, %u bytes/ms.\n",
                kImageSize / 1024, kUsbHighSpeed.perCommandUs, kUsbHighSpeed.bytesPerMs);
    int failures = 0;
    // A failed family is counted and the rest still run; one failure is enough for exit code 1.
    for (const Family& f : families) failures += Run(f) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
