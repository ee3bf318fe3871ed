#pragma once
// What the production run needs of the main window, so that the engine runs with or without
// one: the console model implements it, and a headless host stands in for tests and the bench
// runner. Every call comes from the window thread.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "production/settings_view.h"  // kColorBlue, kColorRed

namespace kmp {

class RunConsole {
public:
    virtual ~RunConsole() = default;

    // The port's node in the port tree: in use (image 1) or not (image 0).
    virtual void MarkPortInUse(std::size_t slotIndex, bool inUse) = 0;
    // Progress bar shown at 0 of 100, overall progress 0, the third status panel "0%".
    virtual void StartProgress() = 0;
    // The wait panel brought to the front and shown, and the busy animation started.
    virtual void ShowBusy() = 0;
    virtual void StopBusy() = 0;
    // Runs the window messages that are waiting (timers, paints, the operator's clicks).
    virtual void DispatchMessages() = 0;
    // A port record changed: the port list is rebuilt from the table.
    virtual void PortListChanged() = 0;
    // The serial-number edits after the run's advances.
    virtual void SetSerialEdits(std::string_view stringA, std::string_view stringB, std::string_view string3) = 0;
    // The large PASS/FAIL window.
    virtual void ShowResultWindow(bool pass) = 0;
    virtual void ShowStatusLabel(std::string_view text, std::uint32_t color) = 0;
    // The Type-C fixture mode's side label; `color` 0 keeps its font colour.
    virtual void ShowCcLabel(std::string_view text, std::uint32_t color) = 0;
    // The device refresh that follows a start the run gave up.
    virtual void RefreshDevices() = 0;
    // Ejects the devices of the run.
    virtual void SafeRemove() = 0;
};

}  // namespace kmp
