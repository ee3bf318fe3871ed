/*
 * Turns each console request into a text line or a counter, all guarded by one mutex, so that a
 * test can read them while the run goes on. Named calls go through Record; dispatches and list
 * rebuilds are only counted, and the readers return copies taken under the lock. A hook runs on
 * the calling thread, after its call has been noted.
 */
#include "production/run_console_headless.h"

#include <cstdio>
#include <utility>

namespace kmp {

void HeadlessRunConsole::Record(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
}

void HeadlessRunConsole::MarkPortInUse(std::size_t slotIndex, bool inUse) {
    Record("MarkPortInUse " + std::to_string(slotIndex) + (inUse ? " 1" : " 0"));
}
void HeadlessRunConsole::StartProgress() { Record("StartProgress"); }
void HeadlessRunConsole::ShowBusy() { Record("ShowBusy"); }
void HeadlessRunConsole::StopBusy() { Record("StopBusy"); }

void HeadlessRunConsole::DispatchMessages() {
    {
        std::lock_guard lock(mutex_);
        ++dispatches_;
    }
    // Called with the lock released: the mutex is not recursive, so a hook that calls back into
    // this console or reads Calls() would otherwise deadlock.
    if (onDispatch) onDispatch();
}

void HeadlessRunConsole::PortListChanged() {
    std::lock_guard lock(mutex_);
    ++listRebuilds_;
}

void HeadlessRunConsole::SetSerialEdits(std::string_view stringA, std::string_view stringB,
                                        std::string_view string3) {
    Record("SetSerialEdits " + std::string(stringA) + "|" + std::string(stringB) + "|" + std::string(string3));
}

void HeadlessRunConsole::ShowResultWindow(bool pass) { Record(pass ? "ShowResultWindow PASS" : "ShowResultWindow FAIL"); }

namespace {
std::string ColorText(std::uint32_t color) {
    char text[16];
    // Six digits is the least width, so 0xFF gives "0000FF"; a full 32-bit value takes eight
    // digits and still fits the buffer.
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(color));
    return text;
}
}  // namespace

void HeadlessRunConsole::ShowStatusLabel(std::string_view text, std::uint32_t color) {
    Record("ShowStatusLabel " + std::string(text) + " " + ColorText(color));
}

void HeadlessRunConsole::ShowCcLabel(std::string_view text, std::uint32_t color) {
    Record("ShowCcLabel " + std::string(text) + " " + ColorText(color));
}

void HeadlessRunConsole::RefreshDevices() {
    Record("RefreshDevices");
    if (onRefresh) onRefresh();
}

void HeadlessRunConsole::SafeRemove() {
    Record("SafeRemove");
    if (onSafeRemove) onSafeRemove();
}

std::vector<std::string> HeadlessRunConsole::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int HeadlessRunConsole::ListRebuilds() const {
    std::lock_guard lock(mutex_);
    return listRebuilds_;
}

int HeadlessRunConsole::Dispatches() const {
    std::lock_guard lock(mutex_);
    return dispatches_;
}

}  // namespace kmp
