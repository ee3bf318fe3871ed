#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/layouts/device_records.h"
#include "win32_recorded_records.h"

namespace kmp::platform::win32 {
namespace {

namespace rec = test::win32_records;

std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Win32DeviceRecords, InterfaceDetailGivesThePath) {
    EXPECT_EQ(InterfacePathFromDetail(rec::kInterfaceDetail), "\\\\?\\usbstor#disk&ven_x#1&2#{53f56307}");
    EXPECT_EQ(rec::kInterfaceDetail[0], kInterfaceDetailCbSize);
    // A path without its terminating 0 ends with the bytes.
    EXPECT_EQ(InterfacePathFromDetail(std::span<const std::uint8_t>(rec::kInterfaceDetail, 10)), "\\\\?\\us");
    EXPECT_FALSE(InterfacePathFromDetail(std::span<const std::uint8_t>(rec::kInterfaceDetail, 4)));
    const std::uint8_t empty[] = {5, 0, 0, 0, 0, 'x'};
    EXPECT_FALSE(InterfacePathFromDetail(empty));
}

TEST(Win32DeviceRecords, PropertiesAsText) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> value;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"string", kRegSz, Text(std::string_view("{36fc9e60-c465}\\0007\0", 21)), "{36fc9e60-c465}\\0007"},
        {"expandable string", kRegExpandSz, Text(std::string_view("Disk drive\0", 11)), "Disk drive"},
        {"string list: the first, most specific ID", kRegMultiSz,
         Text(std::string_view("USBSTOR\\DiskKestrin\0USBSTOR\\Disk\0\0", 34)), "USBSTOR\\DiskKestrin"},
        {"no terminating 0", kRegSz, Text("Generic"), "Generic"},
        {"empty", kRegSz, Text(std::string_view("\0", 1)), std::nullopt},
        {"a number is no text", 4, {1, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PropertyText(c.type, c.value), c.expected) << c.name;
}

}  // namespace
}  // namespace kmp::platform::win32
