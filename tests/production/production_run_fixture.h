#pragma once
// Whole production passes on a bench: bridges on the ports of one root hub, a drive letter per
// disk, settings under which every wired step runs and passes, and a headless console.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "disk/locks.h"
#include "production/count_port_result.h"
#include "production/process_settings.h"
#include "production/production_log.h"
#include "production/production_run.h"
#include "production/run_console_headless.h"
#include "sim/flash_bridge_engine.h"
#include "sim/flash_serial_chips.h"
#include "sim/sim_storage_setup.h"
#include "support/usb_bench_fixture.h"

namespace kmp::test {

class ProductionRunFixture : public UsbBenchFixture {
public:
    using UsbBenchFixture::bench;
    using UsbBenchFixture::usb;

    ProductionRunFixture() : root(usb().AddHostController("root_hub30", 16)) {
        form.Ports = &table;
        form.Disks = &disks;
        form.Notice = &updates;
        EppPhase.store(0);
        MPPassLabel.store(0);
        MPSafeRemove.store(0);
        settings = PassingSettings();
        controls.VolLabelCheckShown = true;
        controls.HddFwRevCheckShown = true;
    }

    // A bridge on root-hub port `port` (1-based); the model's default is chip code 19, which
    // has the link-speed check and the re-link by reset.
    sim::SimBridge& AddPort(std::uint32_t port, const std::string& model = "d186",
                            sim::UsbLinkSpeed speed = sim::UsbLinkSpeed::Super, std::uint32_t resetAwayMs = 2000) {
        sim::BridgeConfig config;
        config.model = model;
        config.usb.serial = "SN" + std::to_string(port);
        config.usb.speed = speed;
        config.resetAwayMs = resetAwayMs;
        if (const auto it = serviceOf.find(port); it != serviceOf.end()) config.service = it->second;
        if (const auto it = infoBlockOf.find(port); it != infoBlockOf.end()) config.infoBlock = it->second;
        sim::AtaDriveConfig disk;
        disk.serial = "SD" + std::to_string(port);
        disk.sectors = 131072;
        if (const auto it = sectorsOf.find(port); it != sectorsOf.end()) disk.sectors = it->second;
        config.master = disk;
        if (!flashPart.empty()) config.flash = sim::SerialFlashFactory(*sim::FindSerialFlashChip(flashPart), bench().Clock());
        sim::SimBridge& bridge = bench().AddBridge(std::move(config));
        usb().AttachBridge(root, port, bridge);
        bridges.push_back(&bridge);
        return bridge;
    }
    void AddPorts(std::uint32_t count, const std::string& model = "d186") {
        for (std::uint32_t p = 1; p <= count; ++p) AddPort(p, model);
    }
    // Call once every bridge is placed: a drive letter per disk, each volume's root a host
    // folder, and C: as the bench's program drive.
    void AddLetters() {
        sim::AddLetterPerBridgeDisk(bench(), 'D');
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
            if (bench().Volumes().Volume(letter)) {
                bench().Volumes().SetVolumeFolder(letter, bench().WorkDir() / (std::string("drive_") + letter));
            }
        }
        sim::AddSystemDisk(bench());
    }
    void ForVolumesOf(sim::SimBridge& bridge, const std::function<void(sim::SimVolume&)>& change) {
        for (char letter = 'D'; letter <= 'Z'; ++letter) {
            auto volume = bench().Volumes().Volume(letter);
            if (!volume || volume->bridge != &bridge) continue;
            change(*volume);
            bench().Volumes().AddVolume(*volume);
        }
    }
    // A file on the bench's C: drive, by the program's name for it ("C:\img\a.bin").
    std::filesystem::path OnDriveC(const std::string& relative) { return bench().WorkDir() / "drive_c" / relative; }
    void WriteHostFile(const std::filesystem::path& path, std::size_t size, char fill = 'x') {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(size, fill);
    }

    static MPSetting PassingSettings() {
        MPSetting s;
        s.EnVenderCheck = 1;
        s.VerifyVenderID = "3A9B";
        s.VerifyProductID = "5A01";
        s.VerifyStringA = "Kestrin";
        s.VerifyStringB = "USB Storage";
        s.EnCheckVolLabel = 1;
        s.VolumeLabel = "KESTRIN";
        s.EnUSB30Check = 1;
        s.EnEEPROMUpdate = 1;
        s.MPPortReset = 1;
        s.MPResetWait = 5;
        s.String3 = "0009";
        s.StringMaxSn = "FFFF";
        return s;
    }

    RunOutcome Run() { return Run(console); }
    RunOutcome Run(RunConsole& onConsole) {
        RunEnvironment env(form, onConsole, state);
        env.controls = controls;
        env.updates = &updates;
        env.stage = stage;
        env.trace = trace;
        env.startThread = startThread;
        env.log = log;
        env.view = view;
        return RunMassProduction(env);
    }

    // Partition, FAT32 format and a 2 MiB read/write test, nothing before them: the disk steps
    // on their own.
    void TurnOnTheDiskSteps() {
        settings.EnUSB30Check = 0;
        settings.MPPortReset = 0;
        settings.EnPartition = 1;
        settings.EnFormat = 1;
        settings.DiskLabel = "KESTRIN";
        settings.EnRWTest = 1;
        settings.RWDataSize = 2;
        settings.PerfShift = 1.0F;
        controls.PartitionShown = true;
        controls.FormatShown = true;
        controls.RWTestShown = true;
        controls.FormatTypeIndex = 1;  // FAT32
        FreeSpaceCheckOn.store(0);
    }

    // The record of the slot whose device carries the serial "SN<port>".
    PortData PortRecord(std::uint32_t port) {
        for (std::size_t i = 0; i < kPortSlotCount; ++i) {
            const PortData r = table.Slot(i).Snapshot();
            if (r.SerialNumber == "SN" + std::to_string(port)) return r;
        }
        ADD_FAILURE() << "no slot holds port " << port;
        return {};
    }

    sim::HubId root;
    std::string flashPart;  // a serial NOR part for the bridges added next; empty: EEPROM only
    std::map<std::uint32_t, sim::ServiceModel> serviceOf;  // by root-hub port
    std::map<std::uint32_t, std::uint64_t> sectorsOf;      // disk size by root-hub port; else 64 MiB
    std::map<std::uint32_t, std::array<std::uint8_t, 16>> infoBlockOf;  // else the model's own
    std::vector<sim::SimBridge*> bridges;
    PortTable table;
    DiskList disks;
    PortUpdateQueue updates;
    MainForm form;
    MPSetting& settings = form.Setting;
    MainWindowSettings& window = form.Window;
    RunControls controls;
    HeadlessRunConsole console;
    RunState state;
    ProductionLog* log = nullptr;
    MainWindowView* view = nullptr;
    FirmwareEEPROMStage stage;
    WorkerTrace trace;
    WorkerThreadStarter startThread;
};

}  // namespace kmp::test
