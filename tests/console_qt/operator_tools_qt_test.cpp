// The pass-phrase box masks what is typed, the engineering lock reaches the widgets, the Device
// Information window mirrors its model (one window, raised on a second request), and the key
// '0' typed into the S/N edit both stays in the edit and starts Safe Remove.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "console/main_window.h"
#include "console/qt/qt_device_information.h"
#include "console/qt/qt_dialogs.h"
#include "console/qt/qt_key_preview.h"
#include "console/qt/qt_main_window.h"
#include "console_qt/layout_checks.h"
#include "console_qt/qt_app.h"
#include "support/bench_fixture.h"

namespace kmp::console::qt {
namespace {

using C = SettingsControl;

// Answers the next input box that shows: records its echo mode, then types `text` and
// accepts, or cancels when `text` is null.
class BoxAnswerer {
public:
    // Starts polling at once, so it must be built before the call that opens the box: that call
    // blocks until the box closes, and the timer fires inside the box's event loop. Only the
    // pointer `text` is kept, so the string must outlive the answerer; the literals used here do.
    explicit BoxAnswerer(const char* text) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, text] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QInputDialog*>(w);
                if (box == nullptr || !box->isVisible()) continue;
                auto* edit = box->findChild<QLineEdit*>();
                masked = box->textEchoMode() == QLineEdit::Password && edit != nullptr &&
                         edit->echoMode() == QLineEdit::Password;
                title = box->windowTitle();
                label = box->labelText();
                // Null and "" differ here: null rejects the box, while "" accepts it with an empty
                // entry.
                if (text == nullptr) {
                    box->reject();
                } else {
                    box->setTextValue(text);
                    box->accept();
                }
                // One answerer serves one box; a second box opened in its lifetime would wait
                // unanswered.
                timer_.stop();
            }
        });
        timer_.start();
    }
    // Stays false when no box was seen, so a test that expects false also needs the returned text
    // as proof that a box was answered.
    bool masked = false;
    QString title;
    QString label;

private:
    QTimer timer_;
};

TEST(QtMaskedInputBox, MasksTheEntryAndTellsCancelFromEmpty) {
    TestApp();
    QtDialogs dialogs(nullptr);
    {
        BoxAnswerer answer("Shop-Floor 7");
        EXPECT_EQ(dialogs.MaskedInputBox("Please Input the Password", "Password", ""), "Shop-Floor 7");
        EXPECT_TRUE(answer.masked);
        EXPECT_EQ(answer.title, "Please Input the Password");
        EXPECT_EQ(answer.label, "Password");
    }
    {
        BoxAnswerer answer("");
        // Compared with a held empty string, not nullopt, which is what tells an accepted empty
        // entry from the cancel below.
        EXPECT_EQ(dialogs.MaskedInputBox("Please Input the Password", "Password", ""), std::string());
    }
    {
        BoxAnswerer answer(nullptr);
        EXPECT_EQ(dialogs.MaskedInputBox("Please Input the Password", "Password", ""), std::nullopt);
    }
    {
        BoxAnswerer answer("plain");
        EXPECT_EQ(dialogs.InputBox("Caption", "Prompt", ""), "plain");
        EXPECT_FALSE(answer.masked);
    }
}

// Wires the console's window logic, its model and the Qt widgets to simulated bridges. Tests
// change `form`, `model` or `window`, then call widgets->Sync() to bring the widgets in line, and
// read the result from the widgets.
class OperatorToolsQtTest : public test::BenchFixture {
protected:
    OperatorToolsQtTest() {
        TestApp();
        form.Ports = &table;
        // Recounts the bridges still plugged in, so ejecting the only bridge takes ActivePortCount
        // from 1 to 0.
        window.SetRefresher([this] {
            std::int32_t left = 0;
            for (sim::SimBridge* b : bridges) left += b->Present() ? 1 : 0;
            form.ActivePortCount = left;
        });
        window.SetPassPhraseHashes({*MakePassHash("Shop-Floor 7", "salt-of-eng-0001", 1000),
                                    *MakePassHash("brevik line", "salt-of-cust-001", 1000)});
        widgets = std::make_unique<QtMainWindow>(model, form);
        widgets->Attach(window);
        services = bench().Services();
        services.dialogs = &dialogs;
        scoped = std::make_unique<platform::ScopedServices>(services);
    }
    // The widgets go before the services they may use. Left to the members' reverse order,
    // `scoped`, declared later, would be destroyed first.
    ~OperatorToolsQtTest() override {
        widgets.reset();
        scoped.reset();
    }

    // Plugs in a simulated bridge and fills the table slot as a port in use. `slot` counts from 0,
    // while SelectedPort counts from 1: slot 2 is selected with 3.
    sim::SimBridge& PortInUse(std::size_t slot, ChipCode code, const std::string& serial) {
        sim::SimBridge& b = AddDiskBridge(serial);
        bridges.push_back(&b);
        table.Slot(slot).Update([&](PortData& d) {
            d.Present = 1;
            d.Selected = 1;
            d.ChipCode = code;
            d.DiskPath = b.InterfacePath();
            d.SerialNumber = serial;
            d.ParentDevInst = sim::SimDeviceTree::UsbNodeOf(b);
        });
        form.ActivePortCount = static_cast<std::int32_t>(bridges.size());
        return b;
    }
    template <typename Widget>
    Widget* Named(const QString& text) {
        for (Widget* w : widgets->findChildren<Widget*>()) {
            if (w->text() == text) return w;
        }
        return nullptr;
    }
    // The edit has no text to search by, so it is reached through its label: the first QLineEdit
    // under the label's parent.
    QLineEdit* SerialEdit() {
        QLabel* label = Named<QLabel>("S/N String ");
        return label == nullptr ? nullptr : label->parentWidget()->findChild<QLineEdit*>();
    }

    PortTable table;
    MainForm form;
    ConsoleModel model{form};
    RunState state;
    // The callback names `window`, which is declared below; that works because it runs only when a
    // timer fires, after construction.
    QtWindowTimers timers{[this](std::int32_t id) { window.WMTimer(id); }};
    MainWindow window{form, model, state, timers};
    std::unique_ptr<QtMainWindow> widgets;
    QtDialogs dialogs{nullptr};
    platform::Services services;
    std::unique_ptr<platform::ScopedServices> scoped;
    std::vector<sim::SimBridge*> bridges;
};

TEST_F(OperatorToolsQtTest, TheLockReachesTheWidgetsAndTheMaskedBoxOpensIt) {
    form.Setting.MPVersion = 1;
    form.Setting.Capacity = 1;
    window.RDCheckClick();
    model.SetEnabled(C::ExecutionGroup, true);  // what a load or a refresh may set
    widgets->show();
    widgets->Sync();
    QCheckBox* partition = Named<QCheckBox>("Partition");
    QCheckBox* rd = Named<QCheckBox>("RD Version");
    ASSERT_NE(partition, nullptr);
    ASSERT_NE(rd, nullptr);
    // The model was told that the group is enabled, yet the check box must still come out disabled
    // after Sync: the lock outranks that state.
    EXPECT_FALSE(partition->isEnabled());
    EXPECT_FALSE(rd->isChecked());

    {
        BoxAnswerer answer("shop-floor 7");  // wrong case
        rd->click();
        EXPECT_TRUE(answer.masked);
    }
    EXPECT_FALSE(rd->isChecked());
    EXPECT_FALSE(partition->isEnabled());
    {
        BoxAnswerer answer("Shop-Floor 7");
        rd->click();
    }
    EXPECT_TRUE(rd->isChecked());
    EXPECT_TRUE(partition->isEnabled());
}

TEST_F(OperatorToolsQtTest, DeviceInformationIsOneWindowRaisedBySecondRequest) {
    PortInUse(0, 19, "SER-A");
    PortInUse(2, 22, "SER-B");
    model.SetChecked(C::RDCheck, true);  // no lock (MPVersion 0): engineering mode
    widgets->show();
    SelectedPort.store(1);
    window.DblClickBtnClick();
    widgets->Sync();
    QtDeviceInformation* info = widgets->DeviceInformationWidget();
    ASSERT_TRUE(info->isVisible());
    EXPECT_EQ(info->windowTitle(), "Device Information");
    EXPECT_TRUE(info->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(info->Field(0)->text(), "DVR186B Series");
    EXPECT_EQ(info->Field(7)->text(), "SER-A");
    EXPECT_FALSE(info->Field(7)->isVisible());  // the serial number field is hidden
    // The selected port is chip 19; the chip-22 port in slot 2 alone is enough to disable the
    // field.
    EXPECT_FALSE(info->Field(11)->isEnabled());  // a chip-22 port is in use
    EXPECT_EQ(info->Field(12)->text(), "USB");
    for (std::size_t i = 0; i < kDeviceInformationFields; ++i) EXPECT_TRUE(info->Field(i)->isReadOnly()) << i;

    SelectedPort.store(3);
    window.DblClickBtnClick();
    widgets->Sync();
    EXPECT_EQ(info->Field(7)->text(), "SER-A");  // raised, not refilled
    int windows = 0;
    // Hidden top-level windows are counted too, so a second window that was made but not shown
    // would also fail.
    for (QWidget* w : QApplication::topLevelWidgets()) windows += w->windowTitle() == "Device Information" ? 1 : 0;
    EXPECT_EQ(windows, 1);

    const std::filesystem::path folder = ScreenshotFolder();
    EXPECT_TRUE(info->grab().save(QString::fromStdString((folder / "device_information.png").string())));

    info->close();
    // No Sync runs in between, so closing the widget must itself tell the model. Otherwise the
    // next request would only raise the window instead of reading port 3.
    EXPECT_FALSE(model.DeviceInfo().Visible());
    window.DblClickBtnClick();
    widgets->Sync();
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->Field(7)->text(), "SER-B");
    // SelectedPort is shared beyond this fixture; a value left here would reach the tests that
    // follow.
    SelectedPort.store(0);
}

TEST_F(OperatorToolsQtTest, KeyZeroInTheSerialEditIsTypedAndStartsSafeRemove) {
    sim::SimBridge& bridge = PortInUse(0, 19, "SER-A");
    form.Setting.MPVersion = 1;
    form.Setting.EnBarcodeMode = 1;  // the S/N edit stays usable while locked
    form.Setting.EnKey0SafeRemove = 1;
    model.SetChecked(C::EEPROMCheckBox, true);  // the scanner's edit takes keys
    window.RDCheckClick();
    widgets->show();
    widgets->Sync();
    QLineEdit* serial = SerialEdit();
    ASSERT_NE(serial, nullptr);
    ASSERT_TRUE(serial->isEnabled());
    serial->setFocus();
    QApplication::processEvents();  // the window's activation empties the edit (barcode mode)
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
    QApplication::sendEvent(serial, &one);
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, "0");
    QApplication::sendEvent(serial, &zero);
    EXPECT_EQ(serial->text(), "10");
    EXPECT_EQ(model.Text(C::String3Edit), "10");
    EXPECT_TRUE(bridge.Present());  // after the key has reached the edit
    // The eject is queued rather than run inside the key event, so it needs the event loop to
    // turn; five rounds bound the wait if it never comes.
    for (int i = 0; i < 5 && bridge.Present(); ++i) QApplication::processEvents();
    EXPECT_FALSE(bridge.Present());
    EXPECT_EQ(form.ActivePortCount.load(), 0);
    EXPECT_FALSE(window.SafeRemoveActive());
}

// A focus rule moves the focus once; the operator's typing elsewhere does not pull it back.
TEST_F(OperatorToolsQtTest, TheFocusMovesOncePerRuleNotOnEverySync) {
    widgets->show();
    QApplication::processEvents();
    model.ApplyDefaultFocusRule();
    widgets->Sync();
    QWidget* start = Named<QPushButton>("START");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), start);
    QLabel* label = Named<QLabel>("Volume Label ");
    ASSERT_NE(label, nullptr);
    QLineEdit* edit = label->parentWidget()->findChild<QLineEdit*>();
    edit->setFocus();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "A");
    QApplication::sendEvent(edit, &a);  // typing runs a handler and a Sync
    EXPECT_EQ(model.Text(C::VolumeLabeledEdit), "A");
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // Applying the rule anew counts as a new request, so this Sync moves the focus again although
    // the rule is the same one.
    model.ApplyDefaultFocusRule();
    widgets->Sync();
    EXPECT_EQ(QApplication::focusWidget(), start);
}

// '0' on a button (which leaves the key to its parents) ejects once and warns once for the
// device that stays.
TEST_F(OperatorToolsQtTest, KeyZeroOnAButtonEjectsOnceAndWarnsOnce) {
    sim::SimBridge& bridge = PortInUse(0, 19, "SER-A");
    // A held device cannot be ejected, so it stays present and the warning has a cause.
    bench().DeviceTree().HoldDevice(sim::SimDeviceTree::UsbNodeOf(bridge), "Explorer");
    // Replaces the fixture's Qt dialogs for this test: a real box would block processEvents with
    // no answerer to close it.
    platform::Services quiet = bench().Services();  // the warning is recorded, not shown
    const platform::ScopedServices recorded(quiet);
    int refreshes = 0;
    // Replaces the fixture's recount and leaves ActivePortCount at 1, so one call stands for one
    // eject attempt.
    window.SetRefresher([&refreshes] { ++refreshes; });  // the held device stays in use
    form.Setting.EnKey0SafeRemove = 1;
    widgets->show();
    widgets->Sync();
    QPushButton* start = Named<QPushButton>("START");
    ASSERT_NE(start, nullptr);
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, "0");
    QApplication::sendEvent(start, &zero);
    // All five rounds run, with no early exit, so a second eject queued by a parent receiver would
    // show in the counts below.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(bridge.Present());
    ASSERT_EQ(bench().Dialogs().Messages().size(), 1u);
    EXPECT_EQ(bench().Dialogs().Messages()[0].text, "Unable to remove all device!");
}

// The preview sees each key once, at its first receiver, however far it is passed on, and only
// keys of its own window.
TEST(QtKeyPreview, EachKeyOnceAndOnlyItsWindows) {
    TestApp();
    QWidget window;
    // Three receivers in a chain: button, panel, window. The key is passed on along it, so a
    // filter on the application can meet the same key three times.
    auto* panel = new QWidget(&window);
    auto* button = new QPushButton("B", panel);
    QWidget other;
    auto* otherButton = new QPushButton("O", &other);
    std::string seen;
    QApplication::instance()->installEventFilter(new KeyPreview(&window, [&seen](char key) { seen += key; }));
    for (const char* text : {"0", "1"}) {
        // Both events carry Qt::Key_0 and differ only in text, so "01" shows that the character
        // comes from the text. The second event may also sit at the first one's address and must
        // still count as new.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, text);
        QApplication::sendEvent(button, &key);  // the button leaves it: panel, then window
        EXPECT_FALSE(key.isAccepted());
    }
    QKeyEvent elsewhere(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
    QApplication::sendEvent(otherButton, &elsewhere);
    EXPECT_EQ(seen, "01");
}

}  // namespace
}  // namespace kmp::console::qt
