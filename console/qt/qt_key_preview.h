#pragma once
// The main window's key preview as an application-level filter: each key typed in the window
// reaches `preview` before the focused control takes it, and is never consumed.
#include <QObject>
#include <QPointer>
#include <QWidget>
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
    const QEvent* lastEvent_ = nullptr;  // compared only, never read
    QPointer<QWidget> lastReceiver_;
};

}  // namespace kmp::console::qt
