/*
 * Scans the layout table for the row matching both numbers; family 2 with type 2 gives
 * `Chip745Type3`.
 */
#include "device/eeprom_layout.h"

namespace kmp {

std::optional<EEPROMLayoutKind> SelectEEPROMLayout(std::int32_t family, std::int32_t tableType) {
    for (const EEPROMLayoutRow& row : kEEPROMLayouts) {
        if (row.family == family && row.tableType == tableType) return row.kind;
    }
    return std::nullopt;
}

}  // namespace kmp
