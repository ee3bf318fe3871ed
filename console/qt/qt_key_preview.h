#pragma once
// The main window's key preview as an application-level filter: each key typed in the window
// reaches `preview` before the focused control takes it, and is never consumed.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace kmp::console::qt {

class KeyPreview final : public QObject {
public:
    KeyPreview(QWidget* window, std::function<void(char)> preview);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<void(char)> preview_;
    std::uintptr_t lastEvent_ = 0;  // the last key event's address, compared only
    QPointer<QWidget> lastReceiver_;
};

}  // namespace kmp::console::qt
