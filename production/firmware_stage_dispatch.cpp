// The combined path's dispatch by chip code: each family's preparation of the port's image
// and block, then its routine.
#include <array>
#include <optional>
#include <random>
#include <vector>

#include "device/eeprom_map.h"
#include "device/firmware_buffer.h"
#include "device/firmware_image_11_13.h"
#include "device/firmware_image_19_20.h"
#include "device/flash_chunked.h"
#include "device/flash_commands.h"
#include "device/flash_update.h"
#include "device/hub_walk.h"
#include "device/identity_record.h"
#include "device/update_21_24.h"
#include "device/vendor_commands.h"
#include "device/write_buffer_download.h"
#include "device/write_buffer_download_chip26.h"
#include "production/firmware_stage_steps.h"
#include "production/port_eeprom_patch.h"
#include "production/process_settings.h"

namespace kmp::stage {
namespace {

constexpr std::size_t kChip20FlashRead = 0x10000;
constexpr std::uint8_t kJedecIdOpcode = 0x9F;
constexpr std::int8_t kSstFlashKind = 4;
// The sizes are 50,176 and 66,560. For chips 25 and 27-29 they lie below the address
// `SectorAddressOf` gives the same chip: 0xC400 under 0xD000, 0x10400 under 0x11000.
constexpr std::size_t kSizeChips25And26 = 0xC400;
constexpr std::size_t kSizeChips27To29 = 0x10400;

// Each worker draws its own value; the system's seconds would give every worker of one second
// the same record.
std::uint8_t WorkerIdentityRandom(std::int32_t slotIndex) {
    std::random_device device;
    // The shift leaves the low 8 bits free for the slot number: a draw of 0x12 in slot 3 gives
    // 0x1203. Two workers in slots below 256 thus get different seeds even from equal draws.
    // Widening to 64 bits first keeps the top bits of the draw.
    return IdentityRandomValue((static_cast<std::uint64_t>(device()) << 8) ^ static_cast<std::uint64_t>(slotIndex));
}

// Serves chips 25 and 27-29. Chip 26 takes its address from `PlanChip26` instead, because it
// depends on the revision.
std::uint32_t SectorAddressOf(ChipCode chip) { return chip == 25 ? 0xD000 : 0x11000; }

// The default stands for chip 29, the only other code that reaches this through `Chips25To29` and
// `Chip26`.
int MergeConfigSector(ChipCode chip, EEPROMImage& image, ConfigBlock& block, std::span<const std::uint8_t> sector) {
    switch (chip) {
        case 25: return MergeEEPROMMap25(chip, image, block, sector);
        case 26: return MergeEEPROMMap26(chip, image, block, sector);
        case 27: return MergeEEPROMMap27(chip, image, block, sector);
        case 28: return MergeEEPROMMap28(chip, image, block, sector);
        default: return MergeEEPROMMap29(chip, image, block, sector);
    }
}

}  // namespace

// Called after the map is built or merged, so that the port's own settings are applied last.
void FirmwareStage::PatchAgain() {
    PatchPortEEPROM(Path(), chip_, settings_, context_.eepromOptions, context_.image, context_.block);
}

// With only the configuration switched on, the bridge's present contents are read and merged
// through `mergeFromBridge`. In every other case the map is built from the port's image. A failed
// merge marks the port as failed, which also keeps `CloneFollowUp` from relinking; the caller must
// then return without running its update.
bool FirmwareStage::PrepareImageAndBlock(const std::function<bool()>& mergeFromBridge) {
    if (!fw_ && ee_) {
        if (!mergeFromBridge()) {
            context_.failed = true;
            return false;
        }
    } else {
        BuildEEPROMMap(chip_, context_.image, context_.block, fw_);
    }
    PatchAgain();
    return true;
}

bool FirmwareStage::MergeConfigSectorAt(const std::string& path, std::uint32_t address) {
    std::array<std::uint8_t, kConfigSectorSize> sector{};
    // A failed read leaves before the merge, so an empty or half-read sector does not get into the
    // image and block.
    if (ReadFlash(path, address, sector) != 1) return false;
    MergeConfigSector(chip_, context_.image, context_.block, sector);
    return true;
}

// Each family prepares what its routine needs and returns that routine's number, of which only 1
// is a pass. The two-bank family returns an `Outcome` directly because it alone has a third
// answer, the end of the device work.
Outcome FirmwareStage::Dispatch() {
    auto result = [](int r) { return r == 1 ? Outcome::Passed : Outcome::Failed; };
    switch (chip_) {
        case 9: {
            const std::string path = Path();
            return result(Call(StageRoutine::SpiKeepHead,
                               [&] { return UpdateSpiFirmwareKeepHead(path, ee_, fw_, context_.image); }));
        }
        case 11:
        case 12:
        case 13:
        case 19: return result(Chips11To13And19());
        case 20: return result(Chip20());
        case 21:
        case 22:
        case 23:
        case 24: return Chips21To24();
        case 25:
        case 27:
        case 28:
        case 29: return result(Chips25To29());
        case 26: return result(Chip26());
        // Chips without a case of their own split here. If the flash keeps the configuration they
        // use the SPI update; the rest came in through the chip family test in `Run` and use the
        // parallel flash image.
        default: return result(context_.flashKeepsConfig == 1 ? OtherFlashKeeps() : ParallelFlash());
    }
}

// Unlike the families that use `PrepareImageAndBlock`, these chips build the map in every case,
// also for a configuration-only update, and apply the port's settings only when the EEPROM switch
// is on.
int FirmwareStage::Chips11To13And19() {
    BuildEEPROMMap(chip_, context_.image, context_.block, fw_);
    if (ee_) PatchAgain();
    const PortData r = context_.slot.Snapshot();
    // The speed is read from the hub at this moment, because the choice of engine below depends on
    // it, and is stored in the port's record as well.
    const std::int32_t speed = GetPortSpeed(r.HubPath, static_cast<std::uint32_t>(r.HubPort));
    context_.slot.Update([&](PortData& rec) { rec.UsbSpeed = speed; });
    const std::string path = Path();
    // The probe is taken before chip 13 gets its vendor command, so it shows the bridge as it was
    // before that command.
    const int probe = CheckRegFDB0(path);
    if (chip_ == 13) SendVendorCmd25(path);
    // Chip 19 leaves here: its routine takes the block, while the two engines below take the image
    // and a revision text.
    if (chip_ == 19) {
        return Call(StageRoutine::Firmware186, [&] { return UpdateFirmwareD186(path, ee_, fw_, context_.block); });
    }
    std::array<std::uint8_t, kProductRevisionSize> revision{};
    const std::string_view text = settings_.ProductRevsion.View();
    // A longer text is cut to the array size and a shorter one leaves zeros behind it. A text that
    // fills the array has no closing zero.
    for (std::size_t i = 0; i < revision.size() && i < text.size(); ++i) revision[i] = static_cast<std::uint8_t>(text[i]);
    if (UseDfEngine(speed, probe)) {
        return Call(StageRoutine::FirmwareDf,
                    [&] { return UpdateFirmwareDf(path, ee_, fw_, context_.image, revision); });
    }
    return Call(StageRoutine::FirmwareSpi, [&] { return UpdateFirmwareSpi(path, ee_, fw_, context_.image, revision); });
}

int FirmwareStage::Chip20() {
    const std::string path = Path();
    // The 64 KB read runs only for a configuration-only update. If it fails nothing is merged, and
    // the 0 returned below ends the port's step as failed.
    const bool prepared = PrepareImageAndBlock([&] {
        std::vector<std::uint8_t> flash(kChip20FlashRead);
        if (ReadFlashChunked(path, 0, flash) != 1) return false;
        MergeEEPROMMap20(chip_, context_.image, context_.block, flash);
        return true;
    });
    if (!prepared) return 0;
    return Call(StageRoutine::Firmware318, [&] { return UpdateFirmwareD318(path, ee_, fw_, context_.block); });
}

Outcome FirmwareStage::Chips21To24() {
    // `CombinedPath` skips the EEPROM status for these chips, so it is set and posted here.
    if (ee_) {
        SetStatus(&PortData::EEPROMStatus, StepStatus::Running);
        context_.post();
    }
    // This works in both directions: it carries the settings into the update and comes back with
    // what was read from the bridge. Fields the update leaves alone return unchanged.
    TwoBankUpdateSettings two{.inquiryVendor = settings_.InquiryVendor,
                              .inquiryProduct = settings_.InquiryProduct,
                              .stringC32 = settings_.StringC32,
                              .stringB32 = settings_.StringB32,
                              .manuProdSource = settings_.EnManuProdStrSourceCtl != 0,
                              .inquirySource = settings_.EnInquiryStrSourceCtl != 0,
                              .clone = settings_.EnCloneProduct != 0,
                              .standbyMinutes = ClampStandbyMinutes(settings_.StandbyTimer),
                              .vid = settings_.VidValue,
                              .pid = settings_.PidValue,
                              .serialText = settings_.SerialText,
                              .serialLength = settings_.SerialLength};
    TwoBankUpdateContext twoContext{
        .firmware = LoadedFirmware(),
        .relink = [this](const std::string&) -> std::optional<std::string> {
            // An empty result tells the update that the port did not come back. Otherwise the path
            // is asked for again, since the old one may no longer be valid.
            if (!context_.relink || !context_.relink(false)) return std::nullopt;
            return Path();
        },
        .portListChanged = [this] { context_.post(); },
        .identityRandom = WorkerIdentityRandom(context_.slotIndex)};
    // Declared outside the lambda because the standby time is needed after the call. If a hook
    // answers without running the update, it keeps its default value and the settings are copied
    // back as they were.
    TwoBankUpdateResult update;
    const std::string path = Path();
    const int answer = Call(StageRoutine::TwoBank, [&] {
        update = UpdateTwoBankPort(path, fw_, ee_, two, twoContext);
        return static_cast<int>(update.outcome);
    });
    // The worker's copy takes what the update read from the bridge.
    settings_.InquiryVendor = two.inquiryVendor;
    settings_.InquiryProduct = two.inquiryProduct;
    settings_.StringC32 = two.stringC32;
    settings_.StringB32 = two.stringB32;
    settings_.VidValue = two.vid;
    settings_.PidValue = two.pid;
    settings_.SerialText = two.serialText;
    settings_.SerialLength = two.serialLength;
    // Kept for `CloneFollowUp`, which restores it after the relink unless the settings' own
    // standby time is used.
    savedStandby_ = update.standby;
    if (answer == static_cast<int>(DeviceStep::EndsDeviceWork)) return Outcome::EndsDeviceWork;
    return answer == static_cast<int>(DeviceStep::Passed) ? Outcome::Passed : Outcome::Failed;
}

int FirmwareStage::Chips25To29() {
    const std::string path = Path();
    // The info block may be missing here; it goes on to `RomState1K` as an optional, whereas
    // `Chip26` stops without it.
    const std::optional<InfoBlock> info = ReadInfoBlock(path);
    const std::uint8_t revision = context_.slot.Snapshot().ChipRevision;
    const std::uint32_t address = SectorAddressOf(chip_);
    if (!PrepareImageAndBlock([&] { return MergeConfigSectorAt(path, address); })) return 0;
    // Filled only after the preparation, because `config` has to be the finished block. For chip
    // 28 this gives the size 0x10400 and the sector address 0x11000.
    Update1KRequest request{.chip = chip_,
                            .revision = revision,
                            .size = chip_ == 25 ? kSizeChips25And26 : kSizeChips27To29,
                            .romState = RomState1K(chip_, info, revision),
                            .sectorAddress = address,
                            .configSwitch = ee_,
                            .firmwareSwitch = fw_,
                            .firmware = LoadedFirmware(),
                            .config = context_.block};
    switch (chip_) {
        case 25: return Call(StageRoutine::Firmware403, [&] { return UpdateFirmwareD403(path, request); });
        case 27: return Call(StageRoutine::Firmware466, [&] { return UpdateFirmwareD466(path, request); });
        default: return Call(StageRoutine::Firmware479, [&] { return UpdateFirmwareD479(path, request); });
    }
}

int FirmwareStage::Chip26() {
    const std::string path = Path();
    const std::optional<InfoBlock> info = ReadInfoBlock(path);
    if (!info) return 0;
    // The run's revision picks the manufacturing image, the ROM test and the sector's place;
    // a port of another revision would get the wrong ones.
    const std::uint8_t revision = context_.runRevision;
    // The check comes before the plan and all writes, so a port of another revision fails with its
    // flash untouched by this routine.
    if (context_.slot.Snapshot().ChipRevision != revision) return 0;
    // The plan is made once, so the sector that is merged and the sector that is written have the
    // same address.
    const Chip26Plan plan = PlanChip26(*info, revision, FirmwareLength(), fw_);
    if (!PrepareImageAndBlock([&] { return MergeConfigSectorAt(path, plan.sectorAddress); })) return 0;
    // Needed only for a large image while the plan's ROM state is false. It comes after the
    // preparation, so a failed merge ends the step before the chip operation is sent.
    if (plan.largeImage && !plan.romState && RunChipOperation(path) != 1) return 0;
    const Update1KRequest request{.chip = chip_,
                                  .revision = revision,
                                  .enPd = settings_.EnPD != 0,
                                  .size = kSizeChips25And26,
                                  .romState = plan.romState,
                                  .sectorAddress = plan.sectorAddress,
                                  .largeImage = plan.largeImage,
                                  .infoByte7 = plan.infoByte7,
                                  .configSwitch = ee_,
                                  .firmwareSwitch = fw_,
                                  .firmware = LoadedFirmware(),
                                  .config = context_.block};
    // This is the flash kind found on this port, not the global `FlashType` that the simple and
    // parallel paths use.
    const auto flashType = static_cast<FlashTypeCode>(context_.slot.Snapshot().FlashKind);
    return Call(StageRoutine::Firmware340, [&] {
        int r = UpdateFirmwareD340(path, request);
        // The second area is written only after the first succeeded, and only when the firmware
        // itself is being updated. Both writes sit in one `Call`, so a hook's answer stands for
        // the pair.
        if (r == 1 && plan.largeImage && fw_) r = WriteChip26SecondArea(path, LoadedFirmware(), flashType);
        return r;
    });
}

int FirmwareStage::OtherFlashKeeps() {
    const std::string path = Path();
    bool sst = false;
    if (context_.slot.Snapshot().FlashKind == kSstFlashKind) {
        std::array<std::uint8_t, 4> id{};
        // 0xBF is the JEDEC maker code of SST, and 0x25 must follow it. If the read fails or
        // either byte differs, `sst` stays false and the update runs without the special case.
        sst = SpiCommandRead(path, kJedecIdOpcode, id) == 1 && id[0] == 0xBF && id[1] == 0x25;
    }
    return Call(StageRoutine::Spi48K, [&] { return UpdateSpi48K(path, ee_, fw_, context_.image, sst); });
}

int FirmwareStage::ParallelFlash() {
    const std::string path = Path();
    // This routine gets the plain texts from the settings, not the descriptors that
    // `WritePortStrings` put into the port's image.
    const ParFlashRecord record{.vendorId = settings_.VenderID.Str(),
                                .productId = settings_.ProductID.Str(),
                                .manufacturer = settings_.StringA.Str(),
                                .product = settings_.StringB.Str(),
                                .serial = settings_.String3.Str(),
                                .mapToHDName = settings_.MapToHDName != 0};
    const std::int32_t standby = settings_.StandbyTimer;
    const std::uint8_t flashType = FlashType.load();
    return Call(StageRoutine::ParFlashImage,
                [&] { return UpdateParFlashImage(path, ee_, fw_, record, standby, flashType); });
}

}  // namespace kmp::stage
