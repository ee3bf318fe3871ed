#include "sim/demo_bench.h"

#include <cstdio>

#include "sim/sim_storage_setup.h"
#include "sim/sim_system_tools.h"
#include "sim/usb_demo_placement.h"

namespace kmp::sim {

std::unique_ptr<Bench> MakeDemoBench() {
    auto bench = std::make_unique<Bench>();
    for (int i = 1; i <= 4; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "KMP%09d", i);
        BridgeConfig config;
        config.model = "d768";
        config.usb.serial = serial;
        AtaDriveConfig disk;
        disk.model = "KESTRIN SIM DISK 64M";
        disk.serial = std::string("SD") + serial;
        disk.sectors = 64ull * 1024 * 1024 / 512;
        config.master = disk;
        bench->AddBridge(std::move(config));
    }
    AddDemoStorage(*bench);
    PlaceDemoBridges(*bench);
    PlaceSystemTools(*bench);
    return bench;
}

void PlaceSystemTools(Bench& bench) {
    bench.Tools().SetDiskpartPresent(true);
    bench.Tools().SetFormatToolPresent(true);
}

}  // namespace kmp::sim
