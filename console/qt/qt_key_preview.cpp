/*
 * Passes printable ASCII characters typed in one window to a callback, ahead of the widget that
 * receives them, and lets the event go on unchanged.
 */
#include "console/qt/qt_key_preview.h"

#include <QKeyEvent>
#include <utility>

namespace kmp::console::qt {

KeyPreview::KeyPreview(QWidget* window, std::function<void(char)> preview)
    : QObject(window), window_(window), preview_(std::move(preview)) {}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    // A key its control leaves goes on to each parent in turn: previewed once, at the first.
    const auto address = reinterpret_cast<std::uintptr_t>(event);
    // A new event may reuse the old address, so the address alone proves nothing: a second key to
    // the same widget isn't taken as passed on, as a widget is no ancestor of itself.
    const bool passedOn = address == lastEvent_ && lastReceiver_ != nullptr && widget->isAncestorOf(lastReceiver_);
    lastEvent_ = address;
    lastReceiver_ = widget;
    if (passedOn || widget->window() != window_) return QObject::eventFilter(watched, event);
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (text.size() == 1 && text[0].unicode() >= 0x20 && text[0].unicode() < 0x80) {
        preview_(static_cast<char>(text[0].unicode()));
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kmp::console::qt
