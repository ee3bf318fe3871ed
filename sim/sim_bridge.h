#pragma once
// One simulated bridge with everything behind it: its USB identity, its CDB interpreter
// (standard, SAT and vendor families), its registers, its flash side and its drives. All
// views live here together so that they stay consistent through restarts.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/build_settings.h"
#include "platform/transport.h"
#include "sim/ata_drive.h"
#include "sim/chip_models.h"
#include "sim/fault_injection.h"
#include "sim/flash_side.h"
#include "sim/register_space.h"
#include "sim/virtual_clock.h"

namespace kmp::sim {

enum class UsbLinkSpeed { Low, Full, High, Super, SuperPlus };

// What the bridge shows on its hub port.
struct UsbIdentity {
    std::uint16_t vendorId = build::kMakerVendorId;
    std::uint16_t productId = build::kMakerDefaultProductId;
    std::uint16_t bcdDevice = 0x0100;
    std::string manufacturer = "Kestrin";
    std::string product = "USB Storage";
    std::string serial = "000000000001";
    UsbLinkSpeed speed = UsbLinkSpeed::Super;
};

// Bench time a command costs: a fixed part plus its data at a rate (0 = no time).
struct ServiceModel {
    std::uint32_t perCommandUs = 0;
    std::uint32_t bytesPerMs = 0;
};

using FlashSideFactory = std::function<std::unique_ptr<FlashSide>(const EepromImage& initial)>;

struct BridgeConfig {
    std::string model = "d768";  // a name of the chip model table
    UsbIdentity usb;
    std::optional<AtaDriveConfig> master = AtaDriveConfig{};
    std::optional<AtaDriveConfig> slave;
    bool cdromInterface = false;  // listed under the CD-ROM interface class
    EepromImage eeprom = [] { EepromImage e; e.fill(0xFF); return e; }();
    FlashSideFactory flash;       // empty: the EEPROM-only flash
    std::uint32_t resetAwayMs = 2000;    // FF 04 26 with the right guard bytes
    std::uint32_t restartAwayMs = 2000;  // WRITE BUFFER mode 0Fh
    bool resetCommandFails = false;      // the reset happens, but its command reports failure
    std::optional<std::uint32_t> chipOpPollsUntilDone = 3;  // nullopt: the operation never ends
    bool register506AReadsOneAfterZero = false;
    std::uint8_t flashInfoByte = 0x00;       // FF 04 C8 00; bit 4: large firmware layout
    std::optional<bool> answersSat;          // overrides the model's SAT answer when set
    // Answered as it stands instead of the model's info block (any mark, any IDs) when set.
    std::optional<std::array<std::uint8_t, 16>> infoBlock;
    ServiceModel service;
    std::uint64_t faultSeed = 1;
    // Answered as it stands to FF 04 A0 instead of the model's revision bytes when set.
    std::optional<std::array<std::uint8_t, 32>> revisionBlock;
};

struct StandbySetting {
    std::uint8_t flag = 0;
    std::uint32_t timer = 0;  // 100 ms units
};

struct IdentityRecordWrite {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::vector<std::uint8_t> record;
};

struct VendorCommand0F {
    std::array<std::uint8_t, 4> opcodes{};
    std::uint16_t value = 0;
};

class SimBridge {
public:
    SimBridge(BridgeConfig config, const ChipModel& model, VirtualClock& clock,
              const std::filesystem::path& workDir, std::uint32_t number);
    ~SimBridge();
    SimBridge(const SimBridge&) = delete;
    SimBridge& operator=(const SimBridge&) = delete;

    const ChipModel& Model() const { return model_; }
    const BridgeConfig& Config() const { return config_; }
    std::uint32_t Number() const { return number_; }
    // The disk number the system gives this bridge's disk: 0 is the system disk only, so bench
    // bridges count from 1 unless the bench makes one the system disk.
    std::uint32_t DiskNumber() const { return diskNumber_; }
    void SetDiskNumber(std::uint32_t number) { diskNumber_ = number; }
    bool IsCdrom() const { return config_.cdromInterface; }
    const std::string& InterfacePath() const { return interfacePath_; }
    void SetInterfacePath(std::string path) { interfacePath_ = std::move(path); }

    // The interpreter: one CDB with its data. `data` is the caller's buffer.
    SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                      std::span<std::uint8_t> data);
    FaultInjector& Faults() { return faults_; }

    // Presence: away for a while after a restart, or unplugged until replugged.
    bool Present();
    void Unplug();
    void Replug();
    void GoAway(std::uint32_t ms);
    std::uint32_t RestartCount() const;
    // Bumped on every re-enumeration; USB and disk instance IDs can be made from it.
    std::uint32_t Generation() const;
    UsbIdentity Usb() const;
    void SetUsb(const UsbIdentity& identity);
    // The identity the bridge comes back with after its next restart.
    void SetIdentityAfterRestart(const UsbIdentity& identity);

    AtaDrive* Master() { return master_.get(); }
    AtaDrive* Slave() { return slave_.get(); }
    FlashSide& Flash() { return *flash_; }

    // Registers, for tests and the fixtures that watch them.
    void PokeRegisters(std::uint16_t address, std::span<const std::uint8_t> bytes);
    std::uint8_t PeekRegister(std::uint16_t address);
    std::vector<MemoryWrite> MemoryWrites();
    void SetRegister506AReadsOneAfterZero(bool on);
    // Sees every register write of a command once the command is done; empty: none.
    void SetRegisterWriteHook(RegisterWriteHook hook);
    void SetChipOpPollsUntilDone(std::optional<std::uint32_t> polls);

    StandbySetting ModePageStandby();  // MODE SELECT page 1Ah
    StandbySetting VendorStandby();    // FF 04 A3
    std::optional<IdentityRecordWrite> IdentityRecord();
    std::uint32_t CdromModeCommands();
    std::uint32_t Command25Count();
    std::vector<VendorCommand0F> Commands0F();
    void SetRevisionBlock(std::optional<std::array<std::uint8_t, 32>> block);

private:
    SimAnswer ExecuteLocked(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                            std::span<std::uint8_t> data);
    // cdb_standard.cpp
    SimAnswer Inquiry(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer ReadCapacity10(std::span<std::uint8_t> data);
    SimAnswer ReadCapacity16(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer ReadWrite10(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                          std::span<std::uint8_t> data);
    SimAnswer ModeSense10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer ModeSelect10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer Buffer(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                     std::span<std::uint8_t> data);
    // cdb_sat.cpp
    SimAnswer AtaPassThrough12(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer AtaPassThrough16(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                               std::span<std::uint8_t> data);
    // cdb_vendor.cpp
    SimAnswer VendorDF(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                       std::span<std::uint8_t> data);
    SimAnswer VendorFF04(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                         std::span<std::uint8_t> data);
    SimAnswer InfoBlock(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer IdentityRecordCommand(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    // An ATA command to the drive that `device` selects (A0h master, B0h slave).
    SimAnswer AtaCommand(std::uint8_t device, std::uint8_t command, std::uint8_t features,
                         std::span<std::uint8_t> data, std::uint32_t length);
    AtaDrive* DriveFor(std::uint8_t device);
    AtaDrive* Disk();  // the ATA disk that the standard block commands reach
    bool AnswersSat() const;
    void RestartLocked(std::uint32_t awayMs);

    BridgeConfig config_;
    const ChipModel& model_;
    VirtualClock& clock_;
    std::uint32_t number_;
    std::uint32_t diskNumber_ = 0;
    std::string interfacePath_;
    FaultInjector faults_;

    mutable std::mutex mutex_;
    std::unique_ptr<AtaDrive> master_;
    std::unique_ptr<AtaDrive> slave_;
    std::unique_ptr<FlashSide> flash_;
    RegisterSpace registers_;
    RegisterWriteHook registerHook_;
    UsbIdentity usb_;
    std::optional<UsbIdentity> identityAfterRestart_;
    bool unplugged_ = false;
    std::uint64_t awayUntilUs_ = 0;
    std::uint32_t restarts_ = 0;
    std::uint32_t generation_ = 0;
    std::optional<std::uint32_t> chipOpPolls_;
    bool chipOpRunning_ = false;
    std::uint32_t chipOpPollsSeen_ = 0;
    StandbySetting modePageStandby_;
    StandbySetting vendorStandby_;
    std::optional<IdentityRecordWrite> identityRecord_;
    std::uint32_t cdromModeCommands_ = 0;
    std::uint32_t command25Count_ = 0;
    std::vector<VendorCommand0F> commands0F_;
};

}  // namespace kmp::sim
