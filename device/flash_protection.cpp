/*
 * Decides for each chip code whether the port's flash can take configuration and firmware
 * together, and lifts the flash's status-register protection where its type calls for it.
 * ClearFlashProtection picks a helper by chip code; the helper probes the flash, in some cases
 * sends setup commands to the bridge, and returns a ProtectionPlan. The plan is then applied in
 * one place, where the loaded firmware's length can turn its result to 0 and its clear flag starts
 * ClearSpiStatusProtection.
 */
#include "device/flash_protection.h"

#include <array>
#include <cstdint>

#include "device/firmware_buffer.h"
#include "device/flash_commands.h"
#include "device/flash_detect.h"
#include "device/flash_waits.h"
#include "device/vendor_commands.h"

namespace kmp {
namespace {

constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kWriteStatus = 0x01;
constexpr std::uint8_t kReadJedecId = 0x9F;
constexpr std::size_t kSmallFirmwareLimit = 0x8000;

std::array<std::uint8_t, 4> JedecId(const std::string& path, bool& ok) {
    std::array<std::uint8_t, 4> id{};
    ok = SpiCommandRead(path, kReadJedecId, id) == 1;
    return id;
}

// MXIC parts with the 22h device byte and a 10h/11h/13h capacity byte.
bool IsMxic22(const std::string& path) {
    bool ok = false;
    const auto id = JedecId(path, ok);
    return ok && id[0] == 0xC2 && id[1] == 0x22 && (id[2] == 0x10 || id[2] == 0x11 || id[2] == 0x13);
}

std::uint8_t TypeWordByte0(const std::string& path) {
    std::array<std::uint8_t, 4> word{};
    ReadFlashTypeWord(path, word);
    return word[0];
}

// clear asks for the status write; the outcome of that write does not change result.
struct ProtectionPlan {
    int result = 0;
    bool clear = false;
};

ProtectionPlan ForChips7_16_18(ChipCode chipCode, const std::string& path) {
    ProtectionPlan plan{1, false};
    FlashOpcodes opcodes;
    // The probe can succeed and still report the unknown type, so both are tested before the
    // opcodes go to the bridge.
    if (!DetectSpiFlash(path, opcodes) || opcodes.type == kFlashTypeUnknown) {
        plan.result = 0;
        return plan;
    }
    SetFlashOpcodes(path, opcodes);
    if ((chipCode == 7 || chipCode == 16) && IsMxic22(path)) SendVendorCmd2502(path, 32);
    plan.clear = opcodes.type == kFlashTypeMxic;
    return plan;
}

ProtectionPlan ForChips4_5_6(const std::string& path) {
    bool ok = false;
    const auto id = JedecId(path, ok);
    return {1, ok && id[0] == 0xC2 && (id[1] == 0x22 || id[1] == 0x20)};
}

ProtectionPlan ForChips1_2_3_15(const std::string& path) {
    const std::uint8_t b0 = TypeWordByte0(path);
    // The type is the first byte of the type word plus 2: byte 3 gives type 5 and byte 5 gives
    // type 7, and both pass. Byte 0 names no type, so the flash is probed and only type 11 passes.
    const unsigned type = b0 + 2u;
    ProtectionPlan plan{0, type == kFlashTypeMxic};
    if (type == 5 || type == kFlashTypeMxic) {
        plan.result = 1;
    } else if (b0 == 0) {
        FlashOpcodes opcodes;
        plan.result = DetectSpiFlash(path, opcodes) && opcodes.type == 11 ? 1 : 0;
    }
    return plan;
}

ProtectionPlan ForChips9_13(ChipCode chipCode, const std::string& path) {
    const std::uint8_t b0 = TypeWordByte0(path);
    const unsigned type = b0 + 2u;
    ProtectionPlan plan{1, type == 5 || type == kFlashTypeMxic};
    // Byte 3 means type 5, so clear is already true here. For chip 13 a successful probe replaces
    // that choice: a part probed as type 8 is not cleared, while a failed probe leaves clear set.
    if (chipCode == 13 && b0 == 3) {
        FlashOpcodes opcodes;
        if (DetectSpiFlash(path, opcodes)) plan.clear = opcodes.type == 5 || opcodes.type == kFlashTypeMxic;
    }
    return plan;
}

ProtectionPlan ForChips19To26(const std::string& path) {
    if (TypeWordByte0(path) == 5 && IsMxic22(path)) SendVendorCmd0F(path, {0xC7, 0xD8, 0x02, 0x20}, 32);
    return {1, false};
}

}  // namespace

int ClearSpiStatusProtection(const std::string& path) {
    const std::array<std::uint8_t, 1> enable{kWriteEnable};
    // No step returns early: after a failed write enable the status write and both waits still
    // run, and the results are combined at the end.
    const int enabled = SpiRawCommand(path, enable, false);
    const int enableWait = WaitSpiWriteEnabled(path);
    const std::array<std::uint8_t, 2> writeStatus{kWriteStatus, 0x00};
    const int written = SpiRawCommandOut(path, writeStatus, false, writeStatus);
    const int clearWait = WaitSpiProtectionClear(path);
    if (!enableWait || !clearWait) return 0;
    return enabled && written ? 1 : 0;
}

int ClearFlashProtection(ChipCode chipCode, const std::string& path) {
    ProtectionPlan plan;
    bool smallFirmwareOnly = false;
    switch (chipCode) {
        case 7:
        case 16:
        case 18: plan = ForChips7_16_18(chipCode, path); smallFirmwareOnly = true; break;
        case 4:
        case 5:
        case 6: plan = ForChips4_5_6(path); smallFirmwareOnly = true; break;
        case 1:
        case 2:
        case 3:
        case 15: plan = ForChips1_2_3_15(path); smallFirmwareOnly = true; break;
        case 9:
        case 13: plan = ForChips9_13(chipCode, path); break;
        case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26:
            plan = ForChips19To26(path);
            break;
        case 11:
        case 12:
        case 27:
        case 28:
        case 29: plan = {1, false}; break;
        default: plan = {0, false}; break;
    }
    // A firmware of exactly 8000h bytes keeps result 1, and 8001h makes it 0. The clear flag is
    // untouched, so protection is lifted either way.
    if (smallFirmwareOnly && plan.result == 1 && FirmwareLength() > kSmallFirmwareLimit) plan.result = 0;
    if (plan.clear) ClearSpiStatusProtection(path);
    return plan.result;
}

}  // namespace kmp
