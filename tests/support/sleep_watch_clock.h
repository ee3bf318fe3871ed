#pragma once
// A clock that passes everything to another one and shows a test each sleep first, on the
// sleeping thread, so that it can note it or change the bench at that moment.
#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace kmp::test {

class SleepWatchClock final : public platform::Clock {
public:
    using Watch = std::function<void(std::uint32_t ms)>;

    SleepWatchClock(platform::Clock& inner, Watch watch) : inner_(inner), watch_(std::move(watch)) {}

    std::uint64_t NowMs() override { return inner_.NowMs(); }
    std::uint64_t NowUs() override { return inner_.NowUs(); }
    void SleepMs(std::uint32_t ms) override {
        watch_(ms);
        inner_.SleepMs(ms);
    }
    void AttachThread() override { inner_.AttachThread(); }
    void DetachThread() override { inner_.DetachThread(); }
    void BeginBlocking() override { inner_.BeginBlocking(); }
    void EndBlocking() override { inner_.EndBlocking(); }

private:
    platform::Clock& inner_;
    Watch watch_;
};

}  // namespace kmp::test
