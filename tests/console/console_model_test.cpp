// The console model: own control states, reactions on changes made from code, and the EEPROM
// controls' reactions it runs on the main form.
#include <gtest/gtest.h>

#include "console/console_model.h"
#include "platform/services.h"
#include "sim/sim_dialogs.h"

namespace kmp::console {
namespace {

using C = SettingsControl;

class ConsoleModelTest : public ::testing::Test {
protected:
    ConsoleModelTest() : services_(platform::Services{.dialogs = &dialogs_}) {}

    MainForm form;
    ConsoleModel model{form};
    sim::SimDialogs dialogs_;
    platform::ScopedServices services_;
};

TEST_F(ConsoleModelTest, ReactionsRunOnEveryChangeFromCodeAndOnlyOnAChange) {
    int clicks = 0;
    int changes = 0;
    model.SetClickReaction(C::FWUpdateCheckBox, [&] { ++clicks; });
    model.SetChangeReaction(C::VendorIDEdit, [&] { ++changes; });

    model.SetChecked(C::FWUpdateCheckBox, true);
    model.SetChecked(C::FWUpdateCheckBox, true);
    model.Click(C::FWUpdateCheckBox);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(model.IsChecked(C::FWUpdateCheckBox));

    model.SetText(C::VendorIDEdit, "12");
    model.SetText(C::VendorIDEdit, "12");
    model.SetMaxLength(C::VendorIDEdit, 4);
    model.Type(C::VendorIDEdit, "123456");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(model.Text(C::VendorIDEdit), "1234");
}

TEST_F(ConsoleModelTest, AReactionMayReplaceItselfWhileItRuns) {
    int runs = 0;
    model.SetClickReaction(C::cbCloneProduct, [&] {
        ++runs;
        model.SetClickReaction(C::cbCloneProduct, {});
    });
    model.Click(C::cbCloneProduct);
    model.Click(C::cbCloneProduct);
    EXPECT_EQ(runs, 1);
}

TEST_F(ConsoleModelTest, ListSelectionStaysInsideItsEntries) {
    model.SetItems(C::EEPROMType, {"Normal", "Type 3"});
    EXPECT_EQ(model.ItemIndex(C::EEPROMType), -1);
    model.SetItemIndex(C::EEPROMType, 2);
    EXPECT_EQ(model.ItemIndex(C::EEPROMType), 1);
    model.SetItemIndex(C::EEPROMType, -1);
    EXPECT_EQ(model.ItemIndex(C::EEPROMType), -1);
}

TEST_F(ConsoleModelTest, ControlsKeepTheirOwnFlags) {
    model.SetVisible(C::FirmwareGroup, false);
    EXPECT_TRUE(model.IsVisible(C::FWCheckBox));  // a hidden group leaves its boxes as they were
    EXPECT_FALSE(model.IsVisible(C::FirmwareGroup));
}

// Choosing a type runs the type change on the form: layout, template and the controls.
TEST_F(ConsoleModelTest, TypeChoiceSetsTheLayoutAndTheControlsOfTheType) {
    form.EEPROMFamily = 1;
    model.Choose(C::EEPROMType, 0);
    EXPECT_EQ(form.Setting.TableType, 1);
    EXPECT_EQ(form.Setting.Layout.VidOffset, 8);
    EXPECT_EQ(form.Setting.Image[0], 0x12);  // the Type 1 template's device descriptor head
    EXPECT_TRUE(model.IsVisible(C::StrA2SNChk));
    EXPECT_FALSE(model.IsVisible(C::StrA2DiskStrChk));
    EXPECT_FALSE(model.IsVisible(C::SerialOptionsPanel));

    model.Choose(C::EEPROMType, 2);
    EXPECT_EQ(form.Setting.TableType, 3);
    EXPECT_EQ(form.Setting.StringEncoding, 3);
    EXPECT_FALSE(model.IsVisible(C::StrA2SNChk));
    EXPECT_TRUE(model.IsVisible(C::StrA2DiskStrChk));
    EXPECT_TRUE(model.IsVisible(C::SerialOptionsPanel));
    EXPECT_TRUE(model.IsEnabled(C::String3Edit));

    form.EEPROMFamily = 2;
    model.SetItems(C::EEPROMType, {"Normal", "Type 3"});
    model.Choose(C::EEPROMType, 0);
    EXPECT_EQ(form.Setting.Image[126], kChip745Mark[0]);
    EXPECT_FALSE(model.IsVisible(C::StrA2DiskStrChk));
    model.Choose(C::EEPROMType, 1);
    EXPECT_TRUE(model.IsVisible(C::StrA2DiskStrChk));
}

TEST_F(ConsoleModelTest, MapToSerialRaisesTheHexDigitsAndRefusesOtherText) {
    form.EEPROMFamily = 1;
    model.Choose(C::EEPROMType, 0);
    model.SetText(C::StringAEdit, "1a2b");
    model.Click(C::StrA2SNChk);
    EXPECT_EQ(model.Text(C::StringAEdit), "1A2B");
    EXPECT_TRUE(model.State(C::StringAEdit).hexKeyFilter);
    EXPECT_TRUE(model.IsVisible(C::StrAAutoInc));
    EXPECT_EQ(form.Setting.Image[14], 0x01);
    EXPECT_EQ(form.Setting.Image[16], 0x0A);
    EXPECT_TRUE(dialogs_.Messages().empty());

    model.Click(C::StrA2SNChk);
    EXPECT_EQ(form.Setting.Image[14], 0x0A);
    EXPECT_EQ(form.Setting.Image[16], 0x05);
    model.SetText(C::StringAEdit, "Maker");
    model.Click(C::StrA2SNChk);
    ASSERT_EQ(dialogs_.Messages().size(), 1U);
    EXPECT_EQ(dialogs_.Messages()[0].text, "Error Serial Number content (0-9 a-f A-F)!");
}

TEST_F(ConsoleModelTest, MapToHddStringComposesAndSplitsStringA) {
    form.EEPROMFamily = 1;
    model.Choose(C::EEPROMType, 2);
    model.SetText(C::StringAEdit, "");
    model.SetText(C::VendorStrEdit, "ACME");
    model.SetText(C::ProdStrEdit, "Disk");
    model.Click(C::StrA2DiskStrChk);
    EXPECT_EQ(model.Text(C::StringAEdit), "ACME    Disk");
    EXPECT_FALSE(model.IsVisible(C::StringAEdit));
    EXPECT_TRUE(model.IsVisible(C::VendorStrEdit));
    EXPECT_EQ(form.Setting.Image[10] & 0x0A, 0x0A);

    model.SetText(C::StringAEdit, "VENDOR12Product text");
    model.Click(C::StrA2DiskStrChk);  // off: String A from the inquiry texts
    EXPECT_EQ(model.Text(C::StringAEdit), "ACME    Disk");
    model.SetText(C::StringAEdit, "VENDOR12Product text");
    model.Click(C::StrA2DiskStrChk);  // on with a text: split into the inquiry edits
    EXPECT_EQ(model.Text(C::VendorStrEdit), "VENDOR12");
    EXPECT_EQ(model.Text(C::ProdStrEdit), "Product text");
    EXPECT_EQ(form.Setting.Image[10] & 0x0A, 0x0A);
    model.Click(C::StrA2DiskStrChk);
    EXPECT_EQ(form.Setting.Image[10] & 0x0A, 0x00);
}

TEST_F(ConsoleModelTest, SourceControlBoxesGovernTheirEditsOnlyWhileShownAndEnabled) {
    struct Row {
        C box;
        std::vector<C> edits;
    };
    const std::vector<Row> rows = {{C::InquirySosctlchk, {C::VendorStrEdit, C::ProdStrEdit, C::StrALabel}},
                                   {C::ManuProdSosctlchk, {C::StringBEdit, C::StringCEdit}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(ControlName(row.box)));
        model.SetChecked(row.box, true);
        model.SetChecked(row.box, false);  // shown, enabled, unchecked: the edits are off
        for (const C edit : row.edits) EXPECT_FALSE(model.IsEnabled(edit));
        model.Click(row.box);
        for (const C edit : row.edits) EXPECT_TRUE(model.IsEnabled(edit));
        model.Click(row.box);
        model.SetVisible(row.box, false);
        if (row.box == C::InquirySosctlchk) model.InquirySosctlchkClick();
        else model.ManuProdSosctlchkClick();
        for (const C edit : row.edits) EXPECT_TRUE(model.IsEnabled(edit));
    }
}

}  // namespace
}  // namespace kmp::console
