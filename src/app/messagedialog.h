#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace app {

// The program's message dialogs: modal, captioned "Ledrana". A question has two or three
// buttons, answering First, Second and Third in their order; Enter presses the first, Esc
// the second, and closing the dialog answers Second.
class MessageDialog final
{
public:
    enum class Icon
    {
        Information,
        Question,
        Warning,
        Stop,
        Help
    };

    // The button pressed; the values are the dialog results the settings and logs know.
    enum class Answer
    {
        First = 1,
        Second = 2,
        Third = 6
    };

    // Information dialog with one button "OK".
    static void info(QWidget* parent, const QString& text);
    // Question dialog; its buttons in order answer First, Second, Third.
    static Answer question(QWidget* parent, const QString& text, const QStringList& buttons,
                           Icon icon = Icon::Question);
    // The system's error box: error icon, one button "OK", caption "Ledrana".
    static void error(QWidget* parent, const QString& text);

    // Test hook: the next dialogs are answered from this queue instead of being shown
    // (an information dialog takes one answer too); what would have been shown is recorded.
    struct Shown
    {
        QString text;
        QStringList buttons;
        Icon icon;
        bool isError = false;
    };
    static void queueAnswers(const QList<Answer>& answers);
    static void setAutoAnswer(bool on, Answer answer = Answer::First); // answer every dialog without a queue
    // The next `count` dialogs are shown for real even while answers are queued or automatic
    // (for tests that answer them with real key presses); they are recorded as well.
    static void showNextForReal(int count = 1);
    static QList<Shown> takeShown();
    static bool hasPendingAnswers();
};

} // namespace app
