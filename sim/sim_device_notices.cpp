/*
 * Keeps registered callbacks in a handle-ordered map and calls the matching ones directly on the
 * delivering thread with the mutex held, so a callback must not call back into this object:
 * std::mutex is not recursive.
 */
#include "sim/sim_device_notices.h"

namespace kmp::sim {

std::optional<platform::DeviceNoticeHandle> SimDeviceNotices::Register(platform::InterfaceClass interfaceClass,
                                                                       platform::DeviceNoticeCallback callback) {
    std::lock_guard lock(mutex_);
    // An empty callback is refused and uses up an armed failure as well, since both cases clear
    // the flag.
    if (failNext_ || !callback) {
        failNext_ = false;
        return std::nullopt;
    }
    const platform::DeviceNoticeHandle handle = next_++;
    entries_.emplace(handle, Entry{interfaceClass, std::move(callback)});
    return handle;
}

void SimDeviceNotices::Unregister(platform::DeviceNoticeHandle handle) {
    std::lock_guard lock(mutex_);
    // Erasing a handle that is not in the map has no effect, so a repeated call changes nothing.
    entries_.erase(handle);
}

void SimDeviceNotices::Send(platform::InterfaceClass interfaceClass, const platform::DeviceNotice& notice) {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, entry] : entries_) {
        if (entry.interfaceClass == interfaceClass) entry.callback(notice);
    }
}

void SimDeviceNotices::Broadcast(const platform::DeviceNotice& notice) {
    std::lock_guard lock(mutex_);
    for (const auto& [handle, entry] : entries_) entry.callback(notice);
}

std::size_t SimDeviceNotices::Registrations() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void SimDeviceNotices::FailNextRegistration() {
    std::lock_guard lock(mutex_);
    failNext_ = true;
}

}  // namespace kmp::sim
