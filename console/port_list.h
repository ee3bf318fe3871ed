#pragma once
// The port list's rows as the window draws them: the cell texts of each port in use and the
// colour and weight of every cell, rebuilt whole from the port table on every update.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "production/port_data.h"

namespace kmp::console {

inline constexpr std::size_t kPortListColumns = 14;
inline constexpr std::uint32_t kColorBlack = 0x000000;

struct PortListColumn {
    std::string_view caption;
    std::int32_t width;
};

inline constexpr std::array<PortListColumn, kPortListColumns> kPortListColumnsTable = {{
    {"Port", 36}, {"Con.", 40}, {"VID / PID / SN", 190}, {"Capacity", 100}, {"FWVer", 65},
    {"Verify", 50}, {"U3.1", 50}, {"F/W", 55}, {"EEPROM", 60}, {"Partition", 50},
    {"Format", 65}, {"R/W Test", 85}, {"S/W", 50}, {"F/C", 50},
}};

// How a cell is drawn: red and bold for a failure, blue and bold for a pass, else black.
struct CellStyle {
    std::uint32_t color = kColorBlack;  // 00BBGGRRh
    bool bold = false;
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// Case-sensitive: "Fail" or "Unmatched" anywhere wins over "Pass".
[[nodiscard]] CellStyle CellStyleFor(std::string_view text);

// What the list shows besides the port record.
struct PortListOptions {
    bool firmwareCheck = false;     // EnFWCheck: the "F/W" column shows the check
    bool showRWPerf = false;        // the read/write speeds beside the test's result
    bool freeSpaceCheckOn = false;  // the capacity column shows the free bytes
};

// The link column: chip codes 13 and 19-24 show their link ("2.0" below code 3 and for a
// failed query, 255), every other chip "YES".
[[nodiscard]] std::string ConnectionText(ChipCode chipCode, std::int32_t usbSpeed);

// The 14 cells of a port in use; a port not in use gives 14 empty cells.
[[nodiscard]] std::array<std::string, kPortListColumns> PortListCells(const PortData& port,
                                                                      const PortListOptions& options);

struct PortListRow {
    std::array<std::string, kPortListColumns> cells;
    std::array<CellStyle, kPortListColumns> styles;
};

struct PortListView {
    std::array<PortListRow, kPortSlotCount> rows;
    std::int32_t rebuilds = 0;
};

[[nodiscard]] PortListRow MakePortListRow(const PortData& port, const PortListOptions& options);

// 0-100 whatever the sum and the count.
[[nodiscard]] std::int32_t ClampProgress(std::int64_t percent);

}  // namespace kmp::console
