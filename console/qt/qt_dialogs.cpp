/*
 * Shows the operator's message and input boxes on the window thread and hands the answer back to
 * the calling thread. ShowMessage and AskText build their box inside a lambda that
 * OnWindowThreadAndWait runs, directly or queued, and return a local variable the lambda fills.
 * The caller waits until the box is closed, which is what lets the lambda capture its locals by
 * reference.
 */
#include "console/qt/qt_dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

#include <utility>

#include "production/operator_messages.h"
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
    // Reached only by a value outside the enumerators.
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
        // Ok and whatever button isn't listed above read as Ok.
        default: return MessageAnswer::Ok;
    }
}

// The application object must exist, as its thread stands for the window thread.
bool OnWindowThread() { return QThread::currentThread() == QApplication::instance()->thread(); }

// Runs `call` on the window thread and waits for it; a worker waits as a blocked participant.
template <typename Call>
void OnWindowThreadAndWait(Call&& call) {
    // The direct call isn't a shortcut: a blocking queued call from the window thread to itself
    // would wait for ever.
    if (OnWindowThread()) {
        call();
        return;
    }
    // Lives until the queued call has returned, so it covers the whole time the box is open.
    platform::BlockingScope blocked(platform::GetClock());
    QMetaObject::invokeMethod(QApplication::instance(), std::forward<Call>(call), Qt::BlockingQueuedConnection);
}

}  // namespace

platform::MessageAnswer QtDialogs::ShowMessage(const platform::MessageRequest& request) {
    MessageAnswer answer = MessageAnswer::Ok;
    // Asked before the lambda, because inside it the current thread is the window thread in both
    // cases.
    const bool fromWindow = OnWindowThread();
    OnWindowThreadAndWait([&] {
        const QString caption = request.style == platform::MessageStyle::Plain || request.caption.empty()
                                    ? QString::fromUtf8(kProgramTitle.data(), static_cast<int>(kProgramTitle.size()))
                                    : QString::fromStdString(request.caption);
        // A box of a worker has no owner window; a task-modal box blocks every window.
        QWidget* owner = fromWindow ? owner_ : nullptr;
        QMessageBox box(request.style == platform::MessageStyle::Plain ? QMessageBox::NoIcon : IconOf(request.icon),
                        caption, QString::fromStdString(request.text), ButtonsOf(request.buttons), owner);
        if (request.taskModal) box.setWindowModality(Qt::ApplicationModal);
        // exec() runs its own event loop, so timers and queued calls of the window go on while the
        // box is open.
        answer = AnswerOf(box.exec());
    });
    return answer;
}

std::optional<std::string> QtDialogs::InputBox(const std::string& caption, const std::string& prompt,
                                               const std::string& initial) {
    return AskText(caption, prompt, initial, false);
}

std::optional<std::string> QtDialogs::MaskedInputBox(const std::string& caption, const std::string& prompt,
                                                     const std::string& initial) {
    return AskText(caption, prompt, initial, true);
}

std::optional<std::string> QtDialogs::AskText(const std::string& caption, const std::string& prompt,
                                              const std::string& initial, bool masked) {
    // Stays empty when the box is cancelled; an accepted but blank entry returns an empty string
    // instead.
    std::optional<std::string> result;
    const bool fromWindow = OnWindowThread();
    OnWindowThreadAndWait([&] {
        // As the message boxes: a worker's box has no owner window.
        QInputDialog box(fromWindow ? owner_ : nullptr);
        box.setWindowTitle(QString::fromStdString(caption));
        box.setLabelText(QString::fromStdString(prompt));
        box.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
        box.setTextValue(QString::fromStdString(initial));
        // A masked entry also asks the input method to hide the text and offer no predictions.
        box.setInputMethodHints(masked ? Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                       : Qt::ImhNone);
        if (box.exec() == QDialog::Accepted) result = box.textValue().toStdString();
        // Cleared after the text has been taken; the other order would return an empty string.
        box.setTextValue(QString());
    });
    return result;
}

}  // namespace kmp::console::qt
