#pragma once
// The port table: one record per USB port position, 16 of them. The hub walk fills a record
// with where a bridge sits and what it reports; refresh and run add its disk and chip; each
// port worker writes the step states and results of its own record; the console shows them.
//
// Threads: a worker writes its own slot while the window thread reads every slot. Each slot
// therefore keeps its record behind a small lock of its own; readers take a copy
// (`Snapshot`), writers change the fields they own in one short `Update`. The lock is a leaf:
// never call a device, a disk or another lock inside an `Update`.
//
// Who may call what:
// - `PortSlot::Snapshot`: any thread.
// - `PortSlot::Update`: a port worker on its own slot only; the window thread on any slot (the
//   refresh and the run before and after the workers, the list handler taking the pending
//   result).
// - `PortTable::ClearAll` and `PortTable::ReplaceSlot`: the window thread only, while no worker
//   runs (the port scan). There is no whole-record store on a slot: a worker that wrote back an
//   edited copy would undo what the window thread changed meanwhile (a cleared pending result
//   would be counted twice).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "device/chip_codes.h"
#include "device/disk_list.h"
#include "platform/device_tree.h"
#include "production/mp_setting.h"
#include "production/process_settings.h"

namespace kmp {

inline constexpr std::size_t kPortSlotCount = 16;

// Posted to the main window after every change of a port record (both parameters 0).
inline constexpr std::uint32_t kWmPortListUpdate = 0x0400 + 2;

// Where `kWmPortListUpdate` goes: the window drains the posts on its own thread. Any thread
// may post.
class PortListNotice {
public:
    virtual ~PortListNotice() = default;
    virtual void PostPortListUpdate() = 0;
};

// The state of one step of a port.
enum class StepStatus : std::int32_t {
    Fail = -1,
    Off = 0,        // not enabled or not applicable
    Pass = 1,
    Running = 2,
    Skipped = 3,    // an earlier step failed, or the step had nothing to do
    Unmatched = 4,  // the step worked but the free space is outside the set range
};

// What the port list shows and what the production log writes for a status.
[[nodiscard]] std::string_view StepStatusListText(StepStatus status);
[[nodiscard]] std::string_view StepStatusLogText(StepStatus status);

// The verification items whose failure sets a bit of `VerifyFailMask`.
enum class VerifyFailMaskBit : std::int32_t {
    VidPid = 0x01,           // vendor or product ID of the USB device ID differs
    Manufacturer = 0x02,     // manufacturer string differs
    Product = 0x04,          // product string differs
    DiskName = 0x08,         // INQUIRY vendor and product text differs
    VolumeLabel = 0x10,      // volume label differs
    NoDriveLetter = 0x20,    // no drive letter appeared for the label check
    DiskFirmwareRev = 0x80,  // disk firmware revision differs
};

[[nodiscard]] constexpr std::int32_t MaskOf(VerifyFailMaskBit bit) { return static_cast<std::int32_t>(bit); }

// A text field of fixed size as the table holds it: at most N - 1 characters, so that every
// write is bounded by its field. Longer texts are cut.
template <std::size_t N>
class FieldText {
public:
    static constexpr std::size_t kMaxLength = N - 1;

    FieldText() = default;
    FieldText(std::string_view text) { Assign(text); }  // NOLINT: implicit, as a char array takes a literal

    FieldText& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    void Assign(std::string_view text) { text_.assign(text.substr(0, kMaxLength)); }
    void Clear() { text_.clear(); }

    [[nodiscard]] const std::string& Str() const { return text_; }
    [[nodiscard]] std::string_view View() const { return text_; }
    [[nodiscard]] bool Empty() const { return text_.empty(); }
    friend bool operator==(const FieldText& a, const FieldText& b) = default;
    friend bool operator==(const FieldText& a, std::string_view b) { return a.text_ == b; }

private:
    std::string text_;
};

// USB link speed codes of `UsbSpeed`.
inline constexpr std::int32_t kUsbSpeedNotMeasured = 0;
inline constexpr std::int32_t kUsbSpeedHighOrSlower = 2;
inline constexpr std::int32_t kUsbSpeedSuper = 3;      // USB 3.1 Gen 1
inline constexpr std::int32_t kUsbSpeedSuperPlus = 4;  // USB 3.1 Gen 2
inline constexpr std::int32_t kUsbSpeedQueryFailed = 255;

// How a speed code reads where it is shown; a failed query is unknown, never a USB 3 link.
[[nodiscard]] std::string_view UsbSpeedText(std::int32_t usbSpeed);

// -1 (255): the flash type was not identified.
inline constexpr std::int8_t kFlashKindUnknown = -1;

// One port record. Device IDs and paths are kept whole (they are compared and addressed),
// the descriptor texts at their field sizes.
struct PortData {
    std::int32_t Present = 0;     // 1 while the slot holds a device
    std::int32_t Selected = 0;    // 1 when the port takes part in the run
    std::int32_t SlotNumber = 0;  // 1-16, slot index + 1
    std::int32_t HubPort = 0;     // connection index on its hub, 1-based
    std::int32_t UsbSpeed = kUsbSpeedNotMeasured;
    kmp::ChipCode ChipCode = kNoChip;
    std::int8_t FlashKind = 0;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    FieldText<80> Manufacturer;
    FieldText<80> SerialNumber;
    FieldText<80> Product;
    FieldText<80> SerialWritten;     // the serial written into the EEPROM image in this run
    FieldText<18> FirmwareVersion;
    std::int32_t HasFirmware = 0;    // 1 when the flash holds a runtime firmware
    FieldText<80> DriverKeyName;
    std::string DeviceId;            // USB instance ID; lower-cased by the disk match
    std::string DiskPath;            // the target of every device and disk command
    std::string HubPath;             // device path of the hub the device hangs on
    char DriveLetter = 0;            // first volume's letter, 0 = none
    std::int32_t CapacityMB = 0;
    std::int64_t FreeBytes = 0;
    std::int32_t LetterFound = 0;
    std::int32_t FreeSpaceOk = 0;
    StepStatus PartitionStatus = StepStatus::Off;
    StepStatus FormatStatus = StepStatus::Off;
    StepStatus RWTestStatus = StepStatus::Off;
    StepStatus EEPROMStatus = StepStatus::Off;
    StepStatus FirmwareStatus = StepStatus::Off;
    StepStatus ReLinkStatus = StepStatus::Off;
    StepStatus SWCopyStatus = StepStatus::Off;
    StepStatus FWCheckStatus = StepStatus::Off;
    StepStatus FolderCompareStatus = StepStatus::Off;
    StepStatus VendorCheckStatus = StepStatus::Off;
    std::int32_t VerifyFailMask = 0;  // bits of VerifyFailMaskBit
    StepStatus Usb3Status = StepStatus::Off;
    float ReadMBps = 0.0F;
    float WriteMBps = 0.0F;
    std::int32_t Result = 0;         // 1 pass, -1 fail, 0 not finished or not run
    std::int32_t PendingResult = 0;  // the result waiting to be counted; 0 once counted
    std::int32_t Progress = 0;       // 0-100
    std::int32_t Relinked = 0;       // 1 when found again after a reset and matched to its disk
    platform::DevInst DiskDevInst = platform::kNoDevInst;
    platform::DevInst ParentDevInst = platform::kNoDevInst;  // what Safe Remove ejects
    std::int32_t Uasp = 0;           // 1 when the disk came through the SCSI interface class
    std::uint8_t ChipRevision = 0;   // the port's own chip revision, read by the run's selection
};

// The control states captured at START that the run and the workers obey instead of reading
// controls. A step box ticked but hidden or disabled does not run its step.
struct RunControls {
    bool EraseFlash = false;           // cbEraseFlash checked
    bool DiskStringChecked = false;    // StrA2DiskStrChk checked
    bool DiskStringShown = false;      // StrA2DiskStrChk visible
    bool VolLabelCheckShown = false;   // vfVolLabelChk visible and enabled
    bool HddFwRevCheckShown = false;   // vfHDDFWRevChk visible and enabled
    bool PartitionShown = false;
    bool FormatShown = false;
    bool RWTestShown = false;
    bool SWCopyShown = false;
    bool FolderCompareShown = false;
    std::int32_t FormatTypeIndex = 0;  // 0 NTFS, 1 FAT32, 2 exFAT
};

class MainForm;  // below

// What one port worker receives; the worker owns it and releases it when it ends.
struct ThreadParam {
    MainForm* Form = nullptr;  // not owned
    PortListNotice* Window = nullptr;  // where the port-list updates go
    std::int32_t Slot = 0;     // slot index 0-15 of the worker's port
    MPSetting Settings;        // taken immediately before the worker starts
};

// One slot of the table: its record behind its own lock. What a worker holds: it reads a
// copy and changes fields in place, never the whole record.
class PortSlot {
public:
    [[nodiscard]] PortData Snapshot() const {
        std::lock_guard lock(mutex_);
        return data_;
    }
    // Runs `change` on the record under the slot's lock and returns what it returns.
    template <typename Change>
    decltype(auto) Update(Change&& change) {
        std::lock_guard lock(mutex_);
        return std::forward<Change>(change)(data_);
    }

private:
    friend class PortTable;
    void Replace(PortData data) {
        std::lock_guard lock(mutex_);
        data_ = std::move(data);
    }

    mutable std::mutex mutex_;
    PortData data_;
};

// The 16 slots. Code addresses a slot by index 0-15; the operator sees slot numbers 1-16.
class PortTable {
public:
    [[nodiscard]] PortSlot& Slot(std::size_t index) { return slots_.at(index); }
    [[nodiscard]] const PortSlot& Slot(std::size_t index) const { return slots_.at(index); }
    // Null for a number outside 1-16.
    [[nodiscard]] PortSlot* SlotByNumber(std::int32_t slotNumber);
    // Window thread only, while no worker runs: empties every record.
    void ClearAll();
    // Window thread only, while no worker runs: the port scan puts a record it built whole.
    void ReplaceSlot(std::size_t index, PortData record);
    [[nodiscard]] std::array<PortData, kPortSlotCount> SnapshotAll() const;

private:
    std::array<PortSlot, kPortSlotCount> slots_;
};

// The process-wide port table.
PortTable& PortDataTable();

// What the chip codes of the last refresh offer or show: 1 on, 0 off.
struct GatingFlags {
    std::int32_t Type3Offered = 0;        // "Type 3" is an entry of the family-1 type list
    std::int32_t LegacyTypeChip = 0;      // part of the type-list key
    std::int32_t FirmwareGroupShown = 0;  // "F/W Update" shown and the one-model check run
    std::int32_t StandbyTimerShown = 0;
    std::int32_t Usb3Chip = 0;
    std::int32_t OddSizeChip = 0;
    std::int32_t HddStringChip = 0;       // "Map to HDD String" forced on
    std::int32_t SourceCtrlChip = 0;      // the two string source-control boxes shown

    friend bool operator==(const GatingFlags&, const GatingFlags&) = default;
};

// The pre-run checks of the last refresh, each on its own, so that a later change of one
// (the firmware boxes) cannot enable START past another that failed.
struct RefreshOutcome {
    bool devicesFound = false;  // at least one port takes part
    bool countOk = false;       // the expected device count, or any
    bool capacityOk = false;
    bool oneModelOk = false;

    [[nodiscard]] bool AllButFirmware() const { return devicesFound && countOk && capacityOk && oneModelOk; }
};

class RefreshFixtureHooks;  // production/refresh.h
class MainWindowView;
class ProductionLog;
struct RunState;

// What the engine's start-up needs of the window: its controls, the production log whose file
// of the day it chooses, the run state, the engineering lock's reaction and the copy of the
// controls that the shut-down saves.
struct EngineStartUp {
    MainWindowView* view = nullptr;
    ProductionLog* log = nullptr;
    RunState* state = nullptr;
    std::function<void()> rdCheckClick;
    std::function<void(MPSetting&)> gatherSettings;
};

// The main window's engine side: its settings, what the last refresh left, and where the
// refresh and the run find the port table, the disk list and the port-list notice. Window
// thread only, except the two counts the workers read.
class MainForm {
public:
    // The engine side alone (tests, the bench runner): no start-up, no shut-down.
    MainForm() = default;
    // The window's engine: the start-up now, the shut-down in the destructor.
    explicit MainForm(EngineStartUp startUp) { StartUp(std::move(startUp)); }
    ~MainForm() { ShutDown(); }
    MainForm(const MainForm&) = delete;
    MainForm& operator=(const MainForm&) = delete;

    // The start-up, once: locks, version tests, settings, first refresh, log choice, the
    // engineering lock (production/main_form_lifecycle.cpp). Throws SettingsLoadError when the
    // log folder cannot be made.
    void StartUp(EngineStartUp startUp);
    // The shut-down, once, after a start-up: the controls gathered, the settings file and the
    // yield written. Never throws.
    void ShutDown() noexcept;
    [[nodiscard]] bool Started() const { return started_; }

    std::int32_t Win2000Flag = 0;  // the older MBR partitioning
    MPSetting Setting;          // the settings record of the window, with the EEPROM image
    MainWindowSettings Window;  // MPAutorun, SupportODD, MPDevCount, ...

    // Left by every refresh.
    std::int32_t DeviceCount = 0;       // ports that take part
    std::atomic<std::int32_t> ActivePortCount{0};
    std::atomic<std::int32_t> LinkedPortCount{0};
    std::int32_t EEPROMFamily = 0;      // 1 no chip-745 port, 2 only chip-745 ports, 0 mixed
    std::int32_t Chip745Present = 0;
    std::int32_t Chip745Mixed = 0;
    std::int32_t Chip17Or18Present = 0;
    std::uint16_t FirstChipCodeRev = 0;  // chip code (low byte) and revision of the first port
    std::int32_t FirmwareFileFits = 0;
    std::int32_t ChipsDiffer = 0;
    std::int32_t AutoStartReady = 0;
    std::int32_t EEPROMTypeKey = 0;      // key of the type list as last built
    GatingFlags Gating;
    RefreshOutcome LastRefresh;

    // Not owned; tests point them at their own.
    PortTable* Ports = &PortDataTable();
    DiskList* Disks = &ProcessDiskList();
    PortListNotice* Notice = nullptr;       // none: posts go nowhere
    RefreshFixtureHooks* Fixture = nullptr;  // none: the fixture is not looked after

    void PostPortListUpdate() {
        if (Notice != nullptr) Notice->PostPortListUpdate();
    }

private:
    bool started_ = false;
    EngineStartUp startUp_;
};

}  // namespace kmp
