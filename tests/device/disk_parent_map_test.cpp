// The path form of a drive's instance ID and where it may match inside an interface path.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/disk_parent_map.h"

namespace kmp {
namespace {

TEST(PathForm, CutsTheEnumeratorAndTurnsSeparatorsIntoHashes) {
    struct Case {
        const char* id;
        std::optional<std::string> form;
    };
    const Case cases[] = {
        {"USBSTOR\\DISK&VEN_X&PROD_Y&REV_1.00\\0123&0", "disk&ven_x&prod_y&rev_1.00#0123&0"},
        {"SCSI\\DISK&VEN_NVME&PROD_SSD\\4&1A2B&0&000000", "disk&ven_nvme&prod_ssd#4&1a2b&0&000000"},
        {"USBSTOR\\CDROM&VEN_A/B&PROD_C\\S/N&0", "cdrom&ven_a#b&prod_c#s#n&0"},
        {"USBSTOR\\DISK\\A\\B", "disk#a\\b"},  // only the first backslash becomes '#'
        {"usbstor\\disk&ven_x\\0123&0", std::nullopt},  // the enumerator is compared with case
        {"Scsi\\disk\\1", std::nullopt},
        {"USB\\VID_3A9B&PID_5A01\\0123", std::nullopt},
        {"USBSTOR\\", std::nullopt},
        {"USBSTOR", std::nullopt},
        {"SCSI\\", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PathFormOf(c.id), c.form) << c.id;
    // Long IDs are taken whole: nothing is cut from the form.
    EXPECT_EQ(PathFormOf("USBSTOR\\DISK\\" + std::string(400, 'A')), "disk#" + std::string(400, 'a'));
}

TEST(PathForm, MatchesOnlyWholePiecesOfThePath) {
    const std::string path = "\\\\?\\usbstor#disk&ven_x&prod_y&rev_1.00#0123&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    struct Case {
        const char* form;
        bool matches;
    };
    const Case cases[] = {
        {"disk&ven_x&prod_y&rev_1.00#0123&0", true},
        {"DISK&VEN_X&PROD_Y&REV_1.00#0123&0", true},  // letters without regard to case
        {"disk&ven_x&prod_y&rev_1.00#123&0", false},
        {"disk&ven_x&prod_y&rev_1.00#0123&", false},
        {"isk&ven_x&prod_y&rev_1.00#0123&0", false},
        {"0", false},
        {"0123&0", true},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathHoldsPathForm(path, c.form), c.matches) << c.form;
    EXPECT_TRUE(PathHoldsPathForm("a#x#b#x#", "x"));
    EXPECT_FALSE(PathHoldsPathForm("a#xx#b", "x"));
}

}  // namespace
}  // namespace kmp
