#include "console/qt/qt_dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include <utility>

#include "console/console_messages.h"
#include "platform/services.h"

namespace kmp::console::qt {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

QMessageBox::StandardButtons ButtonsOf(MessageButtons b) {
    switch (b) {
        case MessageButtons::Ok: return QMessageBox::Ok;
        case MessageButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case MessageButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
        case MessageButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MessageButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None: return QMessageBox::NoIcon;
        case MessageIcon::Error: return QMessageBox::Critical;
        case MessageIcon::Warning: return QMessageBox::Warning;
        case MessageIcon::Information: return QMessageBox::Information;
        case MessageIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer AnswerOf(int button) {
    switch (button) {
        case QMessageBox::Cancel: return MessageAnswer::Cancel;
        case QMessageBox::Yes: return MessageAnswer::Yes;
        case QMessageBox::No: return MessageAnswer::No;
        case QMessageBox::Retry: return MessageAnswer::Retry;
        default: return MessageAnswer::Ok;
    }
}

bool OnWindowThread() { return QThread::currentThread() == QApplication::instance()->thread(); }

// Runs `call` on the window thread and waits for it; a worker waits as a blocked participant.
template <typename Call>
void OnWindowThreadAndWait(Call&& call) {
    if (OnWindowThread()) {
        call();
        return;
    }
    platform::BlockingScope blocked(platform::GetClock());
    QMetaObject::invokeMethod(QApplication::instance(), std::forward<Call>(call), Qt::BlockingQueuedConnection);
}

}  // namespace

platform::MessageAnswer QtDialogs::ShowMessage(const platform::MessageRequest& request) {
    MessageAnswer answer = MessageAnswer::Ok;
    const bool fromWindow = OnWindowThread();
    OnWindowThreadAndWait([&] {
        const QString caption = request.style == platform::MessageStyle::Plain || request.caption.empty()
                                    ? QString::fromUtf8(kApplicationTitle.data(), static_cast<int>(kApplicationTitle.size()))
                                    : QString::fromStdString(request.caption);
        // A box of a worker has no owner window; a task-modal box blocks every window.
        QWidget* owner = fromWindow ? owner_ : nullptr;
        QMessageBox box(request.style == platform::MessageStyle::Plain ? QMessageBox::NoIcon : IconOf(request.icon),
                        caption, QString::fromStdString(request.text), ButtonsOf(request.buttons), owner);
        if (request.taskModal) box.setWindowModality(Qt::ApplicationModal);
        answer = AnswerOf(box.exec());
    });
    return answer;
}

std::optional<std::string> QtDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) {
    std::optional<std::string> result;
    OnWindowThreadAndWait([&] {
        bool ok = false;
        const QString text = QInputDialog::getText(owner_, QString::fromStdString(caption), QString::fromStdString(prompt),
                                                   QLineEdit::Normal, QString::fromStdString(initial), &ok);
        if (ok) result = text.toStdString();
    });
    return result;
}

}  // namespace kmp::console::qt
