/*
 * Checks the table of chip models twice: first as data, then through a bridge built from each row.
 * The first test holds rows to the field widths and naming rules that the replies depend on. The
 * second sends INQUIRY, info block, revision tag and chip ID commands and compares the answers
 * with the row, so a new row is covered by both without further code.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/bench.h"
#include "sim/chip_models.h"
#include "send_helper.h"

namespace kmp::sim {
namespace {

TEST(ChipModels, EveryRowIsUsable) {
    std::set<std::string_view> names;
    ASSERT_FALSE(ChipModels().empty());
    for (const ChipModel& m : ChipModels()) {
        SCOPED_TRACE(std::string(m.name));
        // A set refuses a second equal entry. Names must be unique because a lookup by name can
        // return only one row.
        EXPECT_TRUE(names.insert(m.name).second) << "duplicate name";
        EXPECT_FALSE(m.inquiryVendor.empty());
        // INQUIRY has fixed fields of 8 bytes for the vendor, 16 for the product and 4 for the
        // revision; longer text would not fit.
        EXPECT_LE(m.inquiryVendor.size(), 8u);
        EXPECT_LE(m.inquiryProduct.size(), 16u);
        EXPECT_LE(m.inquiryRevision.size(), 4u);
        if (!m.modelTag.empty()) {
            EXPECT_EQ(m.modelTag.size(), 4u);
            EXPECT_EQ(m.modelTag[0], 'd');
        }
        EXPECT_LE(m.revisionTag.size(), 8u);
        if (!m.revisionTag.empty() && !m.modelTag.empty()) {
            EXPECT_EQ(m.revisionTag.substr(0, 4), m.modelTag) << "revision tag starts with the model tag";
        }
        if (m.hasInfoBlock) {
            EXPECT_EQ(m.infoBlock[0], 0xF4);
            EXPECT_EQ(m.infoBlock[1], 0xE7);
            // Bytes 8-11 are ASCII digits, and the first three repeat the model tag without its
            // letter: d768 needs 7, 6, 8 in bytes 8-10.
            for (int i = 8; i <= 11; ++i) {
                EXPECT_TRUE(m.infoBlock[i] >= '0' && m.infoBlock[i] <= '9') << "byte " << i;
            }
            if (!m.modelTag.empty()) {
                EXPECT_EQ(std::string(m.infoBlock.begin() + 8, m.infoBlock.begin() + 11),
                          std::string(m.modelTag.substr(1)));
            }
        }
        std::set<std::uint16_t> addresses;
        for (const RegisterDefault& r : m.registerDefaults) {
            EXPECT_TRUE(addresses.insert(r.address).second) << "register " << r.address << " twice";
            // A default here would clash with the value the bridge derives from its attached
            // drives.
            EXPECT_NE(r.address, 0x720F) << "720Fh is computed from the drives";
        }
        // Compares addresses, not contents: the lookup must return the table's own row, so the
        // table has to stay in place between calls.
        EXPECT_EQ(FindChipModel(m.name), &m);
    }
    EXPECT_EQ(FindChipModel("no such model"), nullptr);
}

}  // namespace
}  // namespace kmp::sim

// Every row reaches the wire where a host looks for it: the tag at INQUIRY 36-39, the info
// block (or a rejection), the revision tag and the chip ID register.
namespace kmp::sim {
namespace {

TEST(ChipModels, EveryRowAnswersTheIdentificationCommands) {
    for (const ChipModel& m : ChipModels()) {
        SCOPED_TRACE(std::string(m.name));
        Bench bench;
        BridgeConfig config = testing::DiskBridge("ID");
        config.model = std::string(m.name);
        auto& bridge = bench.AddBridge(config);
        const std::string path = bridge.InterfacePath();

        // 40 bytes reach just past the standard 36, taking in the tag at 36-39.
        std::uint8_t inquiry[40] = {};
        ASSERT_TRUE(testing::Good(testing::Send(bench, path, {0x12, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0},
                                                platform::DataDirection::In, inquiry)));
        std::string tag(reinterpret_cast<const char*>(inquiry + 36), 4);
        if (!m.modelTag.empty()) {
            EXPECT_EQ(tag, m.modelTag);
        }

        std::uint8_t info[16] = {};
        const auto sent = testing::Send(bench, path, {0xE0, 0xF4, 0xE7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                        platform::DataDirection::In, info);
        if (m.hasInfoBlock) {
            ASSERT_TRUE(testing::Good(sent));
            EXPECT_EQ(info[0], 0xF4);
            // Bytes 2-5 are left out of the comparison with the table, since the block sent on the
            // wire carries the bridge's own USB vendor ID, high byte first, in bytes 2 and 3.
            EXPECT_TRUE(std::equal(info + 6, info + 16, m.infoBlock.begin() + 6));
            EXPECT_EQ(info[2] << 8 | info[3], bridge.Usb().vendorId);
        } else {
            EXPECT_EQ(sent.result.scsiStatus, kStatusCheckCondition);
        }

        std::uint8_t revision[40] = {};
        const auto rev = testing::Send(bench, path, {0xFF, 0x04, 0x30, 0x08, 0, 0, 0, 0, 0, 0, 0, 0},
                                       platform::DataDirection::In, revision);
        if (!m.revisionTag.empty()) {
            ASSERT_TRUE(testing::Good(rev));
            // Only as many bytes as the tag has are compared, so whatever follows it in the reply
            // does not matter.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(revision), m.revisionTag.size()), m.revisionTag);
        }

        std::uint8_t chipId[2] = {};
        ASSERT_TRUE(testing::Good(testing::Send(bench, path, {0xDF, 0x10, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0xFF},
                                                platform::DataDirection::In, chipId)));
        // Two bytes are requested, but only the first is held against the table.
        EXPECT_EQ(chipId[0], m.chipId[0]);
    }
}

}  // namespace
}  // namespace kmp::sim
