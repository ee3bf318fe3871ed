/*
 * Stores copies of bench commands behind one mutex that every method takes, so recording and
 * reading may run on different threads. Readers get copies, which a later Record or Clear cannot
 * change.
 */
#include "sim/command_log.h"

#include <algorithm>

namespace kmp::sim {

void CommandLog::Record(LoggedCommand entry) {
    std::lock_guard lock(mutex_);
    // Cuts only this entry's payload; requestedLength is left alone, and entries already stored
    // are not trimmed when the limit changes.
    if (entry.dataOut.size() > dataCapture_) entry.dataOut.resize(dataCapture_);
    entries_.push_back(std::move(entry));
}

void CommandLog::SetDataCapture(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    dataCapture_ = bytes;
}

std::size_t CommandLog::DataCapture() const {
    std::lock_guard lock(mutex_);
    return dataCapture_;
}

std::vector<LoggedCommand> CommandLog::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<LoggedCommand> CommandLog::Matching(const std::vector<std::uint8_t>& cdbPrefix) const {
    std::lock_guard lock(mutex_);
    std::vector<LoggedCommand> out;
    for (const auto& e : entries_) {
        // The size test comes first because std::equal would read past a shorter CDB.
        if (e.cdb.size() >= cdbPrefix.size() &&
            std::equal(cdbPrefix.begin(), cdbPrefix.end(), e.cdb.begin())) {
            out.push_back(e);
        }
    }
    return out;
}

std::size_t CommandLog::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void CommandLog::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace kmp::sim
