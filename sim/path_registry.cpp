/*
 * Maps device paths to a bridge and partition number, ignoring case: Key lowercases each path for
 * lookup, while the spelling given at registration is kept for PathsOf. Each public operation
 * holds the mutex throughout.
 */
#include "sim/path_registry.h"

#include <cctype>

namespace kmp::sim {

std::string PathRegistry::Key(const std::string& path) {
    std::string key = path;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void PathRegistry::Register(const std::string& path, SimBridge& bridge, std::uint32_t partitionNumber) {
    std::lock_guard lock(mutex_);
    // Registering a path again replaces its route. Only the bridge's address is stored, so
    // unregister its paths before it goes.
    routes_[Key(path)] = {path, PathRoute{&bridge, partitionNumber}};
}

void PathRegistry::Unregister(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_.erase(Key(path));
}

std::optional<PathRoute> PathRegistry::Find(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(Key(path));
    if (it == routes_.end()) return std::nullopt;
    return it->second.second;
}

std::vector<std::string> PathRegistry::PathsOf(const SimBridge& bridge) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [key, entry] : routes_) {
        if (entry.second.bridge == &bridge) out.push_back(entry.first);
    }
    return out;
}

}  // namespace kmp::sim
