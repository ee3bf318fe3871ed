/*
 * Folds a list of fault rules into one decision per command, repeatable for the same seed, rules
 * and commands. Add() appends rules and Decide() walks them in that order, under a mutex that also
 * guards the counters, the random engine and the open flag. MeetFault() and ChangeBytes() work on
 * the caller's data and take no lock.
 */
#include "sim/fault_injection.h"

#include <algorithm>

namespace kmp::sim {
namespace {

bool Matches(const FaultRule& rule, std::span<const std::uint8_t> cdb) {
    // The size test comes first because std::equal would otherwise read past the end of a short
    // cdb.
    return cdb.size() >= rule.cdbPrefix.size() &&
           std::equal(rule.cdbPrefix.begin(), rule.cdbPrefix.end(), cdb.begin());
}

bool IsFailure(FaultKind kind) {
    switch (kind) {
        case FaultKind::RequestFails:
        case FaultKind::CheckCondition:
        case FaultKind::Unplug:
            return true;
        case FaultKind::ShortTransfer:
        case FaultKind::ServiceTime:
            return false;
    }
    return false;
}

}  // namespace

std::optional<TransferFault> MeetFault(std::optional<TransferFault>& armed) {
    if (!armed || armed->times == 0) return std::nullopt;
    // Copied before the count drops, so times = 2 returns 2, then 1, then nullopt. A negative
    // count is never lowered and never runs out.
    const TransferFault met = *armed;
    if (armed->times > 0) --armed->times;
    return met;
}

void ChangeBytes(std::span<std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size(); i += 512) data[i] = static_cast<std::uint8_t>(data[i] ^ 0xA5);
}

FaultInjector::FaultInjector(std::uint64_t seed) : engine_(seed) {}

void FaultInjector::Add(FaultRule rule) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Armed{std::move(rule), 0});
}

void FaultInjector::Clear() {
    std::lock_guard lock(mutex_);
    // commands_, the engine and openFails_ keep their values, so an NthOverall rule added later
    // still counts from construction.
    rules_.clear();
}

void FaultInjector::SetOpenFails(bool fails) {
    std::lock_guard lock(mutex_);
    openFails_ = fails;
}

bool FaultInjector::OpenFails() const {
    std::lock_guard lock(mutex_);
    return openFails_;
}

FaultDecision FaultInjector::Decide(std::span<const std::uint8_t> cdb) {
    std::lock_guard lock(mutex_);
    const std::uint64_t index = ++commands_;
    FaultDecision decision;
    for (auto& armed : rules_) {
        const FaultRule& rule = armed.rule;
        bool hit = false;
        switch (rule.when) {
            case FaultWhen::NthOverall:
                hit = index == rule.nth;
                break;
            case FaultWhen::Every:
                hit = Matches(rule, cdb);
                break;
            case FaultWhen::Nth:
                // The short circuit counts only matching commands; with nth = 3, matches 1 and 2
                // pass and the third hits.
                hit = Matches(rule, cdb) && ++armed.matches == rule.nth;
                break;
            case FaultWhen::Random:
                // The draw happens for every matching command, so the sequence depends only on
                // the seed and the commands, not on which rules hit.
                hit = Matches(rule, cdb) &&
                      std::uniform_real_distribution<double>(0.0, 1.0)(engine_) < rule.probability;
                break;
        }
        if (!hit) continue;
        if (rule.kind == FaultKind::ServiceTime) {
            decision.extraServiceMs += rule.serviceMs;
            continue;
        }
        if (rule.kind == FaultKind::ShortTransfer) {
            // The smallest limit wins: 4096 and then 512 leaves 512.
            if (!decision.bytesLimit || rule.bytes < *decision.bytesLimit) decision.bytesLimit = rule.bytes;
            continue;
        }
        if (IsFailure(rule.kind) && !decision.failure) {
            decision.failure = rule.kind;
            decision.lastError = rule.lastError;
            // Replaces a limit set by an earlier ShortTransfer rule.
            if (rule.kind == FaultKind::Unplug) decision.bytesLimit = rule.bytes;
        }
    }
    return decision;
}

}  // namespace kmp::sim
