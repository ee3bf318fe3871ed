#pragma once
// Images built into the program, found by type and name (the firmware images of type "FW").
// A provider hands out a copy of the whole image; nothing it returns is changed by the caller.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kmp::platform {

class Resources {
public:
    virtual ~Resources() = default;
    // The whole resource; nullopt when the program holds none of that type and name.
    virtual std::optional<std::vector<std::uint8_t>> Load(std::string_view type, std::string_view name) = 0;
};

// A program without built-in images.
class NoResources final : public Resources {
public:
    std::optional<std::vector<std::uint8_t>> Load(std::string_view, std::string_view) override { return std::nullopt; }
};

}  // namespace kmp::platform
