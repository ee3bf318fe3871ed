#pragma once
// Which bridge a device path leads to. Paths compare without regard to case, as on the
// original platform; aliases (volume paths) lead to the same bridge as its interface path.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kmp::sim {

class SimBridge;

struct PathRoute {
    SimBridge* bridge = nullptr;  // not owned: bridges live as long as the bench
    std::uint32_t partitionNumber = 0;
};

class PathRegistry {
public:
    void Register(const std::string& path, SimBridge& bridge, std::uint32_t partitionNumber = 0);
    void Unregister(const std::string& path);
    std::optional<PathRoute> Find(const std::string& path) const;
    std::vector<std::string> PathsOf(const SimBridge& bridge) const;

private:
    static std::string Key(const std::string& path);
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, PathRoute>> routes_;
};

}  // namespace kmp::sim
