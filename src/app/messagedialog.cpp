#include "app/messagedialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace app {
namespace {

using Answer = MessageDialog::Answer;

QList<Answer> g_answers;
QList<MessageDialog::Shown> g_shown;
bool g_auto = false;
Answer g_autoAnswer = Answer::First;
int g_showForReal = 0;

bool testAnswer(const MessageDialog::Shown& shown, Answer* answer)
{
    if (g_showForReal > 0) {
        --g_showForReal;
        g_shown << shown;
        return false;
    }
    if (g_answers.isEmpty() && !g_auto)
        return false;
    g_shown << shown;
    *answer = g_answers.isEmpty() ? g_autoAnswer : g_answers.takeFirst();
    return true;
}

// Esc answers 2, Enter answers 1; closing gives 2.
class Dialog final : public QDialog
{
public:
    Dialog(QWidget* parent, const QString& text, const QStringList& buttons, MessageDialog::Icon icon) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Ledrana"));
        setModal(true);
        auto* top = new QHBoxLayout;
        auto* iconLabel = new QLabel;
        QStyle::StandardPixmap sp = QStyle::SP_MessageBoxInformation;
        switch (icon) {
        case MessageDialog::Icon::Question:
        case MessageDialog::Icon::Help:
            sp = QStyle::SP_MessageBoxQuestion;
            break;
        case MessageDialog::Icon::Warning:
            sp = QStyle::SP_MessageBoxWarning;
            break;
        case MessageDialog::Icon::Stop:
            sp = QStyle::SP_MessageBoxCritical;
            break;
        default:
            break;
        }
        iconLabel->setPixmap(style()->standardIcon(sp).pixmap(32, 32));
        top->addWidget(iconLabel, 0, Qt::AlignTop);
        // A lone carriage return breaks the line as a line feed does.
        auto* label = new QLabel(QString(text)
                                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                                     .replace(QLatin1Char('\r'), QLatin1Char('\n')));
        label->setObjectName(QStringLiteral("messageText"));
        label->setWordWrap(true);
        label->setMinimumWidth(260);
        top->addWidget(label, 1);
        auto* row = new QHBoxLayout;
        row->addStretch();
        static const Answer results[] = {Answer::First, Answer::Second, Answer::Third};
        for (int i = 0; i < buttons.size() && i < 3; ++i) {
            auto* b = new QPushButton(buttons[i]);
            b->setAutoDefault(false);
            const int result = int(results[i]);
            connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
            if (i == 0)
                b->setDefault(true);
            row->addWidget(b);
        }
        row->addStretch();
        auto* v = new QVBoxLayout(this);
        v->addLayout(top);
        v->addLayout(row);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            done(int(Answer::Second));
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            done(int(Answer::First));
            return;
        }
        QDialog::keyPressEvent(e);
    }
    void reject() override { done(int(Answer::Second)); }
};

Answer run(QWidget* parent, const QString& text, const QStringList& buttons, MessageDialog::Icon icon)
{
    Dialog d(parent ? parent : QApplication::activeWindow(), text, buttons, icon);
    d.setObjectName(QStringLiteral("MessageDialog"));
    const int r = d.exec();
    return r == 0 ? Answer::Second : Answer(r);
}

} // namespace

void MessageDialog::info(QWidget* parent, const QString& text)
{
    Answer answer{};
    if (testAnswer({text, {QStringLiteral("OK")}, Icon::Information}, &answer))
        return;
    run(parent, text, {QStringLiteral("OK")}, Icon::Information);
}

MessageDialog::Answer MessageDialog::question(QWidget* parent, const QString& text, const QStringList& buttons,
                                              Icon icon)
{
    Answer answer{};
    if (testAnswer({text, buttons, icon}, &answer))
        return answer;
    return run(parent, text, buttons, icon);
}

void MessageDialog::error(QWidget* parent, const QString& text)
{
    Answer answer{};
    if (testAnswer({text, {QStringLiteral("OK")}, Icon::Stop, true}, &answer))
        return;
    run(parent, text, {QStringLiteral("OK")}, Icon::Stop);
}

void MessageDialog::queueAnswers(const QList<Answer>& answers)
{
    g_answers << answers;
}

void MessageDialog::setAutoAnswer(bool on, Answer answer)
{
    g_auto = on;
    g_autoAnswer = answer;
}

void MessageDialog::showNextForReal(int count)
{
    g_showForReal = count;
}

QList<MessageDialog::Shown> MessageDialog::takeShown()
{
    QList<Shown> out;
    out.swap(g_shown);
    return out;
}

bool MessageDialog::hasPendingAnswers()
{
    return !g_answers.isEmpty();
}

} // namespace app
