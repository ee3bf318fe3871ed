#pragma once
// The main window in Qt Widgets: every control mirrors the console model (after each handler
// the widgets are set from it), and the operator's clicks, typing and choices go to the model
// and the window's handlers. The widgets keep no state of their own.
#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>

#include "console/console_model.h"
#include "console/main_window.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableWidget;
class QTreeWidget;
class QDialog;

namespace kmp::console::qt {

class QtWindowTimers final : public WindowTimers {
public:
    explicit QtWindowTimers(std::function<void(std::int32_t)> fired);
    void SetTimer(std::int32_t id, std::int32_t ms) override;
    void KillTimer(std::int32_t id) override;
    [[nodiscard]] bool Armed(std::int32_t id) const;

private:
    std::map<std::int32_t, std::unique_ptr<QTimer>> timers_;
    std::function<void(std::int32_t)> fired_;
};

class BusyBand;
class QtDeviceInformation;

class QtMainWindow final : public QMainWindow {
public:
    QtMainWindow(ConsoleModel& model, MainForm& form);
    ~QtMainWindow() override;

    // The handlers need the timers, which need this window: set once after construction.
    void Attach(MainWindow& window);
    // Every widget from the model.
    void Sync();
    // The result window (for tests and screenshots).
    [[nodiscard]] QDialog* ResultDialog() const { return resultDialog_; }
    [[nodiscard]] QTableWidget* PortListWidget() const { return list_; }
    [[nodiscard]] QtDeviceInformation* DeviceInformationWidget() const { return deviceInfo_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Bound {
        QWidget* outer = nullptr;  // shown, hidden, enabled as the control
        QCheckBox* check = nullptr;
        QLineEdit* edit = nullptr;
        QComboBox* combo = nullptr;
        QLabel* label = nullptr;
        QWidget* titled = nullptr;  // a button or group whose caption follows the model
    };
    void Build();
    QWidget* BuildTop();
    QWidget* BuildMiddle();
    QWidget* BuildBottom();
    QCheckBox* Check(SettingsControl c, const char* caption);
    QWidget* Edit(SettingsControl c, const char* caption);
    QComboBox* Combo(SettingsControl c);
    QWidget* Button(SettingsControl c, const char* caption, std::function<void()> onClick);
    QLabel* Label(SettingsControl c, const char* caption);
    void Bind(SettingsControl c, Bound bound);
    void Handle(const std::function<void()>& handler);
    void SyncList();
    void SyncResult();

    ConsoleModel& model_;
    MainForm& form_;
    MainWindow* window_ = nullptr;
    std::map<SettingsControl, Bound> bound_;
    QTreeWidget* tree_ = nullptr;
    QTableWidget* list_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* statusPercent_ = nullptr;
    BusyBand* band_ = nullptr;
    QDialog* resultDialog_ = nullptr;
    QtDeviceInformation* deviceInfo_ = nullptr;
    QLabel* passLabel_ = nullptr;
    QLabel* failLabel_ = nullptr;
    QTimer busyTimer_;
    QTimer noticeTimer_;
    bool syncing_ = false;
    std::int32_t focusMovesSeen_ = 0;
    QString loadIniFolder_;
    QString saveIniFolder_;
    QString firmwareFolder_;
};

}  // namespace kmp::console::qt
