#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim/chip_models.h"

namespace kmp::sim {
namespace {

TEST(ChipModels, EveryRowIsUsable) {
    std::set<std::string_view> names;
    ASSERT_FALSE(ChipModels().empty());
    for (const ChipModel& m : ChipModels()) {
        SCOPED_TRACE(std::string(m.name));
        EXPECT_TRUE(names.insert(m.name).second) << "duplicate name";
        EXPECT_FALSE(m.inquiryVendor.empty());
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
            EXPECT_NE(r.address, 0x720F) << "720Fh is computed from the drives";
        }
        EXPECT_EQ(FindChipModel(m.name), &m);
    }
    EXPECT_EQ(FindChipModel("no such model"), nullptr);
}

}  // namespace
}  // namespace kmp::sim
