#include "sim/virtual_clock.h"

#include <algorithm>
#include <chrono>

namespace kmp::sim {
namespace {

// How often a lock waiter looks for a lock let go by a thread outside time (host time).
constexpr std::chrono::milliseconds kLockPollHostTime{5};

}  // namespace

std::uint64_t VirtualClock::NowMs() { return NowUs() / 1000; }

std::uint64_t VirtualClock::NowUs() {
    std::lock_guard lock(mutex_);
    return nowUs_;
}

void VirtualClock::SleepMs(std::uint32_t ms) { SleepUs(std::uint64_t{ms} * 1000); }

void VirtualClock::SleepUs(std::uint64_t us) {
    std::unique_lock lock(mutex_);
    auto it = participants_.find(std::this_thread::get_id());
    if (it == participants_.end()) {
        // Alone in time: the sleep is the time that passes.
        nowUs_ += us;
        StepLocked();
        return;
    }
    Participant& self = it->second;
    self.state = State::Sleeping;
    self.wakeUs = nowUs_ + us;
    StoppedLocked();
    wake_.wait(lock, [&self] { return self.state == State::Running; });
}

void VirtualClock::AdvanceUs(std::uint64_t us) {
    std::lock_guard lock(mutex_);
    nowUs_ += us;
    StoppedLocked();
}

void VirtualClock::AttachThread() {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = participants_.try_emplace(std::this_thread::get_id());
    if (inserted) it->second.order = nextOrder_++;
    ++it->second.attachDepth;
}

void VirtualClock::DetachThread() {
    std::lock_guard lock(mutex_);
    auto it = participants_.find(std::this_thread::get_id());
    if (it == participants_.end() || --it->second.attachDepth > 0) return;
    participants_.erase(it);
    StoppedLocked();
}

void VirtualClock::BeginBlocking() {
    std::lock_guard lock(mutex_);
    auto it = participants_.find(std::this_thread::get_id());
    if (it == participants_.end()) return;
    if (it->second.blockDepth++ == 0) {
        it->second.state = State::Blocked;
        StoppedLocked();
    }
}

void VirtualClock::EndBlocking() {
    std::lock_guard lock(mutex_);
    auto it = participants_.find(std::this_thread::get_id());
    if (it == participants_.end() || it->second.blockDepth == 0) return;
    // No StepLocked here: a thread that becomes Running can only hold time still, never let it
    // move.
    if (--it->second.blockDepth == 0) it->second.state = State::Running;
}

void VirtualClock::WaitForLock(std::unique_lock<std::mutex>& lock) {
    std::unique_lock guard(mutex_);
    auto it = participants_.find(std::this_thread::get_id());
    if (it == participants_.end() || it->second.blockDepth > 0) {
        // Outside time, or already counted as blocked: a plain wait.
        guard.unlock();
        lock.lock();
        return;
    }
    Participant& self = it->second;
    self.waitSince = nextWaiter_++;
    self.state = State::WaitingLock;
    StoppedLocked();
    for (;;) {
        if (!wake_.wait_for(guard, kLockPollHostTime, [&self] { return self.state == State::Running; })) {
            // No turn came. A thread outside time may have let the lock go; take it only while
            // no participant runs, so a participant's schedule cannot depend on it.
            const bool anyoneRuns = std::any_of(participants_.begin(), participants_.end(),
                                                [](const auto& entry) { return entry.second.state == State::Running; });
            if (!anyoneRuns && lock.try_lock()) {
                self.state = State::Running;
                return;
            }
            continue;
        }
        // Our turn: nobody else runs. A holder that sleeps still has it; then wait for the
        // next turn, which comes once another participant has run.
        if (lock.try_lock()) return;
        self.state = State::WaitingLock;
        StepLocked();
    }
}

std::size_t VirtualClock::ParticipantCount() {
    std::lock_guard lock(mutex_);
    return participants_.size();
}

void VirtualClock::StoppedLocked() {
    ++runs_;
    StepLocked();
}

void VirtualClock::StepLocked() {
    for (;;) {
        Participant* earliest = nullptr;
        Participant* waiter = nullptr;
        for (auto& [id, p] : participants_) {
            if (p.state == State::Running) return;  // someone still works: time stands
            if (p.state == State::WaitingLock && p.triedAt != runs_ &&
                (waiter == nullptr || p.waitSince < waiter->waitSince)) {
                waiter = &p;
            }
            if (p.state != State::Sleeping) continue;
            if (earliest == nullptr || p.wakeUs < earliest->wakeUs ||
                (p.wakeUs == earliest->wakeUs && p.order < earliest->order)) {
                earliest = &p;
            }
        }
        if (waiter != nullptr) {
            // Only a thread that ran since the waiter's last try can have let its lock go.
            waiter->triedAt = runs_;
            waiter->state = State::Running;
            wake_.notify_all();
            return;
        }
        if (earliest == nullptr) return;  // everyone blocked, or nobody attached
        if (earliest->wakeUs > nowUs_) {
            nowUs_ = earliest->wakeUs;
            continue;
        }
        earliest->state = State::Running;
        wake_.notify_all();
        return;
    }
}

}  // namespace kmp::sim
