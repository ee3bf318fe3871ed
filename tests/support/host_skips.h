#pragma once
// What only some hosts can do; a test that needs it skips elsewhere with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kmp::test {

inline constexpr bool kWindowsHost = std::filesystem::path::preferred_separator == L'\\';

// The Linux check and format tools (sfdisk, sgdisk, mkfs, fsck, blkid) run on a Linux host
// where they are installed.
inline bool LinuxToolPresent(const std::string& tool) {
    if (kWindowsHost) return false;
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(folder + tool), ec)) return true;
    }
    return false;
}

}  // namespace kmp::test

#define KMP_SKIP_WITHOUT_LINUX_TOOL(tool) \
    if (!::kmp::test::LinuxToolPresent(tool)) GTEST_SKIP() << (tool) << ", a Linux tool, is not on this host"
#define KMP_SKIP_ON_WINDOWS(reason) \
    if (::kmp::test::kWindowsHost) GTEST_SKIP() << "not on Windows: " << (reason)
