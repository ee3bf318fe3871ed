/*
 * Builds the main window's widgets and keeps them a mirror of the console model. Each bindable
 * control gets an entry in bound_, and Sync walks those entries to copy visibility, enabling, text
 * and colour from the model to Qt. Operator input goes the other way: a Qt signal runs a handler
 * inside Handle, which calls the model or the attached MainWindow and then syncs, so the widgets
 * show what the model accepted. The syncing_ flag and signal blockers keep Sync's own writes from
 * coming back as input. Build must run before a sync, and Attach supplies the MainWindow that the
 * buttons need.
 */
#include "console/qt/qt_main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "production/operator_messages.h"
#include "console/qt/qt_device_information.h"
#include "console/qt/qt_key_preview.h"
#include "platform/host_file_names.h"
#include "platform/services.h"
#include "production/eeprom_builder.h"
#include "production/run_events.h"

namespace kmp::console::qt {

using C = SettingsControl;

namespace {

constexpr int kSerialColumn = 2;  // "VID / PID / SN"

// 00BBGGRRh as the model keeps colours; the system's window text stays the palette's.
QColor ToQColor(std::uint32_t c) {
    // The top bit marks a system colour rather than an RGB value, so the low bytes must not be
    // read as colour then.
    if ((c & 0x80000000U) != 0) return QApplication::palette().color(QPalette::WindowText);
    // Red sits in the lowest byte, the reverse of the usual RRGGBB order: 0x0000FF gives
    // QColor(255, 0, 0), red, and 0xFF0000 gives QColor(0, 0, 255), blue.
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The control's own text colour while it takes input; a disabled control keeps the style's
// greyed text, so that what is locked looks locked.
QPalette WithTextColour(QPalette palette, QPalette::ColorRole role, const QColor& colour) {
    // Active and Inactive are set alike so that the colour stays when another window takes the
    // focus. The Disabled entry is taken afresh from the application's palette, because the
    // palette passed in is the widget's own from an earlier sync.
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
    palette.setColor(QPalette::Disabled, role, QApplication::palette().color(QPalette::Disabled, role));
    return palette;
}

// The length is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QIcon PortIcon(bool inUse) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::darkGray);
    p.setBrush(inUse ? QColor(0, 160, 0) : QColor(200, 200, 200));
    p.drawRect(2, 4, 11, 8);
    p.drawRect(5, 1, 5, 3);
    return QIcon(pixmap);
}

// Keys reach the model's filters before an edit takes them.
class KeyFilter final : public QObject {
public:
    // The filter gets the key by reference: it returns false to drop it, or true to let it
    // through, possibly changed. The QObject parent owns this object, so it goes away with its
    // edit.
    KeyFilter(QObject* parent, std::function<bool(char&)> filter) : QObject(parent), filter_(std::move(filter)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        char c = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Both Enter keys reach the filter as one character, which is what lets the serial
            // edit start a run from either of them.
            c = '\r';
        } else if (key->key() == Qt::Key_Backspace) {
            c = '\b';
        } else if (text.size() == 1 && text[0].unicode() < 0x80) {
            c = static_cast<char>(text[0].unicode());
        } else {
            // Keys without a single ASCII character, such as arrows and function keys, go straight
            // to the edit and the filter is not asked.
            return QObject::eventFilter(watched, event);
        }
        char changed = c;
        if (!filter_(changed)) return true;  // dropped
        // A replaced character cannot be put back into the Qt event, so it is inserted by hand at
        // the cursor and the original event is swallowed. If the filter turns 'a' into 'A', the
        // edit receives 'A' and 'a' goes no further. Control characters are excluded, since
        // inserting them as text would be wrong. The cast relies on this filter being installed on
        // QLineEdit objects.
        if (changed != c && changed >= 0x20) {
            auto* edit = static_cast<QLineEdit*>(watched);
            edit->insert(QString(QChar(changed)));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(char&)> filter_;
};

// A file dialog starts in the folder of the settings file in use until it has a folder of its
// own: the one of the file last chosen in it.
QString StartFolder(const QString& kept, const std::string& settingsFile) {
    if (!kept.isEmpty()) return kept;
    // The settings path is in the program's own form and must be turned into a host path first;
    // when that gives nothing, the program's folder is used.
    if (const auto host = platform::HostFileName(settingsFile)) return QString::fromStdString(host->parent_path().string());
    return QCoreApplication::applicationDirPath();
}

void KeepFolder(QString& kept, const QString& chosen) {
    // A cancelled dialog returns an empty path, and the folder remembered from the last choice
    // then stays.
    if (!chosen.isEmpty()) kept = QFileInfo(chosen).absolutePath();
}

// Every port row and every caption whole at the window's own size, whatever the fonts: rows
// as tall as the font needs, each column at least its caption wide, the serial column taking
// what the others leave.
void FitPortList(QTableWidget& list) {
    const QFontMetrics metrics(list.font());
    QHeaderView* rows = list.verticalHeader();
    // The minimum is lowered first, because the style's own minimum section size could otherwise
    // keep rows taller than the font needs.
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(metrics.height() + 3);
    QHeaderView* header = list.horizontalHeader();
    const int margin = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
    header->setMinimumSectionSize(1);
    for (std::size_t c = 0; c < kPortListColumns; ++c) {
        const int column = static_cast<int>(c);
        const int caption = QFontMetrics(header->font()).horizontalAdvance(Q(kPortListColumnsTable[c].caption)) + margin;
        // The table's width is a lower bound: "Partition" has 50, so a caption needing 58 with its
        // margin widens that column to 58, while one needing 45 leaves it at 50.
        list.setColumnWidth(column, std::max(kPortListColumnsTable[c].width, caption));
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    }
    // This has to follow the loop, which sets every column to Fixed. The serial column's width
    // from the table is thereby overridden by whatever space is left.
    header->setSectionResizeMode(kSerialColumn, QHeaderView::Stretch);
}

}  // namespace

// The wait panel's colour band, drawn at the model's position.
class BusyBand final : public QWidget {
public:
    // Keeps a reference to the model's animation and no position of its own, so the animation must
    // outlive this widget. The main window's busy timer advances it and asks for the repaint.
    explicit BusyBand(const BusyAnimation& busy, QWidget* parent) : QWidget(parent), busy_(busy) {
        setFixedSize(145, 17);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int x = busy_.LastDrawnX();
        // Lays one period after another from x to the right edge. The gradient starts and ends in
        // the same yellow, so the joins do not show.
        for (int start = x; start < width(); start += kBusyBandPeriod) {
            QLinearGradient band(start, 0, start + kBusyBandPeriod, 0);
            band.setColorAt(0.0, QColor(0xFF, 0xFF, 0x00));
            band.setColorAt(0.5, QColor(0xFF, 0x6E, 0x02));
            band.setColorAt(1.0, QColor(0xFF, 0xFF, 0x00));
            p.fillRect(start, 0, kBusyBandPeriod, height(), band);
        }
    }

private:
    const BusyAnimation& busy_;
};

QtWindowTimers::QtWindowTimers(std::function<void(std::int32_t)> fired) : fired_(std::move(fired)) {}

// Creates the timer for an id at its first use and keeps it for later ones. A QTimer belongs to
// the thread that creates it and fires through that thread's event loop, so this has to be called
// on the window's thread.
void QtWindowTimers::SetTimer(std::int32_t id, std::int32_t ms) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] { fired_(id); });
    }
    // Starting a running QTimer restarts it, as WindowTimers asks. SetTimer(17, 1500) followed by
    // SetTimer(17, 200) fires once, 200 ms after the second call.
    timer->start(ms);
}

// An id that was not set before is ignored. A stopped timer stays in the map, ready for the next
// SetTimer.
void QtWindowTimers::KillTimer(std::int32_t id) {
    const auto found = timers_.find(id);
    if (found != timers_.end() && found->second) found->second->stop();
}

bool QtWindowTimers::Armed(std::int32_t id) const {
    const auto found = timers_.find(id);
    return found != timers_.end() && found->second && found->second->isActive();
}

// The model and the form are held by reference and must outlive the window. The MainWindow arrives
// later through Attach, so callbacks that can fire before that have to allow for a null window_.
QtMainWindow::QtMainWindow(ConsoleModel& model, MainForm& form) : model_(model), form_(form) {
    setWindowTitle(Q(kProgramTitle));
    Build();
    // Hooked up after Build, since SyncList writes to the tree and the table that Build creates.
    model_.onPortListRebuilt = [this] { SyncList(); };
    // The run's waits come here: the window's own events, and the widgets brought up to date.
    model_.onDispatch = [this] {
        // Syncing first lets the repaint in processEvents show the current state. Clicks and
        // timers are delivered here too, so a handler can be entered while START or Safe Remove is
        // still on the call stack.
        Sync();
        QApplication::processEvents();
    };
    busyTimer_.setInterval(kBusyFrameMs);
    QObject::connect(&busyTimer_, &QTimer::timeout, [this] {
        // Tick moves the animation's position and update() queues the repaint that reads it;
        // without the second call the band would stand still on screen.
        model_.Busy().Tick();
        band_->update();
    });
    busyTimer_.start();
    // Port-list notices between runs (the refresh's); inside a run the run drains them.
    noticeTimer_.setInterval(50);
    QObject::connect(&noticeTimer_, &QTimer::timeout, [this] {
        // This timer also fires during a run, from the processEvents call above. Returning before
        // Take leaves the queued updates for the run, which would otherwise lose them.
        if (window_ == nullptr || window_->RunActive()) return;
        // The notices taken are only tested for presence, so several that arrive within one 50 ms
        // interval cause a single rebuild.
        if (!PortListUpdates().Take().empty()) Handle([this] { window_->WMRefreshPortList(); });
    });
    noticeTimer_.start();
    deviceInfo_ = new QtDeviceInformation(this, [this] { model_.DeviceInfo().Close(); });
    // Only '0' does anything in the preview; it runs once the key has reached its control.
    QApplication::instance()->installEventFilter(new KeyPreview(this, [this](char key) {
        if (key != '0') return;
        // FormKeyPress may start Safe Remove, which dispatches messages while it waits. Run inside
        // the event filter, that would handle other events before this key was delivered. The zero
        // timer lets the filter return first, and window_ is tested again when it fires.
        QTimer::singleShot(0, this, [this, key] {
            if (window_ != nullptr) Handle([this, key] { window_->FormKeyPress(key); });
        });
    }));
}

QtMainWindow::~QtMainWindow() {
    // Both callbacks capture this, and the model lives on after the window, so a later rebuild or
    // dispatch would call into a destroyed object.
    model_.onPortListRebuilt = nullptr;
    model_.onDispatch = nullptr;
}

// Keeps the address without taking ownership. From here on the buttons respond and the key preview
// and notice timer have something to call.
void QtMainWindow::Attach(MainWindow& window) {
    window_ = &window;
    // closeWindow is called from inside running handlers, such as the end of a Safe Remove.
    // Queuing the close lets them return before closeEvent asks FormCloseQuery again.
    window.closeWindow = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
    setWindowTitle(Q(window.windowCaption.empty() ? std::string(kProgramTitle) : window.windowCaption));
    Sync();
}

void QtMainWindow::Handle(const std::function<void()>& handler) {
    // An exception never leaves through the event loop: it is shown, and the window goes on.
    try {
        handler();
    } catch (const std::exception& error) {
        ShowPlainMessage(error.what());
    } catch (...) {
        ShowPlainMessage("");
    }
    // Runs after a failed handler as well, so the widgets show whatever the model holds by then,
    // even if the handler stopped halfway.
    if (window_ != nullptr) setWindowTitle(Q(window_->windowCaption));
    Sync();
}

// One entry per control: binding the same control again replaces the earlier entry, and the first
// widget would no longer follow the model.
void QtMainWindow::Bind(SettingsControl c, Bound bound) { bound_[c] = bound; }

QCheckBox* QtMainWindow::Check(SettingsControl c, const char* caption) {
    auto* box = new QCheckBox(caption);
    // The clicked signal comes from the operator and not from setChecked, so Sync can set the box
    // without triggering another click. The box flips by itself first; the sync in Handle then
    // puts it back if the model did not accept the change.
    QObject::connect(box, &QCheckBox::clicked, [this, c] {
        if (!syncing_) Handle([this, c] { model_.Click(c); });
    });
    Bind(c, {.outer = box, .check = box});
    return box;
}

// The edit and its caption share one outer widget, so hiding or disabling the control takes the
// caption along. An empty caption adds no label.
QWidget* QtMainWindow::Edit(SettingsControl c, const char* caption) {
    auto* outer = new QWidget;
    auto* row = new QHBoxLayout(outer);
    row->setContentsMargins(0, 0, 0, 0);
    if (*caption != '\0') row->addWidget(new QLabel(caption));
    auto* edit = new QLineEdit;
    row->addWidget(edit, 1);
    QObject::connect(edit, &QLineEdit::textEdited, [this, c](const QString& text) {
        if (!syncing_) Handle([this, c, text] { model_.Type(c, text.toStdString()); });
    });
    Bind(c, {.outer = outer, .edit = edit});
    if (c == C::String3Edit) {
        edit->installEventFilter(new KeyFilter(edit, [this](char& key) {
            const SerialKeyOutcome outcome =
                String3EditKeyPress(form_, model_, window_ != nullptr && window_->RunActive(), key);
            if (outcome.startRun && window_ != nullptr) {
                // The run is queued, not started here, because START lasts long and dispatches
                // messages while this key event is still being handled. Returning false keeps the
                // Enter key from the edit.
                QTimer::singleShot(0, this, [this] { Handle([this] { window_->ExecuteBtnClick(); }); });
                return false;
            }
            if (!outcome.key) return false;
            key = *outcome.key;
            return true;
        }));
    } else {
        edit->installEventFilter(new KeyFilter(edit, [this, c](char& key) {
            // The model may drop the key or hand back another character; KeyFilter then swallows
            // it or inserts the replacement.
            const auto kept = model_.KeyPress(c, key);
            if (!kept) return false;
            key = *kept;
            return true;
        }));
    }
    return outer;
}

QComboBox* QtMainWindow::Combo(SettingsControl c) {
    auto* combo = new QComboBox;
    // The activated signal fires for a choice made by the operator, even if it is the current
    // entry again, and not for setCurrentIndex, which Sync uses.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), [this, c](int index) {
        if (!syncing_) Handle([this, c, index] { model_.Choose(c, index); });
    });
    Bind(c, {.outer = combo, .combo = combo});
    return combo;
}

QWidget* QtMainWindow::Button(SettingsControl c, const char* caption, std::function<void()> onClick) {
    auto* button = new QPushButton(caption);
    QObject::connect(button, &QPushButton::clicked, [this, onClick = std::move(onClick)] {
        // Clicks before Attach do nothing, which is why the button handlers passed in here use
        // window_ without testing it.
        if (window_ != nullptr) Handle(onClick);
    });
    Bind(c, {.outer = button, .titled = button});
    return button;
}

QLabel* QtMainWindow::Label(SettingsControl c, const char* caption) {
    auto* label = new QLabel(caption);
    Bind(c, {.outer = label, .label = label});
    return label;
}

// Builds four columns side by side: files and capacity, execution, EEPROM, and serial number,
// firmware and copy. Widgets are created without a parent and get one when their layout is placed
// on a widget, which then owns them.
QWidget* QtMainWindow::BuildTop() {
    auto* top = new QFrame;
    Bind(C::Panel1, {.outer = top});
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(4, 4, 4, 4);

    auto* files = new QVBoxLayout;
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(Button(C::INILoadBtn, "Load INI", [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, "Load INI", StartFolder(loadIniFolder_, form_.Window.SettingsFilePath), "EEPROM INI file (*.ini)");
        KeepFolder(loadIniFolder_, path);
        window_->INILoadBtnClick(path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString()));
    }));
    fileButtons->addWidget(Button(C::INISaveBtn, "Save INI", [this] {
        // A dialog object is used here because the default suffix has to be set on it: a typed
        // name "line1" comes back as "line1.ini".
        QFileDialog dialog(this, "Save INI", StartFolder(saveIniFolder_, form_.Window.SettingsFilePath),
                           "EEPROM INI file (*.ini)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("ini");
        const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        if (ok) KeepFolder(saveIniFolder_, dialog.selectedFiles().first());
        window_->INISaveBtnClick(ok ? std::optional<std::string>(dialog.selectedFiles().first().toStdString())
                                    : std::nullopt);
    }));
    files->addLayout(fileButtons);
    files->addWidget(new QLabel("Capacity Check"));
    files->addWidget(Combo(C::CapChkCmbx));
    files->addWidget(Edit(C::CapacityUserDefEdit, "User Def. (GB)"));
    files->addWidget(Edit(C::FreeSpaceEdit, "FreeSpaceCheck"));
    // Has to follow the Edit call that makes the entry; looked up earlier, the map would give an
    // empty one with a null edit.
    bound_[C::FreeSpaceEdit].edit->setReadOnly(true);
    files->addWidget(Check(C::RDCheck, "RD Version"));
    auto* model = new QLabel;
    Bind(C::ProdModalPanel, {.outer = model, .label = model});
    files->addWidget(model);
    files->addStretch();
    row->addLayout(files);

    auto* exec = new QGroupBox("Execution Setting");
    Bind(C::ExecutionGroup, {.outer = exec});
    auto* e = new QGridLayout(exec);
    e->addWidget(Check(C::PartitionCheckBox, "Partition"), 0, 0);
    e->addWidget(Check(C::GPTCheckBox, "Partition to GPT"), 0, 1);
    e->addWidget(Check(C::FormatCheckBox, "Format"), 1, 0);
    e->addWidget(Combo(C::FmtTypeComboBox), 1, 1);
    e->addWidget(Combo(C::FmtSecPerClusCbox), 2, 1);
    e->addWidget(Edit(C::VolumeLabeledEdit, "Volume Label "), 3, 0, 1, 2);
    e->addWidget(Check(C::RWTestCheckBox, "R/WTest"), 4, 0);
    e->addWidget(Check(C::EEPROMCheckBox, "EEPROM Update"), 5, 0);
    e->addWidget(Check(C::EEPROMVerifyBox, "EEPROM Verify"), 5, 1);
    e->addWidget(Check(C::enU3CheckBox, "USB 3.1 Gen1 Check"), 6, 0, 1, 2);
    e->addWidget(Check(C::enU31Gen2CheckBox, "USB 3.1 Gen2 Check"), 7, 0, 1, 2);
    e->setRowStretch(8, 1);
    row->addWidget(exec);

    // "EEPROM Setting" and "EEPROM Verify Setting" share one place.
    auto* eepromPlace = new QVBoxLayout;
    auto* eeprom = new QGroupBox("EEPROM Setting");
    Bind(C::EEPROMSettingGroup, {.outer = eeprom});
    auto* g = new QGridLayout(eeprom);
    g->addWidget(Combo(C::EEPROMType), 0, 0);
    g->addWidget(Edit(C::VendorIDEdit, "VID"), 0, 1);
    g->addWidget(Edit(C::ProductIDEdit, "PID"), 0, 2);
    g->addWidget(Label(C::StrALabel, "Manuf.String"), 1, 0);
    g->addWidget(Edit(C::StringAEdit, ""), 1, 1, 1, 2);
    g->addWidget(Edit(C::StringBEdit, "USB Prod.String "), 2, 0, 1, 3);
    g->addWidget(Edit(C::StringCEdit, "Manuf.String "), 3, 0, 1, 3);
    g->addWidget(Edit(C::VendorStrEdit, "Vendor"), 4, 0);
    g->addWidget(Edit(C::ProdStrEdit, "Product"), 4, 1, 1, 2);
    g->addWidget(Check(C::StrA2SNChk, "Map to S/N"), 5, 0);
    g->addWidget(Check(C::StrA2DiskStrChk, "Map to HDD String"), 5, 1, 1, 2);
    g->addWidget(Check(C::StrAAutoInc, "S/N Auto Increase"), 6, 0, 1, 2);
    g->addWidget(Check(C::StrBFromDiskSNChk, "From HDD SN"), 6, 2);
    g->addWidget(Check(C::ManuProdSosctlchk, "Manu_Prod String Source Ctrl"), 7, 0, 1, 3);
    g->addWidget(Check(C::InquirySosctlchk, "Inquiry String Source Ctrl"), 8, 0, 1, 3);
    g->addWidget(Edit(C::TimerEdit, "Standby Timer(Min.)"), 9, 0, 1, 2);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(Edit(C::RevisionEdit, "Product Revision"));
    sizes->addWidget(Edit(C::OddSizeEdit, "ODD Size(MB)"));
    g->addLayout(sizes, 10, 0, 1, 3);
    // The panel is bound as a control of its own around three others. Hiding it hides all three,
    // whatever their own visibility in the model, and each returns to its own state when the panel
    // is shown.
    auto* serialOptions = new QWidget;
    Bind(C::SerialOptionsPanel, {.outer = serialOptions});
    auto* so = new QHBoxLayout(serialOptions);
    so->setContentsMargins(0, 0, 0, 0);
    so->addWidget(Check(C::Str3AutoInc, "Auto Increase"));
    so->addWidget(Check(C::EnableUSBFirst, "Enable USB before Detect Device "));
    so->addWidget(Edit(C::maxSNEdit, "MAX S/N"));
    g->addWidget(serialOptions, 11, 0, 1, 3);
    g->setVerticalSpacing(1);
    eepromPlace->addWidget(eeprom);
    // A hidden widget takes no room in a box layout, so when the model hides one of the two groups
    // the other moves into its place.
    auto* verify = new QGroupBox("EEPROM Verify Setting");
    Bind(C::EEVerifyGroup, {.outer = verify});
    auto* v = new QGridLayout(verify);
    v->addWidget(Edit(C::vfVIDEdit, "VID"), 0, 0);
    v->addWidget(Edit(C::vfPIDEdit, "PID"), 0, 1);
    v->addWidget(Edit(C::vfStringAEdit, "Manuf. String "), 1, 0, 1, 2);
    v->addWidget(Edit(C::vfStringBEdit, "USB Prod.String "), 2, 0, 1, 2);
    v->addWidget(Edit(C::vfDiskNameEdit, "Disk Name"), 3, 0);
    v->addWidget(Check(C::vfDiskNameChk, "Disk Name Check"), 3, 1);
    v->addWidget(Edit(C::vfVolumnLabelEdit, "Volume Label"), 4, 0);
    v->addWidget(Check(C::vfVolLabelChk, "Vol. Label Check"), 4, 1);
    v->addWidget(Edit(C::vfHDDFWRevEdit, "HDD FW Revision"), 5, 0);
    v->addWidget(Check(C::vfHDDFWRevChk, "HDD FWRev Chk"), 5, 1);
    eepromPlace->addWidget(verify);
    eepromPlace->addStretch();
    row->addLayout(eepromPlace, 1);

    auto* right = new QVBoxLayout;
    auto* serial = new QFrame;
    Bind(C::SerialPanel, {.outer = serial});
    auto* sl = new QHBoxLayout(serial);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(Edit(C::String3Edit, "S/N String "));
    right->addWidget(serial);
    auto* fw = new QGroupBox("F/W Update");
    Bind(C::FirmwareGroup, {.outer = fw});
    auto* f = new QGridLayout(fw);
    f->addWidget(Check(C::FWUpdateCheckBox, "Firmware Update"), 0, 0);
    f->addWidget(Check(C::FWCheckBox, "Firmware Check"), 0, 1);
    f->addWidget(Check(C::cbCloneProduct, "For Clone Firmware Update"), 1, 0, 1, 2);
    f->addWidget(Check(C::cbEraseFlash, "Erase Flash"), 3, 0);
    f->addWidget(Button(C::LoadFWButton, "Load F/W File", [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, "Load F/W File", StartFolder(firmwareFolder_, form_.Window.SettingsFilePath),
                                         "BinaryFile (*.bin);;All Files (*)");
        KeepFolder(firmwareFolder_, path);
        window_->LoadFWButtonClick(path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString()));
    }), 2, 0);
    f->addWidget(Edit(C::FwFileNameEdit, ""), 2, 1);
    right->addWidget(fw);
    auto* flash = new QGroupBox("DV60745 Flash Type");
    Bind(C::FlashTypeGroup, {.outer = flash});
    (new QVBoxLayout(flash))->addWidget(Combo(C::D745FlashComboBox));
    right->addWidget(flash);
    auto* copy = new QGroupBox;
    Bind(C::CopyGroup, {.outer = copy});
    auto* cg = new QGridLayout(copy);
    cg->addWidget(Check(C::SWCopyChkBox, "SW Copy"), 0, 0);
    cg->addWidget(Check(C::enFolderCPChk, "Folder Compare"), 0, 1);
    cg->addWidget(Check(C::bAdvCompareChk, "Advance Compare"), 1, 1);
    cg->addWidget(Edit(C::SwImgPathEdit, "Src. Dir."), 2, 0, 1, 2);
    cg->addWidget(Edit(C::DstISOEdit, "Dest. Dir. "), 3, 0, 1, 2);
    right->addWidget(copy);
    right->addStretch();
    row->addLayout(right, 1);
    return top;
}

QWidget* QtMainWindow::BuildMiddle() {
    auto* middle = new QFrame;
    Bind(C::Panel2, {.outer = middle});
    auto* row = new QHBoxLayout(middle);
    row->setContentsMargins(4, 0, 4, 0);
    tree_ = new QTreeWidget;
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(110);
    // Small icons and the list's font, so that every node shows beside the list's rows.
    tree_->setIconSize(QSize(12, 12));
    tree_->setUniformRowHeights(true);
    QFont treeFont = tree_->font();
    treeFont.setPixelSize(11);
    tree_->setFont(treeFont);
    // All nodes are made once, because SyncList looks them up by index and adds none itself.
    for (std::size_t i = 0; i < kTreeNodeCount; ++i) tree_->addTopLevelItem(new QTreeWidgetItem({"Port"}));
    QObject::connect(tree_, &QTreeWidget::itemClicked, [this](QTreeWidgetItem* item, int) {
        // indexOfTopLevelItem gives -1 for an item that is not at the top level, and the handler
        // then receives nullopt instead of a huge unsigned index.
        const int index = tree_->indexOfTopLevelItem(item);
        Handle([this, index] {
            window_->TreeView1Click(index < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(index)));
        });
    });
    // The first click of a double-click has already come through itemClicked, so the port is
    // picked before this handler runs.
    QObject::connect(tree_, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem*, int) {
        Handle([this] { window_->DblClickBtnClick(); });
    });
    Bind(C::TreeView1, {.outer = tree_});
    row->addWidget(tree_);
    list_ = new QTableWidget(static_cast<int>(kPortSlotCount), static_cast<int>(kPortListColumns));
    QStringList captions;
    for (std::size_t c = 0; c < kPortListColumns; ++c) captions << Q(kPortListColumnsTable[c].caption);
    list_->setHorizontalHeaderLabels(captions);
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    QFont listFont = list_->font();
    listFont.setPixelSize(11);
    list_->setFont(listFont);
    list_->horizontalHeader()->setFont(listFont);
    // Measures the fonts in use, so it must come after the list and its header have been given
    // theirs.
    FitPortList(*list_);
    QObject::connect(list_, &QTableWidget::cellDoubleClicked, [this](int, int) {
        Handle([this] { window_->DblClickBtnClick(); });
    });
    Bind(C::ListView1, {.outer = list_});
    row->addWidget(list_, 1);
    return middle;
}

QWidget* QtMainWindow::BuildBottom() {
    auto* bottomArea = new QWidget;
    auto* area = new QHBoxLayout(bottomArea);
    area->setContentsMargins(4, 0, 4, 0);
    auto* bottom = new QFrame;
    Bind(C::Panel3, {.outer = bottom});
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Button(C::RefreshBtn, "Refresh", [this] { window_->RefreshBtnClick(); }));
    row->addWidget(Button(C::ExecuteBtn, "START", [this] { window_->ExecuteBtnClick(); }));
    row->addWidget(Button(C::SafeRmBtn, "Safe Remove", [this] { window_->SafeRmBtnClick(); }));
    // Goes through closeEvent like the title bar's close button, so a run in progress can hold it
    // back.
    row->addWidget(Button(C::CloseBtn, "Close", [this] { close(); }));
    row->addWidget(Label(C::USB3Panel, ""));
    auto* status = Label(C::StatusLabel, "");
    QFont big = status->font();
    big.setPixelSize(28);
    big.setBold(true);
    status->setFont(big);
    row->addWidget(status);
    auto* wait = new QFrame;
    wait->setFrameShape(QFrame::Panel);
    Bind(C::WaitPanel, {.outer = wait});
    band_ = new BusyBand(model_.Busy(), wait);
    (new QVBoxLayout(wait))->addWidget(band_);
    row->addWidget(wait);
    row->addStretch();
    row->addWidget(Edit(C::YieldEdit, "Pass/Total"));
    bound_[C::YieldEdit].edit->setReadOnly(true);
    row->addWidget(Button(C::ResetYieldBtn, "Reset", [this] { window_->ResetYieldBtnClick(); }));
    row->addWidget(Label(C::CCLabel, ""));
    area->addWidget(bottom, 1);

    auto* debug = new QGroupBox;
    Bind(C::DebugPanel, {.outer = debug});
    auto* d = new QHBoxLayout(debug);
    d->addWidget(Check(C::cbStopOnFailure, "StopOnFail"));
    d->addWidget(Edit(C::lbTestLoopCnt, "Loop Count"));
    d->addWidget(Button(C::btnStartTest2, "Start Test", [this] { window_->ExecuteBtnClick(); }));
    // Sets a flag and returns. The click can arrive during a run because the run's waits process
    // window events.
    d->addWidget(Button(C::BtnStopTest, "Stop Test", [this] { window_->BtnStopTestClick(); }));
    area->addWidget(debug);
    return bottomArea;
}

void QtMainWindow::Build() {
    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    QWidget* top = BuildTop();
    column->addWidget(top);
    column->addWidget(BuildMiddle(), 1);
    column->addWidget(BuildBottom());
    setCentralWidget(central);
    // 11 pixels: the size of the window system's default dialog font the layout was made for.
    QFont font = this->font();
    font.setPixelSize(11);
    setFont(font);
    // The groups packed close, so that the port list below keeps room for all its rows.
    for (QGroupBox* box : top->findChildren<QGroupBox*>()) {
        if (box->layout() == nullptr) continue;
        box->layout()->setContentsMargins(6, 2, 6, 2);
        box->layout()->setSpacing(2);
        // Follows setSpacing, which sets both directions on a grid; the other way round the rows
        // would end up 2 pixels apart again.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) grid->setVerticalSpacing(1);
    }

    statusText_ = new QLabel;
    // Fixed widths keep the progress bar in place while the status text changes in length.
    statusText_->setFixedWidth(360);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setFixedWidth(260);
    progress_->setTextVisible(false);
    progress_->setStyleSheet("QProgressBar::chunk { background: #0000FF; }");  // FF0000h: blue
    statusPercent_ = new QLabel("0%");
    statusPercent_->setFixedWidth(50);
    statusBar()->addWidget(statusText_);
    statusBar()->addWidget(progress_);
    statusBar()->addWidget(statusPercent_);
    Bind(C::ProgressBar1, {.outer = progress_});

    resultDialog_ = new QDialog(this);
    resultDialog_->setWindowTitle("Result");
    resultDialog_->setFixedSize(308, 146);
    QFont arial("Arial");
    arial.setPixelSize(96);
    passLabel_ = new QLabel("PASS", resultDialog_);
    passLabel_->setFont(arial);
    passLabel_->setStyleSheet("color: #008000;");
    passLabel_->setGeometry(24, 16, 249, 107);
    failLabel_ = new QLabel("FAIL", resultDialog_);
    failLabel_->setFont(arial);
    failLabel_->setStyleSheet("color: #FF0000;");
    failLabel_->setGeometry(48, 16, 198, 107);
    // The finished signal comes when the operator closes the dialog and not when SyncResult calls
    // hide(). The Visible test keeps the model from being told about a result it has already put
    // away.
    QObject::connect(resultDialog_, &QDialog::finished, [this](int) {
        if (window_ != nullptr && model_.Result().Visible()) Handle([this] { window_->PassFormClose(); });
    });
    setFixedSize(1081, 643);
}

void QtMainWindow::Sync() {
    // Signal handlers test this flag and ignore what they receive while the model's state is being
    // written to the widgets.
    syncing_ = true;
    for (auto& [control, b] : bound_) {
        const ControlState& s = model_.State(control);
        if (b.outer != nullptr) {
            b.outer->setVisible(s.visible);
            // Asks the model whether the control takes input at this moment instead of reading the
            // state's own flag, so that a busy window can hold controls without changing their
            // settings.
            b.outer->setEnabled(model_.EnabledForInput(control));
        }
        if (b.check != nullptr) {
            const QSignalBlocker block(b.check);
            b.check->setChecked(s.checked);
        }
        if (b.edit != nullptr) {
            const QString text = QString::fromStdString(s.text);
            // Writing equal text would still move the cursor to the end and drop the selection,
            // and a sync follows every keystroke.
            if (b.edit->text() != text) {
                const QSignalBlocker block(b.edit);
                b.edit->setText(text);
            }
        }
        if (b.combo != nullptr) {
            const QSignalBlocker block(b.combo);
            QStringList items;
            for (const std::string& item : s.items) items << QString::fromStdString(item);
            QStringList shown;
            for (int i = 0; i < b.combo->count(); ++i) shown << b.combo->itemText(i);
            // The entries are rebuilt when they differ, not on each sync. The index is set
            // afterwards in either case, since clear() resets it; -1 shows no choice.
            if (items != shown) {
                b.combo->clear();
                b.combo->addItems(items);
            }
            b.combo->setCurrentIndex(s.itemIndex);
        }
        // A control without a caption in the model keeps the text and colour it was built with.
        if (b.label != nullptr && !s.caption.empty()) {
            b.label->setText(QString::fromStdString(s.caption));
            b.label->setPalette(WithTextColour(b.label->palette(), QPalette::WindowText, ToQColor(s.fontColor)));
        }
        if (auto* button = dynamic_cast<QPushButton*>(b.titled); button != nullptr) {
            if (!s.caption.empty()) button->setText(QString::fromStdString(s.caption));
            button->setPalette(WithTextColour(button->palette(), QPalette::ButtonText, ToQColor(s.fontColor)));
        }
    }
    progress_->setValue(model_.Progress());
    statusPercent_->setText(QString::fromStdString(model_.State(C::StatusBarPercent).text));
    statusText_->setText(QString::fromStdString(model_.State(C::StatusBarText).text));
    // The model counts its focus moves, and each count is applied once. When it goes from 3 to 4,
    // one sync moves the focus and stores 4; later syncs leave the focus where the operator puts
    // it. A move to a control without a widget is not marked as seen.
    if (model_.FocusMoves() != focusMovesSeen_ && model_.Focused() && bound_.count(*model_.Focused()) != 0) {
        focusMovesSeen_ = model_.FocusMoves();
        const Bound& b = bound_.at(*model_.Focused());
        QWidget* target = b.edit != nullptr ? b.edit : b.outer;
        if (target != nullptr && !target->hasFocus()) target->setFocus();
    }
    SyncList();
    SyncResult();
    deviceInfo_->Mirror(model_.DeviceInfo());
    band_->update();
    syncing_ = false;
}

void QtMainWindow::SyncList() {
    for (std::size_t i = 0; i < kTreeNodeCount; ++i) {
        QTreeWidgetItem* item = tree_->topLevelItem(static_cast<int>(i));
        item->setText(0, QString::fromStdString(model_.TreeText(i)));
        item->setIcon(0, PortIcon(model_.TreeImage(i) == 1));
    }
    const PortListView& view = model_.PortList();
    for (std::size_t r = 0; r < kPortSlotCount; ++r) {
        const PortListRow& row = view.rows[r];
        for (std::size_t c = 0; c < kPortListColumns; ++c) {
            // setItem takes ownership of the new cell and deletes the one it replaces, so building
            // every cell again on each sync does not pile up items.
            auto* cell = new QTableWidgetItem(QString::fromStdString(row.cells[c]));
            if (c != 0) cell->setTextAlignment(Qt::AlignCenter);
            cell->setForeground(ToQColor(row.styles[c].color));
            // Starts from the list's own font so that a bold cell keeps the size the rows were
            // fitted to.
            QFont font = list_->font();
            font.setBold(row.styles[c].bold);
            cell->setFont(font);
            list_->setItem(static_cast<int>(r), static_cast<int>(c), cell);
        }
    }
}

void QtMainWindow::SyncResult() {
    const ResultWindow& result = model_.Result();
    passLabel_->setVisible(result.PassShown());
    failLabel_->setVisible(result.FailShown());
    // Acts on a change of visibility alone. Raising the dialog on each sync would pull it to the
    // front again and again while the operator works elsewhere.
    if (result.Visible() && !resultDialog_->isVisible()) {
        resultDialog_->show();
        resultDialog_->raise();
        resultDialog_->activateWindow();  // to the foreground
    } else if (!result.Visible() && resultDialog_->isVisible()) {
        resultDialog_->hide();
    }
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
    // FormCloseQuery does more than answer: on true it has already switched off the fixture's
    // power and unregistered the disk notices, so the event must then be accepted. Without an
    // attached window the close goes ahead.
    if (window_ != nullptr && !window_->FormCloseQuery()) {
        event->ignore();  // closes once START has returned
        return;
    }
    event->accept();
}

void QtMainWindow::changeEvent(QEvent* event) {
    // ActivationChange is sent for losing activation as well as gaining it; isActiveWindow picks
    // out the gain. Returning from a dialog counts as a new activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && window_ != nullptr) {
        Handle([this] { window_->FormActivate(); });
    }
    QMainWindow::changeEvent(event);
}

}  // namespace kmp::console::qt
