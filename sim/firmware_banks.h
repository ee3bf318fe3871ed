#pragma once
// The flash side of the bridges that take their firmware by WRITE BUFFER (chip codes 21-29):
// a serial NOR flash driven by the bridge's DF engine and the FF 04 family as on the older
// bridges, plus the standard download buffer.
//   READ BUFFER mode 03h: the descriptor of buffer ID 0 (the download buffer) or ID 1 (the
//     running firmware): offset boundary, then the capacity in 24 bits. In ROM state ID 0
//     answers FFh and the ROM's capacity, ID 1 is refused.
//   READ BUFFER mode 01h: ID 1 reads the flash from the running bank on; ID 0 reads what was
//     downloaded since the last restart as the flash saved it (at the same offsets), or else
//     the flash from the other bank on.
//   WRITE BUFFER mode 06h (ROM state): a manufacturing image of exactly the ROM's capacity.
//     Only the placeholder naming this ROM's image starts it; any other stays in ROM state.
//   WRITE BUFFER mode 0Eh (not in ROM state): pieces at multiples of the boundary, none longer,
//     inside the capacity. The bridge saves each into its flash at the same offset: while the
//     manufacturing image runs only onto erased flash (a missing erase is refused), while
//     firmware runs it erases as it goes.
//   Strict mode checks a two-bank download when its last piece arrives: a wrong signature or
//   CRC in either bank, or an IUP0 block with a wrong CRC, refuses that piece.
//   A restart runs the flash's firmware when its first 4 KB hold anything, else ROM state.
// Info block bytes 5-7 follow the state: ROM (letter, ROM byte 6, ROM number), manufacturing
// image running (byte 6 = 2, byte 7 = 0), firmware running (the running values).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/flash_bridge_engine.h"

namespace kmp::sim {

enum class DownloadBoundary : std::uint8_t {
    Pieces4K,  // 0Ch: chip codes 21-24, two-bank images
    Pieces1K,  // 0Ah: chip codes 25-29
};

enum class RunState : std::uint8_t { Rom, ManufacturingImage, Firmware };

struct FirmwareBankConfig {
    DownloadBoundary boundary = DownloadBoundary::Pieces4K;
    std::string_view flashChip = "BG25Q80";
    std::vector<std::uint8_t> flash{};  // initial contents from 0 (the rest erased)
    // ROM state: what the info block shows and what starts the ROM.
    char romLetter = 'a';
    std::uint8_t romNumber = 0;
    std::uint8_t romByte6 = 1;                // 1 for 21-24, 0 for 25-29
    std::optional<std::uint8_t> romByte7{};   // overrides the ROM number in byte 7 (FFh: chip 26 revision 2)
    std::string romImage = "DVR228_ROM0_MFG";
    std::uint32_t romCapacity = 0x10000;
    // Running firmware.
    std::uint8_t firmwareByte6 = 0;           // 0 or 3 (21-24), 1 (25-29)
    std::uint8_t firmwareByte7 = 0;           // the bank
    bool manufacturingMode = false;           // the firmware reports byte 6 = 2, byte 7 = 0
    std::uint32_t downloadCapacity = 0x46000;
    std::uint32_t runningCapacity = 0x20000;
    std::uint32_t runningBank = 0;            // 0 or 1: where ID 1 starts (two-bank images)
    bool strict = false;
    // Chip 26's large layout: a download is saved with its bytes 0-1FFh at flash E00h,
    // 200h-3FFh at 0 and the rest from 1000h on (ID 0 reads it back in download order).
    bool largeLayout = false;
};

class FirmwareBankFlash final : public FlashSide {
public:
    FirmwareBankFlash(FirmwareBankConfig config, VirtualClock& clock, const EepromImage& initial);

    SimAnswer Execute(std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                      std::span<std::uint8_t> data) override;
    EepromImage Eeprom() const override;
    void Restarted() override;
    std::optional<InfoState> InfoBlockState() const override;

    RunState State() const;
    void SetState(RunState state);
    void SetManufacturingMode(bool on);
    void SetRunningBank(std::uint32_t bank);
    std::vector<std::uint8_t> Contents(std::uint32_t address, std::uint32_t length);
    void Fill(std::uint32_t address, std::span<const std::uint8_t> bytes);  // raw
    BridgeFlashEngine& Engine() { return *engine_; }
    // What came with mode 06h, in order (sizes and whether each started the ROM).
    struct ImageSeen {
        std::size_t size = 0;
        bool started = false;
    };
    std::vector<ImageSeen> ManufacturingImages() const;

private:
    SimAnswer ReadBuffer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    SimAnswer WriteBuffer(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data);
    std::uint8_t BoundaryExponent() const;
    std::uint32_t ImageSpan() const;
    bool DownloadValid() const;
    // The flash runs a download range is saved in: {download offset, flash address, length}.
    struct SavedRun {
        std::uint32_t offset;
        std::uint32_t address;
        std::uint32_t length;
    };
    std::vector<SavedRun> SavedRuns(std::uint32_t offset, std::uint32_t length) const;

    FirmwareBankConfig config_;
    std::unique_ptr<BridgeFlashEngine> engine_;
    mutable std::mutex mutex_;
    RunState state_ = RunState::Firmware;
    std::vector<std::uint8_t> download_;  // empty: nothing downloaded since the restart
    std::vector<ImageSeen> images_;
};

// A factory for BridgeConfig::flash.
FlashSideFactory FirmwareBankFactory(FirmwareBankConfig config, VirtualClock& clock);
// The bank flash behind a bridge; null for any other flash side.
FirmwareBankFlash* FirmwareBanksOf(SimBridge& bridge);

// The two-bank image checks the strict bridge applies, read by the bridge's own rules: the
// CRC-32 as CRC-32/MPEG-2 over each 4-byte group taken from its last byte, bits reflected.
[[nodiscard]] std::uint32_t BankCrc32(std::span<const std::uint8_t> data);
[[nodiscard]] bool SealedBankValid(std::span<const std::uint8_t> bank);    // signature, copy, header and configuration CRCs
[[nodiscard]] bool UnsealedBankValid(std::span<const std::uint8_t> bank);  // bank and configuration CRCs
// An all-zero block passes (nothing to check); otherwise the mark and both CRC-16s.
[[nodiscard]] bool Iup0BlockValid(std::span<const std::uint8_t> block);

}  // namespace kmp::sim
