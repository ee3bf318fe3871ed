// The image built at START on the window's settings and controls.
#include <gtest/gtest.h>

#include <optional>

#include "console/console_model.h"
#include "platform/services.h"
#include "production/eeprom_builder.h"
#include "sim/sim_dialogs.h"

// The tables name only the fields a row changes.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kmp::console {
namespace {

using C = SettingsControl;

// Builds the EEPROM image that START would use and drives the serial-number edit's key rule, both
// on a form, a control model and simulated dialogs. The fixture's tests choose an EEPROM type,
// call BuildEEPROMImageAtStart, and read the outcome from form.Setting and dialogs_; 1 means the
// image was built and 0 that START must stop. Choosing a type already changes form.Setting.Image,
// so an image can carry bytes over from one choice to the next. The key test runs a table of rows
// and builds its own form, model and dialogs for each row.
class EEPROMStartTest : public ::testing::Test {
protected:
    EEPROMStartTest() : services_(platform::Services{.dialogs = &dialogs_}) {
        form.EEPROMFamily = 1;
        // The high byte is the revision and the low byte the chip code, so 0x0204 is chip 4,
        // revision 2.
        form.FirstChipCodeRev = 0x0204;
        form.Setting.VenderID = "1234";
        form.Setting.ProductID = "5678";
        form.Setting.StringA = "Maker";
        form.Setting.StringB = "Disk";
        form.Setting.String3 = "1";
        // The edits hold their own copy of the strings, so both sides are given the same text.
        model.SetText(C::StringAEdit, "Maker");
        model.SetText(C::StringBEdit, "Disk");
    }

    // Must stay above services_, which takes its address: members are built in this order and
    // destroyed in reverse.
    sim::SimDialogs dialogs_;
    platform::ScopedServices services_;
    MainForm form;
    ConsoleModel model{form};
};

// What an earlier type left in the window's image does not reach a device.
TEST_F(EEPROMStartTest, TheSameSettingsGiveTheSameImageWhateverWasShownBefore) {
    // The index counts from 0, so 0 is Type 1 and 2 is Type 3.
    model.Choose(C::EEPROMType, 0);
    ASSERT_EQ(BuildEEPROMImageAtStart(form, model), 1);
    const EEPROMImage fresh = form.Setting.Image;

    model.Choose(C::EEPROMType, 2);  // Type 3 writes String A's header at 12-13
    // Proves that there is something left over to clear; without it the last two checks could pass
    // for no reason.
    ASSERT_NE(form.Setting.Image[12], 0);
    model.Choose(C::EEPROMType, 0);
    ASSERT_EQ(BuildEEPROMImageAtStart(form, model), 1);
    EXPECT_EQ(form.Setting.Image, fresh);
    EXPECT_EQ(form.Setting.Image[12], 0);
}

TEST_F(EEPROMStartTest, AVidThatCannotBeConvertedStopsStartWithAMessage) {
    model.Choose(C::EEPROMType, 2);
    // 'G' is not a hexadecimal digit, so the conversion fails although the length is right.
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
    // The build rewrites the setting itself: the four characters are filled with eight zeros on
    // the left to make twelve.
    EXPECT_EQ(form.Setting.StringA.View(), "000000001A2B");

    // Put back because the first build left the padded text here. The tick is not cleared, so the
    // hidden box is what makes the difference.
    form.Setting.StringA = "1A2B";
    model.Choose(C::EEPROMType, 1);  // the box is hidden outside Type 1
    ASSERT_EQ(BuildEEPROMImageAtStart(form, model), 1);
    EXPECT_EQ(form.Setting.StringA.View(), "1A2B");
    EXPECT_EQ(form.Setting.Image[6], 0x0A);
}

}  // namespace
}  // namespace kmp::console

namespace kmp::console {
namespace {

// The serial-number edit in barcode mode: the scanner types the serial and ends it with Enter.
TEST(SerialKeyPressTest, BarcodeRuleThenTheHexFilter) {
    // The defaults describe the case that starts a run: one idle device, EEPROM update on and
    // eight characters followed by Enter. A row therefore shows just what turns that outcome into
    // another.
    struct Row {
        const char* name;
        bool barcode = true;
        bool runActive = false;
        bool eeprom = true;
        std::int32_t ports = 1;
        bool firmwareBox = false;
        std::int32_t fits = 0;
        std::int32_t differ = 0;
        std::int32_t autoStart = 1;
        const char* text = "12345678";
        char key = '\r';
        // Empty means that the key is swallowed and the edit never sees it.
        std::optional<char> reaches;
        bool startRun = false;
        const char* message = nullptr;
        // The handler returns the key and does not insert it, so the text stays the same even in
        // the row where 'B' gets through.
        const char* textAfter = "12345678";
    };
    const Row rows[] = {
        {.name = "not barcode mode: the hex filter alone", .barcode = false, .key = 'b', .reaches = 'B'},
        {.name = "a run goes on: dropped", .runActive = true, .key = '1'},
        {.name = "EEPROM update off: dropped", .eeprom = false, .key = '1'},
        {.name = "no device: Enter says so and clears", .ports = 0,
         .message = "Device is not Ready ! or Device is not connected !", .textAfter = ""},
        {.name = "no device: other keys clear silently", .ports = 0, .key = '1', .textAfter = ""},
        {.name = "firmware file does not fit", .firmwareBox = true,
         .message = "Firmware File not support all chips!", .textAfter = ""},
        {.name = "a fitting file goes on", .firmwareBox = true, .fits = 1, .startRun = true},
        {.name = "different models", .differ = 1, .message = "Chips are Different model !", .textAfter = ""},
        {.name = "Enter with the set length starts the run", .startRun = true},
        {.name = "Enter with another length", .text = "1234", .message = "BarCode Length Don't match INI setting",
         .textAfter = ""},
        {.name = "Enter before the devices are ready reaches the edit", .autoStart = 0, .reaches = '\r'},
        {.name = "a letter past F is dropped", .key = 'g'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        sim::SimDialogs dialogs;
        platform::ScopedServices services(platform::Services{.dialogs = &dialogs});
        MainForm form;
        ConsoleModel model{form};
        form.Setting.EnBarcodeMode = row.barcode ? 1 : 0;
        // Matches the eight characters of the default text; the row with "1234" has four, so it
        // gets the length message and a cleared edit.
        form.Setting.BarcodeLength = 8;
        form.ActivePortCount = row.ports;
        form.FirmwareFileFits = row.fits;
        form.ChipsDiffer = row.differ;
        form.AutoStartReady = row.autoStart;
        model.SetChecked(C::EEPROMCheckBox, row.eeprom);
        model.SetChecked(C::FWCheckBox, row.firmwareBox);
        model.SetText(C::String3Edit, row.text);
        const SerialKeyOutcome outcome = String3EditKeyPress(form, model, row.runActive, row.key);
        EXPECT_EQ(outcome.key, row.reaches);
        EXPECT_EQ(outcome.startRun, row.startRun);
        EXPECT_EQ(model.Text(C::String3Edit), row.textAfter);
        if (row.message == nullptr) {
            EXPECT_TRUE(dialogs.Messages().empty());
        } else {
            // Guards the index below; a failure here leaves the test, so later rows do not run.
            ASSERT_EQ(dialogs.Messages().size(), 1U);
            EXPECT_EQ(dialogs.Messages()[0].text, row.message);
            EXPECT_EQ(dialogs.Messages()[0].caption, "Warning");
        }
    }
}

}  // namespace
}  // namespace kmp::console
