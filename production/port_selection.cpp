/*
 * Decides by chip code, with a register read for code 25, whether a port participates.
 */
#include "production/port_selection.h"

#include "device/eeprom_registers.h"

namespace kmp {

bool PortTakesPart(const PortData& port) {
    switch (port.ChipCode) {
        case 0: return false;
        case 25: return GetReg702BBit2(port.DiskPath) != 0;
        default: return true;
    }
}

}  // namespace kmp
