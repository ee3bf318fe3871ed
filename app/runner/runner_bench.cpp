#include "app/runner/runner_bench.h"

#include <cstdio>
#include <string>

#include "sim/demo_bench.h"
#include "sim/flash_bridge_engine.h"
#include "sim/flash_serial_chips.h"
#include "sim/sim_storage_setup.h"
#include "sim/usb_demo_placement.h"

namespace kmp::runner {

std::unique_ptr<sim::Bench> MakeRunnerBench(std::uint32_t ports, const std::optional<std::filesystem::path>& workDir) {
    auto bench = workDir ? std::make_unique<sim::Bench>(*workDir) : std::make_unique<sim::Bench>();
    for (std::uint32_t i = 1; i <= ports; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "KMP%09u", static_cast<unsigned>(i));
        sim::BridgeConfig config;
        config.model = "d768";
        config.usb.serial = serial;
        sim::AtaDriveConfig disk;
        disk.model = "KESTRIN SIM DISK 128M";
        disk.serial = std::string("SD") + serial;
        // Room for FAT32 after a GPT's reserved partition (32 MiB on disks below 16 GiB): FAT32
        // needs at least 65,525 clusters, 32 MiB at one sector per cluster.
        disk.sectors = kDiskMiB * 1024 * 1024 / 512;
        config.master = disk;
        // A serial flash beside the EEPROM, so that the firmware update has somewhere to go.
        config.flash = sim::SerialFlashFactory(*sim::FindSerialFlashChip("PM25LV040"), bench->Clock());
        bench->AddBridge(std::move(config));
    }
    sim::AddDemoStorage(*bench);
    if (ports <= kDefaultPortCount) {
        sim::PlaceDemoBridges(*bench);
    } else {
        const sim::HubId root = bench->Usb().AddHostController("root_hub30", static_cast<std::uint8_t>(ports));
        for (std::uint32_t i = 0; i < ports; ++i) bench->Usb().AttachBridge(root, i + 1, bench->Bridge(i));
    }
    sim::PlaceSystemTools(*bench);
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
        if (bench->Volumes().Volume(letter)) {
            bench->Volumes().SetVolumeFolder(letter, bench->WorkDir() / (std::string("drive_") + letter));
        }
    }
    return bench;
}

}  // namespace kmp::runner
