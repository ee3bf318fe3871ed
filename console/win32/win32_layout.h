#pragma once
// Where each control of the main window sits, in pixels at 96 DPI on the 1081 x 643 client
// area; the window scales every rectangle by the system's DPI. Plain data: no windows.h here,
// so the table is checked on every host.
#include <cstdint>
#include <span>
#include <string_view>

#include "production/settings_view.h"

namespace kmp::console::win32 {

inline constexpr std::int32_t kDesignDpi = 96;
inline constexpr std::int32_t kClientWidth = 1081;
inline constexpr std::int32_t kClientHeight = 643;
// The font every control uses (8 points at 96 DPI), and the large one of the result text.
inline constexpr std::int32_t kFontPixels = 11;
inline constexpr std::int32_t kStatusFontPixels = 28;

enum class ControlKind {
    Button,
    OwnerDrawnButton,  // a caption colour of its own (Safe Remove)
    Check,
    Edit,
    ReadOnlyEdit,
    Combo,
    Label,      // a static text whose caption and colour follow the model
    BigLabel,   // the large result text
    Group,      // a group box (the model's group: hides and disables its controls)
    Panel,      // no window of its own: only the model's parent of its controls
    Tree,
    List,
    WaitPanel,  // the busy band
};

struct Rect {
    std::int32_t x = 0, y = 0, w = 0, h = 0;
};

struct Placement {
    SettingsControl control;
    ControlKind kind;
    std::string_view caption;  // a button's, box's or group's caption, or an edit's label
    Rect rect;
    std::int32_t labelX = 0;  // a labelled edit's label, left of the edit on its row
    std::int32_t labelW = 0;  // 0: no label
};

// Every control of the main window, parents (groups) before their controls.
[[nodiscard]] std::span<const Placement> MainWindowLayout();

// The status bar's three panels, their right edges at 96 DPI.
inline constexpr std::int32_t kStatusPanelWidths[3] = {360, 260, 50};

// A length at 96 DPI for `dpi`, rounded as the system scales dialog units.
[[nodiscard]] constexpr std::int32_t Scale(std::int32_t length, std::int32_t dpi) {
    const std::int64_t scaled = static_cast<std::int64_t>(length) * dpi;
    return static_cast<std::int32_t>(scaled >= 0 ? (scaled + kDesignDpi / 2) / kDesignDpi
                                                 : (scaled - kDesignDpi / 2) / kDesignDpi);
}
[[nodiscard]] Rect Scale(const Rect& rect, std::int32_t dpi);
// The label of a labelled edit.
[[nodiscard]] Rect LabelRect(const Placement& placement);

}  // namespace kmp::console::win32
