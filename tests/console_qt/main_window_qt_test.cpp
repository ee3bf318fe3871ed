// The Qt main window over the console model on a bench: START gives the expected list, the
// widgets follow the model, and a screenshot of the window after a pass for a person to see.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "console/main_window.h"
#include "console/qt/qt_main_window.h"
#include "console_qt/layout_checks.h"
#include "console_qt/qt_app.h"
#include "production/process_settings.h"
#include "production/production_run_fixture.h"

namespace kmp::console::qt {
namespace {

using C = SettingsControl;

// Puts the Qt widgets in front of the console model and the main window's logic and checks both
// directions. Changes made in the model are carried to the widgets by Sync, while clicks, keys and
// list choices on the widgets must reach the model and run its reactions. The fixture holds model,
// timers and window as members and attaches the widgets to them in its constructor. Tests then act
// on one side and read the other.
class QtMainWindowTest : public test::ProductionRunFixture {
protected:
    QtMainWindowTest() {
        // Qt needs its application object before the first widget is created, so this comes before
        // the window is made.
        TestApp();
        WriteHostFile(OnDriveC("img/setup.exe"), 3000);
        WriteHostFile(OnDriveC("img/data/a.bin"), 7000, 'a');
        widgets = std::make_unique<QtMainWindow>(model, form);
        window.SetUpdateQueue(&updates);
        widgets->Attach(window);
    }
    // The widgets were built over the model and the form and attached to the window, so they go
    // before any of these.
    ~QtMainWindowTest() override { widgets.reset(); }

    void TickStepsOn() {
        model.SetChecked(C::SWCopyChkBox, true);
        model.SetChecked(C::enFolderCPChk, true);
        model.SetText(C::SwImgPathEdit, "C:\\img");
        model.SetText(C::DstISOEdit, "img");
        // Leaves the run with the copy and the folder compare, which need nothing beyond the two
        // files written above.
        model.SetChecked(C::EEPROMVerifyBox, false);
    }

    ConsoleModel model{form};
    // The window takes the timers by reference and so is declared after them. The callback names
    // the window early, but it runs when a timer fires, and by then the window exists.
    QtWindowTimers timers{[this](std::int32_t id) { window.WMTimer(id); }};
    MainWindow window{form, model, state, timers};
    std::unique_ptr<QtMainWindow> widgets;
};

TEST_F(QtMainWindowTest, StartOnTheBenchFillsTheListAndShowsPass) {
    AddPorts(3);
    AddLetters();
    TickStepsOn();
    window.FormCreate();
    widgets->Attach(window);
    widgets->show();
    window.RefreshBtnClick();
    widgets->Sync();
    ASSERT_TRUE(widgets->findChild<QPushButton*>() != nullptr);
    window.ExecuteBtnClick();
    widgets->Sync();
    QApplication::processEvents();

    QTableWidget* list = widgets->PortListWidget();
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_NE(list->item(row, 2), nullptr);
        EXPECT_TRUE(list->item(row, 2)->text().startsWith("3A9B / 5A01 / SN"));
        EXPECT_EQ(list->item(row, 12)->text(), "Pass");
        EXPECT_EQ(list->item(row, 13)->text(), "Pass");
        EXPECT_EQ(list->item(row, 12)->foreground().color(), QColor(0, 0, 255));  // FF0000h: blue
        EXPECT_TRUE(list->item(row, 12)->font().bold());
    }
    EXPECT_EQ(list->item(3, 2)->text(), "");
    EXPECT_TRUE(widgets->ResultDialog()->isVisible());
    EXPECT_EQ(widgets->windowTitle(), "Dorvane M.P. Tool v1.0.0.0");

    const std::filesystem::path folder = ScreenshotFolder();
    EXPECT_TRUE(widgets->grab().save(QString::fromStdString((folder / "main_window_after_pass.png").string())));
    EXPECT_TRUE(widgets->ResultDialog()->grab().save(QString::fromStdString((folder / "result_window_pass.png").string())));
}

TEST_F(QtMainWindowTest, AFailedPortShowsTheRedFailAlone) {
    AddPorts(2);
    AddLetters();
    TickStepsOn();
    window.FormCreate();
    widgets->Attach(window);
    widgets->show();
    window.RefreshBtnClick();
    // The second disk loses its letter: its read/write test has no drive to test and fails.
    model.SetChecked(C::RWTestCheckBox, true);
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const auto volume = bench().Volumes().Volume(letter);
        if (volume && volume->bridge == bridges[1]) bench().Volumes().RemoveVolume(letter);
    }
    window.ExecuteBtnClick();
    widgets->Sync();
    QApplication::processEvents();

    QDialog* result = widgets->ResultDialog();
    ASSERT_TRUE(result->isVisible());
    QLabel* shown = nullptr;
    int visibleLabels = 0;
    for (QLabel* label : result->findChildren<QLabel*>()) {
        if (!label->isVisible()) continue;
        ++visibleLabels;
        shown = label;
    }
    ASSERT_EQ(visibleLabels, 1);
    EXPECT_EQ(shown->text(), "FAIL");
    // What the operator sees: red pixels where the word is drawn, no green anywhere.
    const QImage picture = result->grab().toImage();
    int red = 0;
    int green = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
            if (c.green() > 100 && c.red() < 60 && c.blue() < 60) ++green;
        }
    }
    EXPECT_GT(red, 500);
    EXPECT_EQ(green, 0);
    const std::filesystem::path folder = ScreenshotFolder();
    EXPECT_TRUE(result->grab().save(QString::fromStdString((folder / "result_window_fail.png").string())));
}

TEST_F(QtMainWindowTest, ClosingTheWindowDuringARunWaitsForTheRunToReturn) {
    AddPorts(1);
    AddLetters();
    TickStepsOn();
    window.FormCreate();
    widgets->Attach(window);
    widgets->show();
    window.RefreshBtnClick();
    bool closeAsked = false;
    bool visibleAfterClose = false;
    bool runStillActive = false;
    // The close box, pressed while the pass waits for its workers.
    model.onDispatch = [&] {
        widgets->Sync();
        if (closeAsked || !window.RunActive()) return;
        closeAsked = true;
        EXPECT_FALSE(widgets->close());  // refused for now
        visibleAfterClose = widgets->isVisible();
        runStillActive = window.RunActive();
    };
    window.ExecuteBtnClick();
    ASSERT_TRUE(closeAsked);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_TRUE(runStillActive);
    EXPECT_TRUE(state.StopRequested.load());
    EXPECT_TRUE(widgets->isVisible());  // START has returned; the close follows from the event loop
    for (int i = 0; i < 20 && widgets->isVisible(); ++i) QApplication::processEvents();
    EXPECT_FALSE(widgets->isVisible());
}

TEST_F(QtMainWindowTest, EveryPortRowTreeNodeAndCaptionShowsAtTheWindowsSize) {
    AddPorts(16);
    AddLetters();
    window.FormCreate();
    widgets->Attach(window);
    widgets->show();
    window.RefreshBtnClick();
    window.WMRefreshPortList();  // the list as the refresh's notice fills it
    widgets->Sync();
    QApplication::processEvents();
    {
        SCOPED_TRACE("EEPROM Setting closed");
        model.SetChecked(C::EEPROMCheckBox, false);
        widgets->Sync();
        QApplication::processEvents();
        ExpectWholeListAndTree(*widgets);
        EXPECT_TRUE(widgets->grab().save(QString::fromStdString((ScreenshotFolder() / "main_window_16_ports.png").string())));
    }
    {
        SCOPED_TRACE("EEPROM Setting open");
        model.Click(C::EEPROMCheckBox);
        ASSERT_TRUE(model.IsChecked(C::EEPROMCheckBox));
        widgets->Sync();
        QApplication::processEvents();
        ExpectWholeListAndTree(*widgets);
        EXPECT_TRUE(widgets->grab().save(
            QString::fromStdString((ScreenshotFolder() / "main_window_16_ports_eeprom.png").string())));
    }
    {
        SCOPED_TRACE("every EEPROM row and the flash type shown");
        for (const C c : {C::StrALabel, C::StringAEdit, C::StringBEdit, C::StringCEdit, C::VendorStrEdit, C::ProdStrEdit,
                          C::StrA2SNChk, C::StrA2DiskStrChk, C::StrAAutoInc, C::StrBFromDiskSNChk, C::ManuProdSosctlchk,
                          C::InquirySosctlchk, C::TimerEdit, C::RevisionEdit, C::OddSizeEdit, C::SerialOptionsPanel,
                          C::FlashTypeGroup, C::FirmwareGroup, C::CopyGroup, C::SerialPanel}) {
            model.SetVisible(c, true);
        }
        widgets->Sync();
        QApplication::processEvents();
        ExpectWholeListAndTree(*widgets);
        EXPECT_TRUE(widgets->grab().save(
            QString::fromStdString((ScreenshotFolder() / "main_window_16_ports_eeprom_full.png").string())));
    }
}

TEST_F(QtMainWindowTest, WidgetsMirrorEachControlsOwnFlagsAndClicksReachTheModel) {
    widgets->show();
    model.SetEnabled(C::ExecutionGroup, false);
    widgets->Sync();
    QCheckBox* partition = nullptr;
    for (QCheckBox* box : widgets->findChildren<QCheckBox*>()) {
        if (box->text() == "Partition") partition = box;
    }
    ASSERT_NE(partition, nullptr);
    EXPECT_FALSE(partition->isEnabled());                         // the group locks input
    EXPECT_TRUE(model.IsEnabled(C::PartitionCheckBox));           // the box's own flag stays
    model.SetEnabled(C::ExecutionGroup, true);
    // The model alone does not enable the widget, and Qt ignores click() on a disabled button, so
    // the group is opened and synced first.
    widgets->Sync();
    partition->click();
    EXPECT_TRUE(model.IsChecked(C::PartitionCheckBox));
    EXPECT_TRUE(model.IsEnabled(C::GPTCheckBox));  // its click reaction ran
}

TEST_F(QtMainWindowTest, FlashTypeGroupFollowsTheEEPROMBoxAndItsListSetsTheFlashType) {
    widgets->show();
    widgets->Sync();
    QGroupBox* group = nullptr;
    for (QGroupBox* box : widgets->findChildren<QGroupBox*>()) {
        if (box->title() == "DV60745 Flash Type") group = box;
    }
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->isVisible());
    QCheckBox* eeprom = nullptr;
    for (QCheckBox* box : widgets->findChildren<QCheckBox*>()) {
        if (box->text() == "EEPROM Update") eeprom = box;
    }
    ASSERT_NE(eeprom, nullptr);
    form.Chip745Present = 1;
    eeprom->click();
    EXPECT_TRUE(group->isVisible());
    auto* list = group->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(2), "SST SST39LF512 ");
    Q_EMIT list->activated(2);  // the operator's choice
    EXPECT_EQ(FlashType.load(), 2);
    EXPECT_EQ(model.ItemIndex(C::D745FlashComboBox), 2);
    QApplication::processEvents();

    const std::filesystem::path folder = ScreenshotFolder();
    EXPECT_TRUE(widgets->grab().save(QString::fromStdString((folder / "main_window_eeprom_settings.png").string())));
    eeprom->click();
    EXPECT_FALSE(group->isVisible());
    EXPECT_EQ(FlashType.load(), kNoFlashType);
}

TEST_F(QtMainWindowTest, LockedButtonsAndLabelsShowTheStylesGreyedText) {
    widgets->show();
    const QPalette app = QApplication::palette();
    const QColor greyedButton = app.color(QPalette::Disabled, QPalette::ButtonText);
    const QColor greyedText = app.color(QPalette::Disabled, QPalette::WindowText);
    ASSERT_NE(greyedButton, app.color(QPalette::Active, QPalette::ButtonText));  // the style greys at all
    for (const auto& [control, caption] : {std::pair{C::ExecuteBtn, "START"}, std::pair{C::RefreshBtn, "Refresh"},
                                           std::pair{C::INISaveBtn, "Save INI"},
                                           std::pair{C::LoadFWButton, "Load F/W File"}}) {
        SCOPED_TRACE(caption);
        QPushButton* button = nullptr;
        for (QPushButton* b : widgets->findChildren<QPushButton*>()) {
            if (b->text() == caption) button = b;
        }
        ASSERT_NE(button, nullptr);
        model.SetFontColor(control, 0x0000FF);  // red, as Safe Remove paints its caption
        model.SetEnabled(control, false);
        widgets->Sync();
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText), greyedButton);
        EXPECT_EQ(button->palette().color(QPalette::Active, QPalette::ButtonText), QColor(255, 0, 0));
        model.SetEnabled(control, true);
        model.SetFontColor(control, kColorWindowText);
        widgets->Sync();
    }
    model.SetCaption(C::StrALabel, "Manuf.String");
    model.SetFontColor(C::StrALabel, 0x0000FF);
    model.SetEnabled(C::EEPROMSettingGroup, false);
    model.SetChecked(C::EEPROMCheckBox, true);
    widgets->Sync();
    QLabel* label = nullptr;
    for (QLabel* l : widgets->findChildren<QLabel*>()) {
        if (l->text() == "Manuf.String") label = l;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isEnabled());
    EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText), greyedText);
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
}

// Clicks `caption` and answers the file dialog it opens: picks `choose` (a file) or cancels.
// Gives the folder the dialog started in.
QString AnswerFileDialog(QWidget& window, const QString& caption, const std::optional<std::filesystem::path>& choose) {
    QPushButton* button = nullptr;
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
        if (b->text() == caption) button = b;
    }
    if (button == nullptr) return "no button " + caption;
    QString started = "no dialog";
    QTimer poll;
    poll.setInterval(10);
    bool answered = false;
    int pollsAfterAnswer = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
            started = "message: " + box->text();  // the dialog refused the answer
            box->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog != nullptr && answered && ++pollsAfterAnswer > 300) {
            started = "answer refused";  // never hang the test
            dialog->reject();
            return;
        }
        if (dialog == nullptr || !dialog->isVisible() || answered) return;
        answered = true;
        started = dialog->directory().absolutePath();
        if (!choose) {
            dialog->reject();
            return;
        }
        // Typed, as an operator would: the dialog's file list fills in only later.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (name == nullptr) return;
        name->setText(QString::fromStdString(choose->string()));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll.start();
    button->click();
    return started;
}

TEST_F(QtMainWindowTest, FileDialogsStartAtTheSettingsFileThenKeepTheirOwnLastFolder) {
    namespace fs = std::filesystem;
    const fs::path lineSettings = bench().WorkDir() / "line" / "DVMassProd.ini";
    const fs::path other = bench().WorkDir() / "other" / "b.ini";
    const fs::path images = bench().WorkDir() / "images" / "fw.bin";
    const fs::path saved = bench().WorkDir() / "saved" / "c.ini";
    for (const fs::path& file : {lineSettings, other, images}) WriteHostFile(file, 16);
    fs::create_directories(saved.parent_path());
    form.Window.SettingsFilePath = lineSettings.string();
    model.SetEnabled(C::LoadFWButton, true);
    widgets->show();
    widgets->Sync();
    const auto folder = [](const fs::path& file) { return QString::fromStdString(file.parent_path().string()); };

    EXPECT_EQ(AnswerFileDialog(*widgets, "Load F/W File", images), folder(lineSettings));
    EXPECT_EQ(AnswerFileDialog(*widgets, "Load INI", other), folder(lineSettings));
    EXPECT_EQ(form.Window.SettingsFilePath, other.string());
    // Never used yet: the folder of the settings file now in use.
    EXPECT_EQ(AnswerFileDialog(*widgets, "Save INI", saved), folder(other));
    EXPECT_EQ(form.Window.SettingsFilePath, saved.string());
    // Each keeps its own last folder, whatever the settings file is now.
    EXPECT_EQ(AnswerFileDialog(*widgets, "Load F/W File", std::nullopt), folder(images));
    EXPECT_EQ(AnswerFileDialog(*widgets, "Load INI", std::nullopt), folder(other));
    EXPECT_EQ(AnswerFileDialog(*widgets, "Save INI", std::nullopt), folder(saved));
}

TEST_F(QtMainWindowTest, AnExceptionFromAHandlerIsShownAndTheWindowGoesOn) {
    // Qt does not support exceptions passing through its signal and slot code, so the throw has to
    // be caught before it gets back to the button. Its text then appears in a message dialog.
    window.SetRefresher([] { throw std::runtime_error("Cannot create log directory."); });
    widgets->show();
    QPushButton* refresh = nullptr;
    for (QPushButton* button : widgets->findChildren<QPushButton*>()) {
        if (button->text() == "Refresh") refresh = button;
    }
    ASSERT_NE(refresh, nullptr);
    refresh->click();
    ASSERT_EQ(bench().Dialogs().Messages().size(), 1U);
    EXPECT_EQ(bench().Dialogs().Messages()[0].text, "Cannot create log directory.");
    EXPECT_TRUE(widgets->isVisible());
}

TEST_F(QtMainWindowTest, KeysGoThroughTheModelsFilterAndTypingStopsAtTheLength) {
    widgets->show();
    model.SetChecked(C::EEPROMCheckBox, true);
    // Carries the ticked EEPROM box over to the widgets before the timer edit is looked for and
    // typed into.
    widgets->Sync();
    QLineEdit* timer = nullptr;
    for (QLabel* label : widgets->findChildren<QLabel*>()) {
        // The edit is found through its label: the two share a parent widget.
        if (label->text() == "Standby Timer(Min.)") timer = label->parentWidget()->findChild<QLineEdit*>();
    }
    ASSERT_NE(timer, nullptr);
    timer->setFocus();
    for (const char key : std::string("x5-9123456789")) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(key)));
        // Sent directly, so each key is handled before the next. "x" and "-" are dropped, 5, 9 and
        // 1 to 6 fill the eight places, and 7 to 9 no longer fit.
        QApplication::sendEvent(timer, &press);
    }
    EXPECT_EQ(model.Text(C::TimerEdit), "59123456");  // letters and signs dropped, 8 digits at most
    EXPECT_EQ(timer->text(), "59123456");
    // The setting follows the typing, without a START or a gathering of the settings.
    EXPECT_EQ(form.Setting.StandbyTimer, 59123456);
}

TEST_F(QtMainWindowTest, TheDeviceChangeTimerIsOneQtTimerRearmedByEachNotice) {
    window.WMDeviceChange(DeviceEvent::Arrival, DeviceNoticeKind::DeviceInterface);
    EXPECT_TRUE(timers.Armed(kDeviceChangeTimerId));
    // A second notice of another kind leaves the timer armed.
    window.WMDeviceChange(DeviceEvent::Arrival, DeviceNoticeKind::Other);
    EXPECT_TRUE(timers.Armed(kDeviceChangeTimerId));
    // Called directly instead of waiting for the delay; handling the timer also disarms it, so it
    // does not fire again.
    window.WMTimer(kDeviceChangeTimerId);
    EXPECT_FALSE(timers.Armed(kDeviceChangeTimerId));
}

}  // namespace
}  // namespace kmp::console::qt
