// Message boxes asked for on a worker thread run on the window thread and give the answer back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "console/qt/qt_dialogs.h"
#include "console_qt/qt_app.h"

namespace kmp::console::qt {
namespace {

TEST(QtDialogs, AWorkersBoxIsShownOnTheWindowThreadAndAnswered) {
    TestApp();
    QtDialogs dialogs(nullptr);
    std::atomic<bool> shownOnWindowThread{false};
    QTimer closer;
    closer.setInterval(5);
    // This runs on the window thread, in the processEvents loop below, while the worker waits for
    // its answer.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box == nullptr || !box->isVisible()) continue;
            // A widget belongs to the thread that created it, so this comparison shows where the
            // box was made.
            shownOnWindowThread = box->thread() == QApplication::instance()->thread() &&
                                  box->text() == "Disk full" && box->windowTitle() == "Warning";
            box->button(QMessageBox::No)->click();
        }
    });
    closer.start();
    std::atomic<bool> done{false};
    // Starts as Ok so that the expected No can only come from the box. The worker writes it before
    // setting `done`, and it is read after the join, so it needs no atomic.
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;
    std::thread worker([&] {
        platform::MessageRequest request;
        request.caption = "Warning";
        request.text = "Disk full";
        request.buttons = platform::MessageButtons::YesNo;
        // Blocks the worker until the box is closed; the main thread must keep processing events
        // or neither would get any further.
        answer = dialogs.ShowMessage(request);
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(shownOnWindowThread.load());
    EXPECT_EQ(answer, platform::MessageAnswer::No);
}

}  // namespace
}  // namespace kmp::console::qt
