// The console model: own control states, reactions on changes made from code, and the EEPROM
// controls' reactions it runs on the main form.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console_model.h"
#include "production/eeprom_builder.h"
#include "platform/services.h"
#include "sim/sim_dialogs.h"

// The tables name only the fields a row changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kmp::console {
namespace {

using C = SettingsControl;

// These tests drive a ConsoleModel built on a fresh MainForm and check two results of each action:
// the state of the controls and the bytes in form.Setting.Image. The usual path is to set
// EEPROMFamily, choose an entry of the type list so that a layout exists, then type into edits or
// click boxes and compare. Refused input ends up in the simulated dialogs, whose message count is
// checked as well. The edit reaction tables do not use this fixture: they build a new form, model
// and dialogs for each row, so no row sees another's image.
class ConsoleModelTest : public ::testing::Test {
protected:
    // The services hold the address of dialogs_, so dialogs_ has to stay declared before
    // services_: it is then built first and destroyed last. The same order rule binds form and
    // model, since the model is constructed on the form.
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

    // The box starts unchecked, so the first call is a change and runs the reaction. The second
    // sets the same value and runs nothing. The click toggles the box back to unchecked and makes
    // the count 2.
    model.SetChecked(C::FWUpdateCheckBox, true);
    model.SetChecked(C::FWUpdateCheckBox, true);
    model.Click(C::FWUpdateCheckBox);
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(model.IsChecked(C::FWUpdateCheckBox));

    // The first text counts once and its repeat not at all. Typing six characters into an edit
    // limited to four leaves "1234" and counts as one change, not one per key, which gives 2.
    model.SetText(C::VendorIDEdit, "12");
    model.SetText(C::VendorIDEdit, "12");
    model.SetMaxLength(C::VendorIDEdit, 4);
    model.Type(C::VendorIDEdit, "123456");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(model.Text(C::VendorIDEdit), "1234");
}

TEST_F(ConsoleModelTest, AReactionMayReplaceItselfWhileItRuns) {
    int runs = 0;
    // The reaction empties its own slot while it is still executing. The model must therefore keep
    // the running callable alive until it returns; calling it directly out of the slot would
    // destroy it in the middle of its own call. The second click finds no reaction, so the count
    // stays 1.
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
    // -1 means that nothing is selected, which is also the state after the entries are set. With
    // two entries the valid indexes are 0 and 1, so a request for 2 ends on 1, while -1 is
    // accepted as it is and clears the selection.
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
    // The family has to be set before the choice, because the same list entry stands for a
    // different table in another family. In family 1 entry 0 gives TableType 1 and entry 2 gives
    // TableType 3.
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

    // Family 2 offers two entries, so the list is replaced before choosing. Entry 1 is now "Type
    // 3", the place that entry 2 had in family 1, and it brings the disk string box back after
    // "Normal" has hidden it.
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
    // The text has only hex digits, so the mapping is accepted and the letters are raised: "1a2b"
    // becomes "1A2B".
    model.SetText(C::StringAEdit, "1a2b");
    model.Click(C::StrA2SNChk);
    EXPECT_EQ(model.Text(C::StringAEdit), "1A2B");
    EXPECT_TRUE(model.State(C::StringAEdit).hexKeyFilter);
    EXPECT_TRUE(model.IsVisible(C::StrAAutoInc));
    // The image begins with a USB device descriptor, where byte 14 is the manufacturer string
    // index and byte 16 the serial number index. Mapping moves String A's index 0x0A from byte 14
    // to byte 16; the next click moves it back and restores 0x05 as the serial index.
    EXPECT_EQ(form.Setting.Image[14], 0x01);
    EXPECT_EQ(form.Setting.Image[16], 0x0A);
    EXPECT_TRUE(dialogs_.Messages().empty());

    model.Click(C::StrA2SNChk);
    EXPECT_EQ(form.Setting.Image[14], 0x0A);
    EXPECT_EQ(form.Setting.Image[16], 0x05);
    model.SetText(C::StringAEdit, "Maker");
    model.Click(C::StrA2SNChk);
    // "Maker" holds letters beyond F, so switching the mapping on again is refused with a message.
    // The count of exactly one also shows that switching it off before raised none.
    ASSERT_EQ(dialogs_.Messages().size(), 1U);
    EXPECT_EQ(dialogs_.Messages()[0].text, "Error Serial Number content (0-9 a-f A-F)!");
}

TEST_F(ConsoleModelTest, MapToHddStringComposesAndSplitsStringA) {
    form.EEPROMFamily = 1;
    model.Choose(C::EEPROMType, 2);
    // String A must be empty here: the click then composes it from the two inquiry edits. With a
    // text in it, the click would split that text into the edits instead, as happens further down.
    model.SetText(C::StringAEdit, "");
    model.SetText(C::VendorStrEdit, "ACME");
    model.SetText(C::ProdStrEdit, "Disk");
    model.Click(C::StrA2DiskStrChk);
    // The vendor part is padded to eight characters before the product follows: "ACME", four
    // blanks, "Disk".
    EXPECT_EQ(model.Text(C::StringAEdit), "ACME    Disk");
    EXPECT_FALSE(model.IsVisible(C::StringAEdit));
    EXPECT_TRUE(model.IsVisible(C::VendorStrEdit));
    // Only the bits of mask 0x0A in byte 10 belong to this mapping, so the other bits are masked
    // out of the comparison. Both bits are set while the box is on and both are clear after the
    // last click.
    EXPECT_EQ(form.Setting.Image[10] & 0x0A, 0x0A);

    model.SetText(C::StringAEdit, "VENDOR12Product text");
    model.Click(C::StrA2DiskStrChk);  // off: String A from the inquiry texts
    EXPECT_EQ(model.Text(C::StringAEdit), "ACME    Disk");
    model.SetText(C::StringAEdit, "VENDOR12Product text");
    model.Click(C::StrA2DiskStrChk);  // on with a text: split into the inquiry edits
    // The split falls after the eighth character, so "VENDOR12" fills the vendor edit exactly and
    // the rest becomes the product.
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
        // Click reactions run only when the checked state changes. Setting the box first and then
        // clearing it makes sure that the reaction has run for the unchecked state.
        model.SetChecked(row.box, true);
        model.SetChecked(row.box, false);  // shown, enabled, unchecked: the edits are off
        for (const C edit : row.edits) EXPECT_FALSE(model.IsEnabled(edit));
        model.Click(row.box);
        for (const C edit : row.edits) EXPECT_TRUE(model.IsEnabled(edit));
        model.Click(row.box);
        model.SetVisible(row.box, false);
        // Hiding a box does not change its checked state, so the handler is called directly. The
        // box is unchecked at this point, yet its edits come on, because a hidden box no longer
        // governs them.
        if (row.box == C::InquirySosctlchk) model.InquirySosctlchkClick();
        else model.ManuProdSosctlchkClick();
        for (const C edit : row.edits) EXPECT_TRUE(model.IsEnabled(edit));
    }
}

// The text reactions of the EEPROM edits, each on a fresh form of the given family and type.
TEST(EEPROMEditReactionsTest, TextsAreKeptInsideTheLayoutAndWrittenAtOnce) {
    // The typed texts are entered in order, so a later one acts on what an earlier one left. The
    // bytes are pairs of image offset and value, and entry is the index in the type list, not the
    // table type.
    struct Row {
        std::string name;
        std::int32_t family;
        std::int32_t entry;
        std::vector<std::pair<C, std::string>> typed;
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
        std::vector<std::pair<C, std::string>> texts;
        std::size_t messages = 0;
    };
    // A string's bLength is 2 plus twice its characters, even where the layout stores one byte per
    // character. "AB" gives 6, and 18 characters give 38, with the last one at 14 + 2 * 17 = 48.
    // The composed String A counts as 24 characters, so its length is 2 + 48 = 0x32, and the
    // product starts at 14 + 8 = 22.
    const std::vector<Row> rows = {
        {"Type 2 String A as UTF-16LE", 1, 1, {{C::StringAEdit, "AB"}},
         {{12, 6}, {13, 3}, {14, 'A'}, {15, 0}, {16, 'B'}}, {}},
        {"an empty text has bLength 4", 1, 1, {{C::StringAEdit, "AB"}, {C::StringAEdit, ""}},
         {{12, 4}, {14, 0}, {16, 0}}, {}},
        {"the marker sets only bLength 4", 1, 2, {{C::StringBEdit, "XY"}, {C::StringBEdit, "<<<< NULL >>>>"}},
         {{48, 4}, {50, 'X'}, {51, 'Y'}}, {}},
        {"a longer text is cut to the layout's maximum", 1, 1, {{C::StringAEdit, std::string(25, 'Q')}},
         {{12, 38}, {48, 'Q'}, {49, 0}, {50, 0}}, {{C::StringAEdit, std::string(18, 'Q')}}},
        {"a serial outside 0-9 a-f A-F is refused", 1, 1, {{C::String3Edit, "12-4"}}, {{96, 0}, {97, 0x03}, {98, 0}},
         {}, 1},
        {"Type 1 writes no serial", 1, 0, {{C::String3Edit, "1234"}}, {{64, 0}}, {}},
        {"the inquiry texts compose String A of 24 characters", 1, 2,
         {{C::VendorStrEdit, "ACME"}, {C::ProdStrEdit, "Disk"}},
         {{12, 0x32}, {14, 'A'}, {17, 'E'}, {18, ' '}, {22, 'D'}, {25, 'k'}, {26, 0}},
         {{C::StringAEdit, "ACME    Disk"}}},
        {"the marker in one inquiry edit empties it", 1, 2,
         {{C::ProdStrEdit, "Disk"}, {C::VendorStrEdit, "<<<< NULL >>>>"}}, {{12, 0x32}, {14, ' '}, {22, 'D'}},
         {{C::VendorStrEdit, ""}, {C::StringAEdit, "        Disk"}}},
        {"745 Normal: one byte per character", 2, 0, {{C::StringBEdit, "AB"}}, {{56, 6}, {58, 'A'}, {59, 'B'}}, {}},
        {"the VID is cut to four digits, little-endian", 1, 0, {{C::VendorIDEdit, "12345"}}, {{8, 0x34}, {9, 0x12}},
         {{C::VendorIDEdit, "1234"}}},
        {"the PID two bytes after the VID", 1, 2, {{C::ProductIDEdit, "beef"}}, {{2, 0xEF}, {3, 0xBE}}, {}},
        {"the second manufacturer text keeps 30 characters", 1, 2, {{C::StringCEdit, std::string(40, 'c')}}, {},
         {{C::StringCEdit, std::string(30, 'c')}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own dialogs, so the message count starts from zero. The services are
        // installed before the model exists and stay installed until the row ends.
        sim::SimDialogs dialogs;
        platform::ScopedServices services(platform::Services{.dialogs = &dialogs});
        MainForm form;
        form.EEPROMFamily = row.family;
        ConsoleModel model{form};
        if (row.family == 2) model.SetItems(C::EEPROMType, {"Normal", "Type 3"});
        model.Choose(C::EEPROMType, row.entry);
        for (const auto& [edit, text] : row.typed) model.Type(edit, text);
        for (const auto& [offset, value] : row.bytes) EXPECT_EQ(form.Setting.Image[offset], value) << "byte " << offset;
        for (const auto& [edit, text] : row.texts) EXPECT_EQ(model.Text(edit), text);
        EXPECT_EQ(dialogs.Messages().size(), row.messages);
    }
}

TEST(EEPROMEditReactionsTest, HexKeyFilter) {
    struct Row {
        char key;
        bool aToZ;
        std::optional<char> result;
    };
    // Without aToZ only hex digits pass; with it the letters up to Z pass too. Lower case is
    // raised in both modes. Return and backspace go through unchanged so that the edit can still
    // be operated, while a dash or a blank gives nullopt.
    const Row rows[] = {{'7', false, '7'}, {'c', false, 'C'}, {'F', false, 'F'}, {'g', false, std::nullopt},
                        {'G', false, std::nullopt}, {'g', true, 'G'}, {'Z', true, 'Z'}, {'\r', false, '\r'},
                        {'\b', false, '\b'}, {'-', true, std::nullopt}, {' ', false, std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(1, row.key));
        EXPECT_EQ(FilterHexKey(row.key, row.aToZ), row.result);
    }
}

// Before a refresh has chosen a layout (or after a mixed batch) the reactions change the
// controls and leave the window's image alone.
TEST_F(ConsoleModelTest, WithoutALayoutTheReactionsWriteNoImageByte) {
    // Family 0 has no type at all, and family 1 is set here without a type being chosen. Both
    // passes share one form and model, so the second pass also starts from the boxes as the first
    // one left them.
    for (const std::int32_t family : {0, 1}) {
        SCOPED_TRACE(family);
        form.EEPROMFamily = family;
        model.SetText(C::StringAEdit, "1a");
        model.Type(C::VendorIDEdit, "1234");
        model.Click(C::StrA2SNChk);
        model.Click(C::StrA2DiskStrChk);
        model.Click(C::StrA2DiskStrChk);
        model.Click(C::StrBFromDiskSNChk);
        // The whole image is compared with a fresh one, so a byte written at any offset would
        // show.
        EXPECT_EQ(form.Setting.Image, EEPROMImage{});
        EXPECT_FALSE(model.IsVisible(C::VendorStrEdit));
    }
}

TEST_F(ConsoleModelTest, KeysReachAnEditThroughItsFilter) {
    EXPECT_EQ(model.KeyPress(C::VendorIDEdit, 'a'), 'A');
    EXPECT_EQ(model.KeyPress(C::VendorIDEdit, 'x'), std::nullopt);
    // String A has no key filter until it is mapped to the serial number, so 'x' passes here and
    // is dropped after the click below.
    EXPECT_EQ(model.KeyPress(C::StringAEdit, 'x'), 'x');
    form.EEPROMFamily = 1;
    model.Choose(C::EEPROMType, 0);
    model.Click(C::StrA2SNChk);  // String A is the serial number now
    EXPECT_EQ(model.KeyPress(C::StringAEdit, 'x'), std::nullopt);
    model.Choose(C::EEPROMType, 2);  // another type takes the filter away again
    EXPECT_EQ(model.KeyPress(C::StringAEdit, 'x'), 'x');
}

TEST_F(ConsoleModelTest, StringBFromTheDiskSerialDisablesItsEdit) {
    form.EEPROMFamily = 1;
    model.Choose(C::EEPROMType, 1);
    model.SetText(C::StringBEdit, "");
    model.Click(C::StrBFromDiskSNChk);
    EXPECT_FALSE(model.IsEnabled(C::StringBEdit));
    // Byte 7 follows the box: 0x0B while String B comes from the disk's serial, and 0x02 again
    // once the box is off and the edit is usable.
    EXPECT_EQ(form.Setting.Image[7], 0x0B);
    model.Click(C::StrBFromDiskSNChk);
    EXPECT_TRUE(model.IsEnabled(C::StringBEdit));
    EXPECT_EQ(form.Setting.Image[7], 0x02);
}

}  // namespace
}  // namespace kmp::console
