#include "modaldialog.h"

#include "app/messagedialog.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

namespace testenv {

::testing::AssertionResult runModal(const std::function<void()>& open, const std::function<void(QWidget*)>& answer,
                                    int timeoutMs)
{
    QWidget* before = QApplication::activeWindow();
    bool appeared = false;
    bool timedOut = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && !appeared) {
            appeared = true;
            answer(dialog);
            return;
        }
        if (clock.elapsed() < timeoutMs)
            return;
        // Too long: close whatever is still modal so that exec() returns.
        timedOut = true;
        poll.stop();
        while (QWidget* still = QApplication::activeModalWidget()) {
            if (auto* d = qobject_cast<QDialog*>(still))
                d->reject();
            else
                still->close();
            QApplication::processEvents();
            if (QApplication::activeModalWidget() == still)
                break;
        }
    });
    poll.start();
    open();
    poll.stop();
    // The window under the dialog becomes active again, as a window manager makes it.
    if (before && !QApplication::activeWindow()) {
        before->activateWindow();
        if (!QTest::qWaitForWindowActive(before))
            return ::testing::AssertionFailure() << "the window under the dialog did not become active again";
    }
    if (!appeared)
        return ::testing::AssertionFailure() << "no modal dialog appeared";
    if (timedOut)
        return ::testing::AssertionFailure() << "the dialog was still open after " << timeoutMs << " ms";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult answerMessageByKey(const std::function<void()>& open, Qt::Key key, int timeoutMs)
{
    app::MessageDialog::showNextForReal();
    const ::testing::AssertionResult result = runModal(
        open,
        [key](QWidget* dialog) {
            // The key goes where a person's would: to the dialog's focused button.
            QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            QTest::keyClick(target, key);
        },
        timeoutMs);
    app::MessageDialog::showNextForReal(0);
    QApplication::processEvents();
    return result;
}

} // namespace testenv
