#pragma once
// A run console with no window: it keeps a record of what the run asked for, and calls the
// refresh and Safe Remove it is given (nothing when none). For tests and the bench runner.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "production/run_console.h"

namespace kmp {

class HeadlessRunConsole final : public RunConsole {
public:
    void MarkPortInUse(std::size_t slotIndex, bool inUse) override;
    void StartProgress() override;
    void ShowBusy() override;
    void StopBusy() override;
    void DispatchMessages() override;
    void PortListChanged() override;
    void SetSerialEdits(std::string_view stringA, std::string_view stringB, std::string_view string3) override;
    void ShowResultWindow(bool pass) override;
    void ShowStatusLabel(std::string_view text, std::uint32_t color) override;
    void ShowCcLabel(std::string_view text, std::uint32_t color) override;
    void RefreshDevices() override;
    void SafeRemove() override;

    std::function<void()> onRefresh;
    std::function<void()> onSafeRemove;
    std::function<void()> onDispatch;

    // One line per call except the frequent ones (dispatch, list rebuilds), oldest first,
    // e.g. "ShowResultWindow PASS".
    [[nodiscard]] std::vector<std::string> Calls() const;
    [[nodiscard]] int ListRebuilds() const;
    [[nodiscard]] int Dispatches() const;

private:
    void Record(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    int listRebuilds_ = 0;
    int dispatches_ = 0;
};

}  // namespace kmp
