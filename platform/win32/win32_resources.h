#pragma once
// Images built into the program file (FindResourceA and its siblings), the given provider
// answering for any the file does not hold.
#include "platform/resources.h"

namespace kmp::platform::win32 {

class Win32Resources final : public Resources {
public:
    explicit Win32Resources(Resources& fallback) : fallback_(fallback) {}
    std::optional<std::vector<std::uint8_t>> Load(std::string_view type, std::string_view name) override;

private:
    Resources& fallback_;
};

}  // namespace kmp::platform::win32
