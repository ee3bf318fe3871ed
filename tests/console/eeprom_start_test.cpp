// The image built at START on the window's settings and controls.
#include <gtest/gtest.h>

#include "console/console_model.h"
#include "platform/services.h"
#include "production/eeprom_builder.h"
#include "sim/sim_dialogs.h"

namespace kmp::console {
namespace {

using C = SettingsControl;

class EEPROMStartTest : public ::testing::Test {
protected:
    EEPROMStartTest() : services_(platform::Services{.dialogs = &dialogs_}) {
        form.EEPROMFamily = 1;
        form.FirstChipCodeRev = 0x0204;
        form.Setting.VenderID = "1234";
        form.Setting.ProductID = "5678";
        form.Setting.StringA = "Maker";
        form.Setting.StringB = "Disk";
        form.Setting.String3 = "1";
        model.SetText(C::StringAEdit, "Maker");
        model.SetText(C::StringBEdit, "Disk");
    }

    sim::SimDialogs dialogs_;
    platform::ScopedServices services_;
    MainForm form;
    ConsoleModel model{form};
};

// What an earlier type left in the window's image does not reach a device.
TEST_F(EEPROMStartTest, TheSameSettingsGiveTheSameImageWhateverWasShownBefore) {
    model.Choose(C::EEPROMType, 0);
    ASSERT_EQ(BuildEEPROMImageAtStart(form, model), 1);
    const EEPROMImage fresh = form.Setting.Image;

    model.Choose(C::EEPROMType, 2);  // Type 3 writes String A's header at 12-13
    ASSERT_NE(form.Setting.Image[12], 0);
    model.Choose(C::EEPROMType, 0);
    ASSERT_EQ(BuildEEPROMImageAtStart(form, model), 1);
    EXPECT_EQ(form.Setting.Image, fresh);
    EXPECT_EQ(form.Setting.Image[12], 0);
}

TEST_F(EEPROMStartTest, AVidThatCannotBeConvertedStopsStartWithAMessage) {
    model.Choose(C::EEPROMType, 2);
    form.Setting.VenderID = "12G4";
    EXPECT_EQ(BuildEEPROMImageAtStart(form, model), 0);
    ASSERT_EQ(dialogs_.Messages().size(), 1U);
    EXPECT_EQ(dialogs_.Messages()[0].text, "The VID \"12G4\" is not a hexadecimal number!");
    EXPECT_EQ(dialogs_.Messages()[0].caption, "Error");
    EXPECT_EQ(form.Setting.Image[0], 0);  // no stale or half-made ID bytes
    EXPECT_EQ(form.Setting.Image[1], 0);
}

TEST_F(EEPROMStartTest, MapToSerialCountsOnlyWhileItsBoxIsShown) {
    model.Choose(C::EEPROMType, 0);
    model.SetText(C::StringAEdit, "1A2B");
    form.Setting.StringA = "1A2B";
    model.SetChecked(C::StrA2SNChk, true);
    ASSERT_EQ(BuildEEPROMImageAtStart(form, model), 1);
    EXPECT_EQ(form.Setting.Image[16], 0x0A);
    EXPECT_EQ(form.Setting.StringA.View(), "000000001A2B");

    form.Setting.StringA = "1A2B";
    model.Choose(C::EEPROMType, 1);  // the box is hidden outside Type 1
    ASSERT_EQ(BuildEEPROMImageAtStart(form, model), 1);
    EXPECT_EQ(form.Setting.StringA.View(), "1A2B");
    EXPECT_EQ(form.Setting.Image[6], 0x0A);
}

}  // namespace
}  // namespace kmp::console
