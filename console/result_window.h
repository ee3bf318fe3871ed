#pragma once
// The PASS/FAIL window's state and the busy animation of the wait panel. The animation is a
// window timer: every tick draws one frame on the window thread, so nothing draws from another
// thread and nothing frees itself.
#include <cstdint>

namespace kmp::console {

class ResultWindow {
public:
    // Shown with "PASS" (green) or "FAIL" (red), one of the two labels at a time.
    void ShowResult(bool pass) {
        visible_ = true;
        pass_ = pass;
        ++shows_;
    }
    void Hide() { visible_ = false; }
    [[nodiscard]] bool Visible() const { return visible_; }
    [[nodiscard]] bool PassShown() const { return visible_ && pass_; }
    [[nodiscard]] bool FailShown() const { return visible_ && !pass_; }
    [[nodiscard]] std::int32_t Shows() const { return shows_; }

private:
    bool visible_ = false;
    bool pass_ = false;
    std::int32_t shows_ = 0;
};

inline constexpr std::int32_t kBusyFrameMs = 10;
inline constexpr std::int32_t kBusyBandPeriod = 240;  // the picture repeats every 240 pixels
inline constexpr std::int32_t kBusyStep = 2;

class BusyAnimation {
public:
    void Start() {
        running_ = true;
        x_ = -kBusyBandPeriod;
    }
    void Stop() { running_ = false; }
    // One frame: drawn at the current position, then the band moves on.
    void Tick() {
        if (!running_) return;
        lastDrawnX_ = x_;
        ++frames_;
        x_ += kBusyStep;
        if (x_ > 0) x_ = -kBusyBandPeriod;
    }
    [[nodiscard]] bool Running() const { return running_; }
    [[nodiscard]] std::int32_t X() const { return x_; }
    [[nodiscard]] std::int32_t LastDrawnX() const { return lastDrawnX_; }
    [[nodiscard]] std::int32_t Frames() const { return frames_; }

private:
    bool running_ = false;
    std::int32_t x_ = -kBusyBandPeriod;
    std::int32_t lastDrawnX_ = -kBusyBandPeriod;
    std::int32_t frames_ = 0;
};

}  // namespace kmp::console
